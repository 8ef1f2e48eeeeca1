// extract_text_program FILE REPORT
//
// Extracts the resume text of FILE through the PDF helper, as the application does, and writes
// to REPORT which of the standard descriptors were open after it, then the answer. A test starts
// it with some of its standard streams closed, as some launchers start programs.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "pdf_helper.h"
#include "pdf_text.h"

int main(int argc, char** argv) {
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
