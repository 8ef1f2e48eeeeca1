#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 as the native core reads it: in the shell, because the shell's path texts need it too,
// and in the namespace the commands use, as Result is.
namespace brivel {

// Decodes the character that starts at `position` and moves `position` past it. An invalid
// sequence answers nothing and moves past its longest valid-looking beginning (at least one
// byte), which is how the Unicode standard counts one replacement character per fault.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& position);

// Whether `text` is UTF-8 of which every character passes `test`.
template <typename Test>
bool every_character(std::string_view text, Test test) {
    std::size_t position = 0;
    while (position < text.size()) {
        const std::optional<char32_t> character = decode_utf8(text, position);
        if (!character || !test(*character))
            return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD, so that what the system or a document
// hands us in any byte form can be written as JSON.
std::string to_valid_utf8(std::string_view text);

}  // namespace brivel
