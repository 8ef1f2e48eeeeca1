#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivel::shell {

// A file opened for reading only if it is a regular one. It is opened without blocking, so that
// a named pipe cannot hold the caller up, and a pipe or a device such as /dev/zero, which may
// never end, is closed again. `fd` is the open descriptor, which the caller closes; or -1 with
// `error_number` set (EISDIR for a folder); or -1 with `error_number` 0 for a file of another kind.
struct RegularFile {
    int fd = -1;
    std::uint64_t size = 0;
    int error_number = 0;
};

RegularFile open_regular_file(const std::string& path);

// The same for a path that resolve_links answered, which holds no link: it is opened by walking
// it without following one (path_walk.h), so a link put in after the path was checked is refused
// with ELOOP.
RegularFile open_resolved_regular_file(std::string_view path);

}  // namespace brivel::shell
