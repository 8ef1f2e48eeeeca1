#pragma once

#include <string>
#include <string_view>

namespace brivel {

// The text of an error the operating system reports: "{description} (os error {number})".
std::string os_error_text(int error_number);

// A path with a NUL character in it cannot be handed to the system at all; this is the text of
// that refusal.
inline constexpr std::string_view kNulInPathText = "path contains a NUL character";

inline bool holds_nul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

}  // namespace brivel
