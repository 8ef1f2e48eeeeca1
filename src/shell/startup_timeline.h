#pragma once

#include <string_view>

namespace brivel::shell {

// The milestones of one start, for the start-up benchmark (bench/shell_startup.mjs). When the
// variable BRIVEL_STARTUP_TIMELINE names a file, each milestone is appended to it as one JSON line
// {"mark": ..., "at": ...}, "at" being the wall-clock time in milliseconds since the epoch, the
// clock of the page's own performance.timeOrigin. Without the variable nothing is recorded and a
// milestone costs one test of a flag.
bool startup_timeline_on();

// Records a milestone of the native side.
void mark_startup(std::string_view milestone);

// Records one performance entry of the page, as the page's script wrote it (a JSON object).
void record_page_timing(std::string_view entry_json);

}  // namespace brivel::shell
