#include "startup_timeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace brivel::shell {

namespace {

// The timeline's file, opened on the first milestone; -1 when there is none to write.
int timeline_file() {
    static const int fd = [] {
        const char* path = std::getenv("BRIVEL_STARTUP_TIMELINE");
        if (!path || !*path)
            return -1;
        return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }();
    return fd;
}

double now_epoch_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// One line in one write, so that a reader never sees half of it.
void append_line(std::string line) {
    line += '\n';
    (void)!::write(timeline_file(), line.data(), line.size());
}

}  // namespace

bool startup_timeline_on() {
    return timeline_file() >= 0;
}

void mark_startup(std::string_view milestone) {
    if (!startup_timeline_on())
        return;
    append_line(nlohmann::json{{"mark", milestone}, {"at", now_epoch_ms()}}.dump());
}

void record_page_timing(std::string_view entry_json) {
    if (!startup_timeline_on())
        return;
    auto entry = nlohmann::json::parse(entry_json, nullptr, false);
    if (!entry.is_object())
        return;
    append_line(nlohmann::json{{"page", std::move(entry)}, {"at", now_epoch_ms()}}.dump());
}

}  // namespace brivel::shell
