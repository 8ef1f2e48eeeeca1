// Times the local-file commands against their anchors and prints each figure beside its
// anchor's as a ratio:
//   extract_pdf_text on a 2-page resume and a 200-page document, against pdftotext on the same
//   files (goal: at most half its time on the resume, no more than its time on 200 pages);
//   scan_folder over a folder of 10,000 PDF entries, against the goal of 50 ms.
// Run by hand or by scripts/bench; it never fails a build or a test run.
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pdf_helper.h"
#include "pdf_text.h"
#include "resume_files.h"
#include "text_pdf.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The median of repeated runs, in milliseconds: a few warm-up runs first, then at least
// `min_runs` and for at least half a second.
double median_ms(const std::function<bool()>& run, int min_runs = 15) {
    for (int i = 0; i < 3; ++i)
        run();
    std::vector<double> times;
    const auto started = Clock::now();
    while (static_cast<int>(times.size()) < min_runs ||
           Clock::now() - started < std::chrono::milliseconds(500)) {
        const auto begin = Clock::now();
        if (!run())
            return -1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// pdftotext writing the text to nothing, as a separate process: what a program without an
// in-process extractor would have to do.
bool run_pdftotext(const std::string& path) {
    std::vector<std::string> arguments{"pdftotext", "-enc", "UTF-8", path, "-"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failure = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A row without a goal (goal_ratio 0) is shown for information.
void print_row(const std::string& what, double ours, const std::string& anchor_name, double anchor,
               double goal_ratio) {
    if (ours < 0 || anchor < 0) {
        fmt::print("{:<40} {:>10} {:>24} {:>8}\n", what, ours < 0 ? "failed" : "", anchor_name,
                   anchor < 0 ? "failed" : "");
        return;
    }
    const double ratio = ours / anchor;
    const std::string verdict = goal_ratio > 0 ? fmt::format("goal <= {:.2f}  {}", goal_ratio,
                                                             ratio <= goal_ratio ? "met" : "MISSED")
                                               : "(no goal)";
    fmt::print("{:<40} {:>7.2f} ms {:>16} {:>7.2f} ms {:>7.3f}  {}\n", what, ours, anchor_name,
               anchor, ratio, verdict);
}

}  // namespace

int main(int argc, char** argv) {
    brivel::serve_as_pdf_helper_if_asked(argc, argv);
    const fs::path dir = fs::temp_directory_path() / fmt::format("brivel-bench-{}", getpid());
    fs::create_directories(dir);

    const std::string resume = (dir / "resume.pdf").string();
    brivel::fixtures::write_text_pdf(
        resume, {brivel::fixtures::resume_page(1, 45), brivel::fixtures::resume_page(2, 45)});
    const std::string book = (dir / "book.pdf").string();
    std::vector<brivel::fixtures::PageLines> pages;
    for (int page = 0; page < 200; ++page)
        pages.push_back(brivel::fixtures::resume_page(page, 55));
    brivel::fixtures::write_text_pdf(book, pages);

    const fs::path folder = dir / "resumes";
    fs::create_directories(folder);
    for (int i = 0; i < 10'000; ++i)
        std::ofstream(folder / fmt::format("candidate-{:05}.pdf", i)) << "%PDF-1.4\n";

    fmt::print("{:<40} {:>10} {:>27} {:>7}\n", "benchmark (median)", "ours", "anchor", "ratio");
    const double resume_anchor = median_ms([&] { return run_pdftotext(resume); });
    const double book_anchor = median_ms([&] { return run_pdftotext(book); });
    print_row("extract_pdf_text, 2-page resume",
              median_ms([&] { return brivel::extract_pdf_text(resume).is_ok(); }), "pdftotext",
              resume_anchor, 0.5);
    print_row("extract_pdf_text, 200-page document",
              median_ms([&] { return brivel::extract_pdf_text(book).is_ok(); }), "pdftotext",
              book_anchor, 1.0);
    // extract_pdf_text stops laying out pages once the capped text is full; this is the
    // extractor over every page, for comparison with pdftotext doing the same work.
    print_row("  every page's text, 200 pages", median_ms([&] {
                  std::ifstream in(book, std::ios::binary);
                  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
                  return brivel::pdf_document_text(std::move(bytes)).is_ok();
              }),
              "pdftotext", book_anchor, 0);
    const double scan = median_ms([&] {
        auto files = brivel::scan_folder(folder.string());
        return files.is_ok() && files.value().size() == 10'000;
    });
    print_row("scan_folder, 10,000 entries", scan, "goal", 50.0, 1.0);

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
