#include "os_error.h"

#include <fmt/format.h>
#include <string.h>

namespace brivel {

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be into the buffer.
    const char* description = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", description, error_number);
}

}  // namespace brivel
