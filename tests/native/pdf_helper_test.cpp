// Documents built to make the PDF reader run for ever, take all memory or crash, and the helper
// process that keeps all of that away from the application.
#include "pdf_helper.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "command_table.h"
#include "pdf_text.h"
#include "raw_pdf.h"
#include "sanitizers.h"
#include "test_support.h"
#include "text_pdf.h"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::MatchesRegex;

std::string write(const test::TempDir& folder, std::string_view name, const std::string& bytes) {
    const std::string path = folder.file(std::string(name));
    fixtures::write_bytes(path, bytes);
    return path;
}

std::string small_resume(const test::TempDir& folder) {
    const std::string path = folder.file("resume.pdf");
    fixtures::write_text_pdf(path, {{"张伟 高级后端工程师", "Skills: C++20, Go"}});
    return path;
}

std::string read_proc(pid_t pid, std::string_view what) {
    std::ifstream in(fmt::format("/proc/{}/{}", pid, what), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct ProcessState {
    char state = 'X';  // as /proc shows it: R running, S sleeping, Z ended; X for gone
    pid_t parent = 0;
};

ProcessState state_of(pid_t pid) {
    const std::string stat = read_proc(pid, "stat");
    const auto fields = stat.rfind(')');
    ProcessState state;
    if (fields != std::string::npos) {
        std::istringstream rest(stat.substr(fields + 2));
        rest >> state.state >> state.parent;
    }
    return state;
}

// The PDF helper of this process, found by its command line, if there is one.
std::optional<pid_t> helper_pid() {
    std::optional<pid_t> found;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        const auto state = state_of(pid);
        if (state.parent == ::getpid() && state.state != 'Z' &&
            read_proc(pid, "cmdline").find(kPdfHelperFlag) != std::string::npos)
            found = pid;
    }
    if (proc)
        ::closedir(proc);
    return found;
}

// Waits until the helper is at work on a document (running rather than waiting for one).
std::optional<pid_t> busy_helper() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto pid = helper_pid(); pid && state_of(*pid).state == 'R')
            return pid;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// Waits until the process has ended all the way, without collecting it: as it ends, its command
// line goes before its descriptors do, and its first thread can be a zombie while another still
// holds them. The wait reports a child only once every thread of it has ended.
void wait_until_ended(pid_t pid) {
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
}

TEST(PdfHelper, AFloodOfComplaintsIsReadInLittleMemory) {
    test::TempDir folder;
    // 2,000 drawings of a form with 500 stray tokens: about two million complaints from a file of
    // 14 kB. Kept one by one they took 170 MB.
    const auto path = write(folder, "complaints.pdf", fixtures::complaining_pdf(2000, 500));
    auto text = extract_pdf_text(path, {60s, std::size_t{96} << 20});
    ASSERT_TRUE(text.is_ok()) << text.error();
    EXPECT_EQ(text.value(), "Hello");
}

TEST(PdfHelper, DocumentsPastTheirBoundsAreRefusedAndTheNextIsRead) {
    test::TempDir folder;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        // A few hundred bytes that draw a word a million times over.
        {"fan-out", fixtures::fan_out_pdf(6, 10)},
        {"20,000 blank pages", fixtures::blank_pages_pdf(20'000)},
    };
    const ExtractionLimits limits{2s, std::size_t{64} << 20};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto text = extract_pdf_text(write(folder, "hostile.pdf", c.bytes), limits);
        ASSERT_TRUE(text.is_error());
        EXPECT_THAT(text.error(),
                    MatchesRegex("pdf_parse_error:reading the document (took longer than 2 "
                                 "seconds|needed more than 64 MiB of memory)"));
        auto resume = extract_pdf_text(small_resume(folder));
        ASSERT_TRUE(resume.is_ok()) << resume.error();
        EXPECT_EQ(resume.value(), "张伟 高级后端工程师\nSkills: C++20, Go");
    }
}

TEST(PdfHelper, ADocumentThatExhaustsTheReadersMemoryIsRefusedForIt) {
#ifdef BRIVEL_TEST_UNDER_ASAN
    GTEST_SKIP() << "the helper's address-space limit does not bound AddressSanitizer's memory";
#endif
    test::TempDir folder;
    // The reader asks for the memory of its layout with its own allocator, which aborts when the
    // system refuses it.
    auto text = extract_pdf_text(write(folder, "tiny type.pdf", fixtures::tiny_type_pdf(1 << 16)),
                                 {60s, std::size_t{64} << 20});
    ASSERT_TRUE(text.is_error());
    EXPECT_EQ(text.error(),
              "pdf_parse_error:reading the document needed more than 64 MiB of memory");
    auto resume = extract_pdf_text(small_resume(folder));
    ASSERT_TRUE(resume.is_ok()) << resume.error();
}

