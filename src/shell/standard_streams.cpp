#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "desktop_shell.h"

namespace brivel::shell {

void open_closed_standard_streams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one, the ones below it being open by now.
        const int null = ::open("/dev/null", O_RDWR);
        if (null != fd && null >= 0)
            ::close(null);
    }
}

}  // namespace brivel::shell
