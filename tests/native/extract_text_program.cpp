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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

void abort_while_reading_if_asked(int argc, char** argv) {
    if (argc < 2 || argv[1] != brivel::kPdfHelperFlag)
        return;
    const char* asked = std::getenv("BRIVEL_TEST_HELPER_ABORTS");
    if (!asked)
        return;
    std::istringstream words(asked);
    int error_number = 0;
    std::string path;
    struct stat document {};
    if (!(words >> error_number >> path) || ::stat(path.c_str(), &document) != 0)
        ::_exit(3);
    std::thread([error_number, document] {
        while (!reading(document))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        errno = error_number;
        std::abort();
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    abort_while_reading_if_asked(argc, argv);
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