// A sparse file of `size` bytes: nothing of it is on the disk.
std::string sparse_file(const test::TempDir& folder, std::uint64_t size) {
    const std::string path = folder.file("large.pdf");
    { std::ofstream create(path); }
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    return path;
}

TEST(PdfHelper, FilesTooLargeForAResumeAreRefusedUnread) {
    test::TempDir folder;
    for (const std::uint64_t size : {kResumeFileLimit + 1, std::uint64_t{1} << 40}) {
        auto text = extract_pdf_text(sparse_file(folder, size));
        ASSERT_TRUE(text.is_error()) << size;
        EXPECT_EQ(text.error(), "file_read_error:the file is larger than 256 MiB");
    }
}

TEST(PdfHelper, AFileIsHeldInMemoryOnce) {
    test::TempDir folder;
    // 40 MiB of zeros under a budget of 64 MiB: read into a buffer that grew as it went, it
    // needed twice its size.
    auto text = extract_pdf_text(sparse_file(folder, std::uint64_t{40} << 20),
                                 {60s, std::size_t{64} << 20});
    ASSERT_TRUE(text.is_error());
    EXPECT_THAT(text.error(), testing::StartsWith("pdf_parse_error:"));
    EXPECT_THAT(text.error(), testing::Not(testing::HasSubstr("memory")));
}

TEST(PdfHelper, AHelperThatEndsGivesOneErrorAndIsReplaced) {
    test::TempDir folder;
    const auto slow = write(folder, "slow.pdf", fixtures::blank_pages_pdf(20'000));
    const auto resume = small_resume(folder);
    ASSERT_TRUE(extract_pdf_text(resume).is_ok());
    struct Case {
        int signal_number;
        const char* error;
    };
    for (const auto& c : {Case{SIGABRT,
                               "pdf_parse_error:the PDF reader failed on this document "
                               "(Aborted)"},
                          Case{SIGKILL,
                               "pdf_parse_error:the PDF reader failed on this document "
                               "(Killed)"}}) {
        auto answer = std::async(std::launch::async, [&] {
            return extract_pdf_text(slow, {120s, std::size_t{1} << 30});
        });
        auto helper = busy_helper();
        ASSERT_TRUE(helper) << "no helper at work";
        ASSERT_EQ(::kill(*helper, c.signal_number), 0);
        auto text = answer.get();
        ASSERT_TRUE(text.is_error());
        EXPECT_EQ(text.error(), c.error);
        EXPECT_TRUE(extract_pdf_text(resume).is_ok());
    }

    // One that ended while it waited for work never saw a document: the next goes to a new one.
    auto idle = helper_pid();
    ASSERT_TRUE(idle);
    ASSERT_EQ(::kill(*idle, SIGKILL), 0);
    wait_until_ended(*idle);
    auto text = extract_pdf_text(resume);
    ASSERT_TRUE(text.is_ok()) << text.error();
    EXPECT_NE(helper_pid(), idle);
}

TEST(PdfHelper, ExtractionsTakeTurnsAwayFromTheCallingThread) {
    test::TempDir folder;
    const auto slow = write(folder, "slow.pdf", fixtures::blank_pages_pdf(3000));
    const auto resume = small_resume(folder);
    std::mutex mutex;
    std::vector<std::string> answered;
    std::promise<void> both;
    auto call = [&](const std::string& name, const std::string& path) {
        shell::CommandCall command{"extract_pdf_text",
                                   {{"filePath", path}},
                                   shell::Responder([&, name](Result<shell::Answer>) {
                                       std::lock_guard lock(mutex);
                                       answered.push_back(name);
                                       if (answered.size() == 2)
                                           both.set_value();
                                   })};
        EXPECT_TRUE(dispatch_command(command));
    };
    call("slow", slow);
    call("resume", resume);
    {
        // The calling thread (the main thread, in the application) is free at once.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(answered.empty());
    }
    ASSERT_EQ(both.get_future().wait_for(120s), std::future_status::ready);
    EXPECT_EQ(answered, (std::vector<std::string>{"slow", "resume"}));
}

}  // namespace
}  // namespace brivel
