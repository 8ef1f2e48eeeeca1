#include "crash_report.h"

#include <cstdio>
#include <cstdlib>

// Stand-in until crash reports are sent: a panic says where it happened and ends the process.
namespace brivel {

void install_panic_hook() {}

void panic(std::string_view message, std::source_location location) {
    std::fprintf(stderr, "brivel: panicked at %s:%u: %.*s\n", location.file_name(), location.line(),
                 static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace brivel
