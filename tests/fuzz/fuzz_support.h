#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

// What the fuzz targets share: the input as text, and how a broken promise of the code under
// test is reported (an abort, which libFuzzer records as a crash with its input).
namespace brivel::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void expect(bool holds) {
    if (!holds)
        std::abort();
}

}  // namespace brivel::fuzz
