#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brivel::shell {

RegularFile open_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

}  // namespace brivel::shell
