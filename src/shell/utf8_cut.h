#pragma once

#include <cstddef>
#include <string_view>

namespace brivel::shell {

// Where `text` is to be cut to keep at most `limit` bytes of it without splitting a UTF-8
// character: `limit` itself, or as far before it as the character that spans it begins.
inline std::size_t whole_character_cut(std::string_view text, std::size_t limit) {
    if (limit >= text.size())
        return text.size();
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
        --limit;
    return limit;
}

}  // namespace brivel::shell
