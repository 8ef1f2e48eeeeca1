/*
 * Opens a file read-only and keeps it only when fstat shows a regular file, handing back the
 * descriptor and its size; open_resolved_regular_file opens it relative to its parent folder's
 * descriptor, using the path_walk.h helpers.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "path_walk.h"

namespace brivel::shell {

namespace {

// Takes ownership of fd. A failed open passes errno on, a folder gives EISDIR, and any other kind
// that is not a regular file is closed.
RegularFile regular_or_closed(int fd) {
    if (fd < 0)
        return {.error_number = errno};
    struct stat status {};
    int error_number = 0;
    if (::fstat(fd, &status) != 0)
        error_number = errno;
    else if (S_ISDIR(status.st_mode))
        error_number = EISDIR;
    if (error_number != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {.error_number = error_number};
    }
    return {.fd = fd, .size = static_cast<std::uint64_t>(status.st_size)};
}

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

}  // namespace

RegularFile open_regular_file(const std::string& path) {
    return regular_or_closed(::open(path.c_str(), kReadFlags));
}

RegularFile open_resolved_regular_file(std::string_view path) {
    const ParentFolder parent = open_parent_folder(path, MissingFolders::Refused);
    if (!parent.folder)
        return {.error_number = parent.error_number};
    return regular_or_closed(open_entry(parent.folder.get(), parent.name, kReadFlags));
}

}  // namespace brivel::shell
