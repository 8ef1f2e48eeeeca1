#pragma once

#include <source_location>
#include <string_view>

namespace brivel {

void install_panic_hook();
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

}  // namespace brivel
