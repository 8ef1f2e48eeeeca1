// Documents built to make the PDF reader run for ever, take all memory or crash, and the helper
// process that keeps all of that away from the application.
#include "pdf_helper.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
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

// The PDF helper of a process (this one unless told), found by its command line, if there is one.
std::optional<pid_t> helper_pid(pid_t parent = ::getpid()) {
    std::optional<pid_t> found;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        const auto state = state_of(pid);
        if (state.parent == parent && state.state != 'Z' &&
            read_proc(pid, "cmdline").find(kPdfHelperFlag) != std::string::npos)
            found = pid;
    }
    if (proc)
        ::closedir(proc);
    return found;
}

// Waits until the helper of `parent` (this process unless told) has begun to read `document`:
// it holds the document open and has read some of it. Only then is it at work on it; before,
// it may not yet have taken it, and so be replaced as it ends.
std::optional<pid_t> helper_reading(const std::string& document, pid_t parent = ::getpid()) {
    const fs::path wanted = fs::canonical(document);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto pid = helper_pid(parent)) {
            std::error_code unreadable;
            for (const auto& open :
                 fs::directory_iterator(fmt::format("/proc/{}/fd", *pid), unreadable)) {
                std::error_code gone;
                if (fs::read_symlink(open.path(), gone) != wanted)
                    continue;
                std::istringstream info(
                    read_proc(*pid, fmt::format("fdinfo/{}", open.path().filename().string())));
                std::string field;
                long long position = 0;
                if (info >> field >> position && field == "pos:" && position > 0)
                    return pid;
            }
        }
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
        auto helper = helper_reading(slow);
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

// A process watched through a handle of its own, which stays its own whoever collects it.
class WatchedProcess {
public:
    // The system's calls themselves: the C library's header of them cannot be used from C++.
    explicit WatchedProcess(pid_t pid)
        : m_handle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~WatchedProcess() {
        if (m_handle >= 0)
            ::close(m_handle);
    }
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    bool watched() const { return m_handle >= 0; }

    // Whether it ends (a zombie or gone) within `limit`.
    bool ends_within(std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ended{m_handle, POLLIN, 0};
            const int polled = ::poll(&ended, 1, static_cast<int>(std::max(left.count(), 0L)));
            if (polled != 0 && !(polled < 0 && errno == EINTR))
                return polled == 1;
            if (left.count() <= 0)
                return false;
        }
    }

    void kill() const { (void)::syscall(SYS_pidfd_send_signal, m_handle, SIGKILL, nullptr, 0); }

private:
    int m_handle;
};

// Starts the extracting program on `document` with the standard descriptors in `closed` closed
// and the others leading nowhere, and with `variables` ("NAME=value") added to its environment;
// it reports to `report`.
pid_t start_program(const std::string& document, const std::string& report,
                    const std::vector<int>& closed, std::vector<std::string> variables = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (std::find(closed.begin(), closed.end(), fd) != closed.end())
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
    std::string program = EXTRACT_TEXT_PROGRAM;
    std::string file = document;
    std::string to = report;
    char* argv[] = {program.data(), file.data(), to.data(), nullptr};
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failure, 0);
    return failure == 0 ? pid : -1;
}

// Runs the extracting program (as start_program does) until it ends, and answers its report.
std::string program_report(const test::TempDir& folder, const std::string& document,
                           const std::vector<int>& closed,
                           std::vector<std::string> variables = {}) {
    const std::string report = folder.file("report.txt");
    const pid_t program = start_program(document, report, closed, std::move(variables));
    if (program <= 0)
        return "not started";
    const WatchedProcess watched(program);
    if (!watched.ends_within(60s))
        watched.kill();
    int status = -1;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return test::read_file(report);
}

