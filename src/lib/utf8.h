#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brivel {

// Decodes the character that starts at `position` and moves `position` past it. An invalid
// sequence answers nothing and moves past its longest valid-looking beginning (at least one
// byte), which is how the Unicode standard counts one replacement character per fault.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& position);

// The text with every invalid sequence replaced by U+FFFD, so that file names the file system
// hands us in any byte form can be written as JSON.
std::string to_valid_utf8(std::string_view text);

}  // namespace brivel
