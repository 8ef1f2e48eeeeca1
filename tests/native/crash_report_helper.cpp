// crash_report_helper SCENARIO API_BASE
//
// A process that installs the crash-reporting hook over a handler of its own and then fails in
// the way SCENARIO names, so that a test can watch the report arrive and the process end.
#include <dlfcn.h>
#include <fmt/format.h>
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>

#include "crash_report.h"

// Name look-ups of the host "unanswered.invalid" get no answer for a minute, as when the name
// server cannot be reached; every other name is looked up as usual. Defined in the executable,
// this takes the place of the C library's function for libcurl too.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) {
    if (node && std::string_view(node) == "unanswered.invalid") {
        ::sleep(60);
        return EAI_AGAIN;
    }
    using LookUp = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto look_up = reinterpret_cast<LookUp>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return look_up(node, service, hints, found);
}

namespace {

// Stands for the handler that was there before: it shows that it ran, then ends the process.
[[noreturn]] void previous_handler() {
    const char text[] = "previous handler ran\n";
    (void)::write(2, text, sizeof(text) - 1);
    std::_Exit(3);
}

[[noreturn]] void fail_at_once(const std::string& scenario) {
    if (scenario == "exception") {
        std::thread([] {
            throw std::runtime_error(fmt::format("scan failed: {}", "disk gone"));
        }).join();
    }
    if (scenario == "not_a_text")
        throw 42;
    auto here = std::source_location::current();
    std::printf("%s:%u:%u\n", here.file_name(), here.line(), here.column());
    std::fflush(stdout);
    brivel::panic(fmt::format("value {} out of range {}", 42, "[0, 10]"), here);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    std::string scenario = argv[1];
    std::set_terminate(&previous_handler);
    brivel::set_crash_report_endpoint(brivel::ServiceEndpoint{argv[2], nullptr});
    brivel::install_panic_hook();
    brivel::install_panic_hook();  // a second call changes nothing

    if (scenario == "second_failure") {
        // Fails again while the first report is still being sent: once the service has it (the
        // test's service marks its arrival with a file) and before it is answered.
        std::thread([] {
            const char* arrived = std::getenv("CRASH_REPORT_ARRIVED");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (arrived && ::access(arrived, F_OK) != 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            brivel::panic("second failure");
        }).detach();
    }
    fail_at_once(scenario);
}