// Some launchers start programs with their standard streams closed; the first descriptors the
// program then opens take those places, where a child's own streams or the program's output
// would overwrite them.
TEST(PdfHelper, ReadsForAProgramStartedWithItsStandardStreamsClosed) {
    test::TempDir folder;
    const auto resume = small_resume(folder);
    struct Case {
        std::vector<int> closed;
        const char* open_after;
    };
    const Case cases[] = {
        {{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, "open:"},
        // The document takes the first free place, the application's end of the connection to
        // the helper would take the next, where the program writes its errors.
        {{STDOUT_FILENO, STDERR_FILENO}, "open: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open_after);
        EXPECT_EQ(program_report(folder, resume, c.closed),
                  std::string(c.open_after) + "\ntext:张伟 高级后端工程师\nSkills: C++20, Go");
    }
}

// The reader ends the helper with abort() when the system refuses it memory, and also on a fault
// of its own; only the first means that the document needs too much memory.
TEST(PdfHelper, AHelperThatAbortsIsSaidToLackMemoryOnlyWhenItDid) {
    test::TempDir folder;
    const auto slow = write(folder, "slow.pdf", fixtures::blank_pages_pdf(20'000));
    struct Case {
        int error_number;  // errno as the helper aborts
        const char* answer;
    };
    const Case cases[] = {
        {ENOMEM, "reading the document needed more than 1024 MiB of memory"},
        {EINVAL, "the PDF reader failed on this document (Aborted)"},
        {0, "the PDF reader failed on this document (Aborted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error_number);
        EXPECT_EQ(
            program_report(folder, slow, {},
                           {fmt::format("BRIVEL_TEST_HELPER_ABORTS={} {}", c.error_number, slow)}),
            std::string("open: 0 1 2\nerror:pdf_parse_error:") + c.answer);
    }
}

// A helper on a machine busy with other work may be slow to say that it has taken a document.
// It is at work on it all the same, so it is waited for, and neither killed nor replaced: the
// one helper that took the document answers it.
TEST(PdfHelper, AHelperThatTakesItsDocumentLateIsWaitedFor) {
    test::TempDir folder;
    const auto resume = small_resume(folder);
    const std::string takers = folder.file("takers.txt");
    // Three seconds: far longer than a helper takes on an idle machine, well within the wait.
    EXPECT_EQ(program_report(folder, resume, {},
                             {fmt::format("BRIVEL_TEST_HELPER_TAKES_LATE=3000 {}", takers)}),
              "open: 0 1 2\ntext:张伟 高级后端工程师\nSkills: C++20, Go");
    // A helper replaced for its slowness would have handed the document to a second one.
    const std::string taken_by = test::read_file(takers);
    EXPECT_EQ(std::count(taken_by.begin(), taken_by.end(), '\n'), 1) << taken_by;
}

// A helper may be stopped (by a debugger, or a stray signal) when its application is killed;
// nobody would ever end it then.
TEST(PdfHelper, AStoppedHelperEndsWithItsApplication) {
    test::TempDir folder;
    const auto slow = write(folder, "slow.pdf", fixtures::blank_pages_pdf(20'000));
    const pid_t program = start_program(slow, folder.file("report.txt"), {});
    ASSERT_GT(program, 0);
    const auto helper = helper_reading(slow, program);
    if (!helper)
        ::kill(program, SIGKILL);
    ASSERT_TRUE(helper) << "no helper at work";
    WatchedProcess watched(*helper);
    ASSERT_TRUE(watched.watched());
    ASSERT_EQ(::kill(*helper, SIGSTOP), 0);
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    ASSERT_EQ(::waitpid(program, nullptr, 0), program);
    EXPECT_TRUE(watched.ends_within(60s));
    watched.kill();
}

TEST(PdfHelper, AHelperThatEndsWhileIdleIsCollectedAtOnce) {
    test::TempDir folder;
    ASSERT_TRUE(extract_pdf_text(small_resume(folder)).is_ok());
    const auto idle = helper_pid();
    ASSERT_TRUE(idle);
    ASSERT_EQ(::kill(*idle, SIGKILL), 0);
    EXPECT_TRUE(test::collected_within(*idle, 30s)) << "left a zombie";
}

// Waits until the process is stopped (by a signal, not by a debugger).
bool stopped_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (state_of(pid).state != 'T') {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A helper stopped while it waits for work (by a debugger, or a stray signal) looks like any
// waiting helper until a document goes to it, which it then never takes. The document is no
// reason to fail: a new helper reads it.
TEST(PdfHelper, AStoppedIdleHelperIsReplacedForTheNextDocument) {
    test::TempDir folder;
    const auto resume = small_resume(folder);
    ASSERT_TRUE(extract_pdf_text(resume).is_ok());
    const auto idle = helper_pid();
    ASSERT_TRUE(idle);
    const WatchedProcess watched(*idle);
    ASSERT_TRUE(watched.watched());
    ASSERT_EQ(::kill(*idle, SIGSTOP), 0);
    const bool stopped = stopped_within(*idle, 30s);
    auto text = stopped ? extract_pdf_text(resume) : Result<std::string>{Error{"not stopped"}};
    const bool collected = test::collected_within(*idle, 30s);
    // Nothing stays stopped behind, however the above went.
    watched.kill();
    ASSERT_TRUE(stopped) << "the helper did not stop";
    ASSERT_TRUE(text.is_ok()) << text.error();
    EXPECT_EQ(text.value(), "张伟 高级后端工程师\nSkills: C++20, Go");
    EXPECT_TRUE(collected) << "the stopped helper was left behind";
    const auto replacement = helper_pid();
    EXPECT_TRUE(replacement && replacement != idle);
}

// The helper is killed when the thread that started it ends, so that it cannot outlive the
// application; the threads that ask for text come and go.
TEST(PdfHelper, AHelperOutlivesTheThreadThatFirstAskedForIt) {
    test::TempDir folder;
    const auto resume = small_resume(folder);
    // The thread below is to be the first to ask: no helper of an earlier test is left.
    if (const auto earlier = helper_pid()) {
        ASSERT_EQ(::kill(*earlier, SIGKILL), 0);
        wait_until_ended(*earlier);
    }
    pid_t thread_id = 0;
    std::thread asking([&] {
        thread_id = ::gettid();
        EXPECT_TRUE(extract_pdf_text(resume).is_ok());
    });
    asking.join();
    // Until its entry is gone, the thread may not have finished ending.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fs::exists(fmt::format("/proc/self/task/{}", thread_id)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(fs::exists(fmt::format("/proc/self/task/{}", thread_id)));
    const auto helper = helper_pid();
    ASSERT_TRUE(helper);
    auto text = extract_pdf_text(resume);
    ASSERT_TRUE(text.is_ok()) << text.error();
    EXPECT_EQ(helper_pid(), helper);
}

}  // namespace
}  // namespace brivel
