#include "dialog_answers.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace brivel::shell {

namespace fs = std::filesystem;

std::optional<std::string> take_dialog_answer(const fs::path& answers) {
    std::ifstream in(answers, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    if (text.empty())
        return std::nullopt;
    auto end = text.find('\n');
    std::string line = text.substr(0, end);
    std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();

    // The rest goes back in place of the whole, so that a failed write never repeats or drops
    // an answer silently: a dialog that took its answer twice would hide the test's fault.
    auto temporary = answers;
    temporary += ".taking";
    std::error_code error;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << rest;
        out.flush();
        if (!out)
            error = std::make_error_code(std::errc::io_error);
    }
    if (!error)
        fs::rename(temporary, answers, error);
    if (error) {
        std::fprintf(stderr, "brivel: the dialog answers in %s cannot be updated: %s\n",
                     answers.c_str(), error.message().c_str());
        fs::remove(temporary, error);
    }
    if (line.empty())
        return std::nullopt;
    return line;
}

}  // namespace brivel::shell
