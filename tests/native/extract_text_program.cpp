// extract_text_program FILE REPORT
//
// Extracts the resume text of FILE through the PDF helper, as the application does, and writes
// to REPORT which of the standard descriptors were open after it, then the answer. A test starts
// it with some of its standard streams closed, as some launchers start programs.
//
// With BRIVEL_TEST_HELPER_ABORTS="ERRNO FILE" in its environment, the program's helper ends
// itself with abort() once it has begun to read FILE, errno being ERRNO at that moment: the way
// the reader ends when the system refuses it memory (ENOMEM), or on any other fault of its own
// (any other value). Such an end cannot be caused from outside the helper.
//
// With BRIVEL_TEST_HELPER_TAKES_LATE="MILLISECONDS FILE", the program's helper says that it has
// taken each document only MILLISECONDS after the document came, as a helper on a machine busy
// with other work may, and adds its process id as a line to FILE as each document comes. The
// helper's own code is left as it is: its connection to the application goes through a relay in
// the helper's process, which holds back the first answer after each document.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "pdf_helper.h"
#include "pdf_text.h"

namespace {

// Whether this process reads `file`: holds it open and has read some of it.
bool reading(const struct stat& file) {
    std::error_code unreadable;
    for (const auto& open : std::filesystem::directory_iterator("/proc/self/fd", unreadable)) {
        struct stat held {};
        if (::stat(open.path().c_str(), &held) != 0 || held.st_dev != file.st_dev ||
            held.st_ino != file.st_ino)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + open.path().filename().string());
        std::string field;
        long long position = 0;
        if (info >> field >> position && field == "pos:" && position > 0)
            return true;
    }
    return false;
}

// The words of the test hook `variable`, when this process is the program's helper and the hook
// is asked for.
std::optional<std::istringstream> asked_of_helper(int argc, char** argv, const char* variable) {
    const char* asked = std::getenv(variable);
    if (argc < 2 || argv[1] != brivel::kPdfHelperFlag || !asked)
        return std::nullopt;
    return std::istringstream(asked);
}

void abort_while_reading_if_asked(int argc, char** argv) {
    auto words = asked_of_helper(argc, argv, "BRIVEL_TEST_HELPER_ABORTS");
    if (!words)
        return;
    int error_number = 0;
    std::string path;
    struct stat document {};
    if (!(*words >> error_number >> path) || ::stat(path.c_str(), &document) != 0)
        ::_exit(3);
    std::thread([error_number, document] {
        while (!reading(document))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        errno = error_number;
        std::abort();
    }).detach();
}

// Where the helper finds its end of the connection to the application.
constexpr int kConnectionFd = 3;

// Passes what the application sends on to the helper's code, each document's descriptor with
// it. Notes when each document came, and by whom it is taken, before the helper can see it.
void relay_documents(int application, int helper, const std::string& takers,
                     std::chrono::milliseconds delay,
                     std::atomic<std::chrono::steady_clock::rep>& hold_until) {
    for (;;) {
        char data[512];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        iovec part{data, sizeof data};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t count = ::recvmsg(application, &message, MSG_CMSG_CLOEXEC);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // The application has let the helper go: so does the relay.
            ::shutdown(helper, SHUT_RDWR);
            return;
        }
        const cmsghdr* passed = CMSG_FIRSTHDR(&message);
        const bool document =
            passed && passed->cmsg_level == SOL_SOCKET && passed->cmsg_type == SCM_RIGHTS;
        if (document) {
            std::ofstream(takers, std::ios::app) << ::getpid() << '\n';
            hold_until = (std::chrono::steady_clock::now() + delay).time_since_epoch().count();
        }
        part.iov_len = static_cast<std::size_t>(count);
        message.msg_controllen = document ? passed->cmsg_len : 0;
        if (!document)
            message.msg_control = nullptr;
        if (::sendmsg(helper, &message, MSG_NOSIGNAL) != count)
            ::_exit(3);
        if (document) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(passed), sizeof fd);
            ::close(fd);
        }
    }
}

// Passes what the helper's code answers on to the application, the first answer after each
// document (its acknowledgement) only once the document's delay is over.
void relay_answers(int helper, int application,
                   std::atomic<std::chrono::steady_clock::rep>& hold_until) {
    for (;;) {
        char data[4096];
        const ssize_t count = ::read(helper, data, sizeof data);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ::shutdown(application, SHUT_RDWR);
            return;
        }
        if (const auto until = hold_until.exchange(0); until != 0)
            std::this_thread::sleep_until(
                std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(until)));
        // A blocking send gives all or fails: nothing here is interrupted by a signal.
        if (::send(application, data, static_cast<std::size_t>(count), MSG_NOSIGNAL) != count)
            ::_exit(3);
    }
}

void take_late_if_asked(int argc, char** argv) {
    auto words = asked_of_helper(argc, argv, "BRIVEL_TEST_HELPER_TAKES_LATE");
    if (!words)
        return;
    long long delay_ms = 0;
    std::string takers;
    if (!(*words >> delay_ms >> takers))
        ::_exit(3);
    // The application's end moves aside; the helper's code gets the relay's end in its place.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        ::_exit(3);
    const int application = ::fcntl(kConnectionFd, F_DUPFD_CLOEXEC, kConnectionFd + 1);
    if (application < 0 || ::dup2(ends[1], kConnectionFd) != kConnectionFd)
        ::_exit(3);
    ::close(ends[1]);
    const int helper = ends[0];
    // Lives as long as the helper's process, as the relay's threads do.
    static std::atomic<std::chrono::steady_clock::rep> hold_until{0};
    std::thread(relay_documents, application, helper, takers, std::chrono::milliseconds(delay_ms),
                std::ref(hold_until))
        .detach();
    std::thread(relay_answers, helper, application, std::ref(hold_until)).detach();
}

}  // namespace

int main(int argc, char** argv) {
    abort_while_reading_if_asked(argc, argv);
    take_late_if_asked(argc, argv);
    brivel::serve_as_pdf_helper_if_asked(argc, argv);
    if (argc != 3)
        return 2;
    const auto text = brivel::extract_pdf_text(argv[1]);
    // Looked at before the report is opened, which takes the lowest free descriptor.
    std::string open = "open:";
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1)
            open += " " + std::to_string(fd);
    }
    std::ofstream report(argv[2], std::ios::binary);
    report << open << '\n' << (text.is_ok() ? "text:" + text.value() : "error:" + text.error());
    return report ? 0 : 1;
}
