#include "pdf_helper.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "os_error.h"

extern char** environ;

namespace brivel {

namespace {

using Clock = std::chrono::steady_clock;

// Where the helper finds its end of the connection to the application.
constexpr int kConnectionFd = 3;
// How long a new helper may take to say it is ready: the executable is loaded again and the
// reader set up, perhaps on a busy machine.
constexpr auto kStartLimit = std::chrono::seconds(20);
// The capped resume text or an error text; anything longer is no answer.
constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;
// How much more than it held when it was ready the helper may keep mapped after a document.
constexpr std::uint64_t kRetireGrowth = std::uint64_t{64} << 20;
// How a helper whose memory ran out ends.
constexpr int kOutOfMemoryStatus = 86;
// How long a helper that has closed its end may take to be gone.
constexpr auto kEndLimit = std::chrono::seconds(2);
// How long a waiting helper may take to say it has the document, before it is taken for stopped
// (or otherwise stuck) and replaced. All it does meanwhile is to wake from its wait for the
// request and write one byte, which needs no more than one turn on a processor: even on a
// machine with several times as many busy processes as processors that comes within a fraction
// of a second. A stopped helper never answers, and ten seconds, a third of a document's time, is
// all that one costs the document.
constexpr auto kTakeLimit = std::chrono::seconds(10);

constexpr char kReady = 'R';
constexpr char kTaken = 'A';
constexpr char kText = 'T';
constexpr char kError = 'E';

// One document for the helper; the document's descriptor travels beside it.
struct Request {
    std::uint64_t size = 0;
    std::uint64_t time_ms = 0;
    std::uint64_t memory_bytes = 0;
};

// A request as it travels: its bytes, with room for the document's descriptor beside them.
struct RequestMessage {
    explicit RequestMessage(Request& request) : data{&request, sizeof request} {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    RequestMessage(const RequestMessage&) = delete;
    RequestMessage& operator=(const RequestMessage&) = delete;

    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec data;
    msghdr header{};
};

std::string took_too_long_text(std::uint64_t time_ms) {
    return fmt::format("pdf_parse_error:reading the document took longer than {:g} seconds",
                       static_cast<double>(time_ms) / 1000);
}

std::string stopped_text() {
    return "pdf_parse_error:the PDF reader stopped before it answered";
}

std::string not_started_text(std::string_view why) {
    return fmt::format("pdf_parse_error:the PDF reader could not be started: {}", why);
}

// What the end of a helper that gave no answer says.
std::string ended_text(int status, const Request& request) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryStatus)
        return fmt::format("pdf_parse_error:reading the document needed more than {} MiB of memory",
                           request.memory_bytes >> 20);
    if (WIFSIGNALED(status)) {
        const int signal_number = WTERMSIG(status);
        if (signal_number == SIGXCPU)
            return took_too_long_text(request.time_ms);
        const char* name = ::strsignal(signal_number);
        return fmt::format("pdf_parse_error:the PDF reader failed on this document ({})",
                           name ? std::string(name) : fmt::format("signal {}", signal_number));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return fmt::format(
            "pdf_parse_error:the PDF reader failed on this document (exit status {})",
            WEXITSTATUS(status));
    return stopped_text();
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Sockets are written without SIGPIPE: a peer that is gone is an answer, not a reason to end.
bool send_all(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::send(socket, data, size, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

enum class ReadOutcome { Done, Ended, TimedOut };

ReadOutcome read_exactly(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, milliseconds_until(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            return ReadOutcome::Ended;
        if (polled == 0)
            return ReadOutcome::TimedOut;
        const ssize_t count = ::read(fd, data, size);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return ReadOutcome::Ended;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return ReadOutcome::Done;
}

// An answer: its kind, whether the helper ends after it, the text's length and the text.
bool send_answer(int socket, const Result<std::string>& answer, bool retiring) {
    const std::string& text = answer.is_ok() ? answer.value() : answer.error();
    char head[6] = {answer.is_ok() ? kText : kError, retiring ? char{1} : char{0}};
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(head + 2, &length, sizeof length);
    return send_all(socket, head, sizeof head) && send_all(socket, text.data(), text.size());
}

// ---------------------------------------------------------------------------------------------
// The helper process

std::uint64_t mapped_bytes() {
    std::uint64_t mapped = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0;
        if (std::fscanf(statm, "%llu", &pages) == 1)
            mapped = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        std::fclose(statm);
    }
    return mapped;
}

// The address space the helper may use for one document: what it mapped once it was ready and
// the document's budget on top. A lower limit that the application itself runs under stays.
void limit_memory(std::uint64_t ready_bytes, std::uint64_t budget, const rlimit& inherited) {
    rlim_t wanted = ready_bytes > std::numeric_limits<rlim_t>::max() - budget
                        ? RLIM_INFINITY
                        : static_cast<rlim_t>(ready_bytes + budget);
    if (inherited.rlim_cur != RLIM_INFINITY)
        wanted = std::min(wanted, inherited.rlim_cur);
    rlimit limit = inherited;
    limit.rlim_cur = wanted;
    (void)::setrlimit(RLIMIT_AS, &limit);
}

// The application ends a helper that runs past a document's time. Should the application itself
// be gone by then, the processor time a document may take (never more than its wall-clock time)
// ends the helper instead.
void limit_processor_time(std::uint64_t time_ms) {
    rusage used{};
    rlimit limit{};
    if (::getrusage(RUSAGE_SELF, &used) != 0 || ::getrlimit(RLIMIT_CPU, &limit) != 0)
        return;
    const auto used_seconds =
        static_cast<std::uint64_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
    const rlim_t wanted = static_cast<rlim_t>(used_seconds + (time_ms + 999) / 1000 + 2);
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max)
        return;
    limit.rlim_cur = wanted;
    (void)::setrlimit(RLIMIT_CPU, &limit);
}

// Poppler's own allocator, unlike operator new, ends the process with abort() when the system
// refuses it memory, right after the refusal (errno says ENOMEM then). That end is one of memory
// too. Any other abort, or a SIGABRT sent from outside, ends the helper as it would have.
void end_for_memory_on_abort(int, siginfo_t* info, void*) {
    if (errno == ENOMEM && info->si_code == SI_TKILL && info->si_pid == ::getpid())
        ::_exit(kOutOfMemoryStatus);
    ::signal(SIGABRT, SIG_DFL);
    // Delivered as this handler returns, with the default action.
    ::raise(SIGABRT);
}

void tell_memory_aborts_apart() {
    struct sigaction action {};
    action.sa_sigaction = &end_for_memory_on_abort;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(SIGABRT, &action, nullptr);
}

// Waits for the next request and the document's descriptor; false once the application has
// closed its end.
bool receive_request(int connection, Request& request, int& document) {
    RequestMessage message(request);
    ssize_t count = 0;
    do {
        count = ::recvmsg(connection, &message.header, MSG_CMSG_CLOEXEC);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return false;
    document = -1;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message.header); part;
         part = CMSG_NXTHDR(&message.header, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS)
            std::memcpy(&document, CMSG_DATA(part), sizeof document);
    }
    if (document < 0)
        return false;
    auto* rest = reinterpret_cast<char*>(&request) + count;
    return read_exactly(connection, rest, sizeof request - static_cast<std::size_t>(count),
                        Clock::time_point::max()) == ReadOutcome::Done;
}

// Reads one document after another in this process, which stays set up between them: a fresh
// process, or even a fresh fork, per document would cost more than reading a resume does. A
// document that runs out of time, memory or luck ends the helper, and the application starts a
// new one for the next.
[[noreturn]] void serve(int connection) {
    // Large blocks go straight back to the system when freed, so one large document does not
    // leave the helper holding its memory for the next.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    std::set_new_handler([] { ::_exit(kOutOfMemoryStatus); });
    tell_memory_aborts_apart();
    const rlimit no_core_dump{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &no_core_dump);
    rlimit inherited{};
    (void)::getrlimit(RLIMIT_AS, &inherited);

    warm_up_pdf_reader();
    const std::uint64_t ready_bytes = mapped_bytes();
    if (!send_all(connection, &kReady, 1))
        ::_exit(0);
    for (;;) {
        Request request;
        int document = -1;
        if (!receive_request(connection, request, document))
            ::_exit(0);
        // Said before anything else, so that the application can tell a helper at work on the
        // document from one that is stopped and never took it.
        if (!send_all(connection, &kTaken, 1))
            ::_exit(0);
        limit_memory(ready_bytes, request.memory_bytes, inherited);
        limit_processor_time(request.time_ms);
        const auto answer = resume_text_of_open_file(document, request.size);
        ::close(document);
        // What a document left mapped counts against the next one's budget; past a small
        // allowance the helper makes way for a fresh one.
        const bool retiring = mapped_bytes() > ready_bytes + kRetireGrowth;
        if (!send_answer(connection, answer, retiring) || retiring)
            ::_exit(0);
    }
}

// ---------------------------------------------------------------------------------------------
// The application's side

class Helper {
public:
    Helper(pid_t pid, int connection) : m_pid(pid), m_connection(connection) {}

    int connection() const { return m_connection; }

    // A helper waiting for work has nothing to say; one whose end reads as closed has ended.
    bool idle() const {
        pollfd state{m_connection, POLLIN, 0};
        return ::poll(&state, 1, 0) == 0;
    }

    // Ends the helper at once and collects it.
    void stop() {
        ::close(m_connection);
        ::kill(m_pid, SIGKILL);
        (void)collect();
    }

    // The end status of a helper that has closed its end, which it does only as it ends; one
    // that lingers all the same is ended.
    int ended_status() {
        ::close(m_connection);
        const auto deadline = Clock::now() + kEndLimit;
        int status = 0;
        for (;;) {
            const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid || (ended < 0 && errno != EINTR))
                return status;
            if (Clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                return collect();
            }
            ::usleep(1000);
        }
    }

private:
    int collect() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    pid_t m_pid;
    int m_connection;
};

// A process started with its standard streams closed gets its first new descriptors in their
// places. A descriptor of ours there would be overwritten by a child's own streams, or written
// to by whatever goes to the application's output, so it moves to `lowest` or above.
int kept_from(int fd, int lowest) {
    if (fd < 0 || fd >= lowest)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    const int error_number = errno;
    ::close(fd);
    errno = error_number;
    return moved;
}

// The running executable in its hidden mode, connected by a socket that becomes its
// kConnectionFd, and told which process it serves. Nothing else of ours goes along, and its
// standard streams lead nowhere: what poppler or a dying helper would print is no concern of the
// application's.
Result<Helper> start_helper() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return Error{os_error_text(errno)};
    const int own_end = kept_from(ends[0], STDERR_FILENO + 1);
    if (own_end < 0) {
        const int error_number = errno;
        ::close(ends[1]);
        return Error{os_error_text(error_number)};
    }
    // Above kConnectionFd too: dup2 onto the descriptor it already is would leave its
    // close-on-exec flag set.
    const int helper_end = kept_from(ends[1], kConnectionFd + 1);
    if (helper_end < 0) {
        const int error_number = errno;
        ::close(own_end);
        return Error{os_error_text(error_number)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, helper_end, kConnectionFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kConnectionFd + 1);
    // Whatever this thread blocks or the application handles, the helper starts plain.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string name = "brivel-pdf-helper";
    std::string flag(kPdfHelperFlag);
    std::string parent = std::to_string(::getpid());
    char* argv[] = {name.data(), flag.data(), parent.data(), nullptr};
    pid_t pid = 0;
    // The running executable, also when an update has replaced its file since it started.
    const int failure = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(helper_end);
    if (failure != 0) {
        ::close(own_end);
        return Error{os_error_text(failure)};
    }
    Helper helper(pid, own_end);
    char ready = 0;
    if (read_exactly(own_end, &ready, 1, Clock::now() + kStartLimit) != ReadOutcome::Done ||
        ready != kReady) {
        helper.stop();
        return Error{"it did not get ready"};
    }
    return helper;
}

bool send_request(int connection, Request request, int document) {
    RequestMessage message(request);
    cmsghdr* part = CMSG_FIRSTHDR(&message.header);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof document);
    std::memcpy(CMSG_DATA(part), &document, sizeof document);
    ssize_t count = 0;
    do {
        count = ::sendmsg(connection, &message.header, MSG_NOSIGNAL);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return false;
    return send_all(connection, reinterpret_cast<const char*>(&request) + count,
                    sizeof request - static_cast<std::size_t>(count));
}

// Whether the helper says, within kTakeLimit, that it has the document it was sent.
bool taken(int connection) {
    char taken = 0;
    return read_exactly(connection, &taken, 1, Clock::now() + kTakeLimit) == ReadOutcome::Done &&
           taken == kTaken;
}

struct Answer {
    ReadOutcome outcome = ReadOutcome::Ended;
    Result<std::string> result = Error{""};
    bool retiring = false;
};

Answer receive_answer(int connection, Clock::time_point deadline) {
    char head[6];
    Answer answer;
    answer.outcome = read_exactly(connection, head, sizeof head, deadline);
    if (answer.outcome != ReadOutcome::Done)
        return answer;
    std::uint32_t length = 0;
    std::memcpy(&length, head + 2, sizeof length);
    if ((head[0] != kText && head[0] != kError) || length > kMaxAnswerBytes) {
        answer.outcome = ReadOutcome::Ended;
        return answer;
    }
    std::string text(length, '\0');
    answer.outcome = read_exactly(connection, text.data(), text.size(), deadline);
    if (head[0] == kText)
        answer.result = std::move(text);
    else
        answer.result = Error{std::move(text)};
    answer.retiring = head[1] != 0;
    return answer;
}

// One document waiting for the helper. Its descriptor stays open while its caller waits.
struct Job {
    int fd = -1;
    Request request;
    std::promise<Result<std::string>> answer;
};

// The helper is started, fed, watched and collected by one thread of ours that lives as long as
// the application, whichever threads ask for text:
// - the helper is killed when the thread that started it ends (so that it cannot outlive the
//   application, even stopped), and the threads that ask may end after their document;
// - between documents this thread watches the waiting helper, so one that ends then is
//   collected at once rather than left in the process table until the next document;
// - the helper's process is waited for and signalled from this thread alone.
// Documents take their turns in the order they came.
class HelperKeeper {
public:
    static Result<HelperKeeper*> start() {
        const int wake = kept_from(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), STDERR_FILENO + 1);
        if (wake < 0)
            return Error{os_error_text(errno)};
        auto* keeper = new HelperKeeper(wake);
        try {
            std::thread([keeper] { keeper->serve(); }).detach();
        } catch (const std::system_error& failure) {
            delete keeper;
            return Error{os_error_text(failure.code().value())};
        }
        return keeper;
    }

    ~HelperKeeper() { ::close(m_wake); }
    HelperKeeper(const HelperKeeper&) = delete;
    HelperKeeper& operator=(const HelperKeeper&) = delete;

    Result<std::string> extract(int fd, const Request& request) {
        Job job{fd, request, {}};
        auto answer = job.answer.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        (void)::eventfd_write(m_wake, 1);
        return answer.get();
    }

private:
    explicit HelperKeeper(int wake) : m_wake(wake) {}

    [[noreturn]] void serve() {
        for (;;) {
            wait_for_work();
            while (auto job = next_job())
                job->answer.set_value(read_document(job->fd, job->request));
        }
    }

    std::optional<Job> next_job() {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty())
            return std::nullopt;
        std::optional<Job> job(std::move(m_jobs.front()));
        m_jobs.pop_front();
        return job;
    }

    bool has_work() {
        std::lock_guard lock(m_mutex);
        return !m_jobs.empty();
    }

    void wait_for_work() {
        while (!has_work()) {
            pollfd watched[] = {{m_wake, POLLIN, 0},
                                {m_helper ? m_helper->connection() : -1, POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0)
                continue;
            // A helper without a document has nothing to say: what comes now is its end.
            if (watched[1].revents != 0) {
                (void)m_helper->ended_status();
                m_helper.reset();
            }
            eventfd_t woken = 0;
            if (watched[0].revents != 0)
                (void)::eventfd_read(m_wake, &woken);
        }
    }

    Result<std::string> read_document(int fd, const Request& request) {
        for (int attempt = 0;; ++attempt) {
            if (!m_helper) {
                auto started = start_helper();
                if (started.is_error())
                    return Error{not_started_text(started.error())};
                m_helper = started.value();
            }
            if (m_helper->idle() && send_request(m_helper->connection(), request, fd) &&
                taken(m_helper->connection()))
                break;
            // A helper that ended while it had nothing to do, or that is stopped and does not
            // take the document, never started on it, so a new one may take it; one that cannot
            // take it either is not tried a third time.
            m_helper->stop();
            m_helper.reset();
            if (attempt == 1)
                return Error{stopped_text()};
        }
        // The time counts from when the helper has taken the document; past it the helper is
        // ended.
        auto answer = receive_answer(m_helper->connection(),
                                     Clock::now() + std::chrono::milliseconds(request.time_ms));
        if (answer.outcome == ReadOutcome::Done) {
            if (answer.retiring) {
                (void)m_helper->ended_status();
                m_helper.reset();
            }
            return std::move(answer.result);
        }
        std::string failure;
        if (answer.outcome == ReadOutcome::TimedOut) {
            m_helper->stop();
            failure = took_too_long_text(request.time_ms);
        } else {
            failure = ended_text(m_helper->ended_status(), request);
        }
        m_helper.reset();
        return Error{std::move(failure)};
    }

    const int m_wake;
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    // The keeper's thread's alone.
    std::optional<Helper> m_helper;
};

Result<HelperKeeper*> helper_keeper() {
    // Never destroyed: a document may still be under way while the process ends.
    static std::mutex mutex;
    static HelperKeeper* keeper = nullptr;
    std::lock_guard lock(mutex);
    if (!keeper) {
        auto started = HelperKeeper::start();
        if (started.is_error())
            return started;
        keeper = started.value();
    }
    return keeper;
}

// The process the helper serves, as the application named it on the helper's command line.
std::optional<pid_t> served_process(int argc, char** argv) {
    if (argc < 3)
        return std::nullopt;
    const std::string_view text = argv[2];
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc{} || end != text.data() + text.size() || pid <= 1)
        return std::nullopt;
    return pid;
}

}  // namespace

void serve_as_pdf_helper_if_asked(int argc, char** argv) {
    if (argc < 2 || argv[1] != kPdfHelperFlag)
        return;
    // The helper ends with the application, also when it is stopped or stuck then: it is killed
    // as the thread that started it ends, which lives as long as the application. An
    // application that ended before this line left the helper to another parent.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const auto served = served_process(argc, argv);
    if (!served || ::getppid() != *served)
        ::_exit(2);
    struct stat connection {};
    if (::fstat(kConnectionFd, &connection) != 0 || !S_ISSOCK(connection.st_mode))
        ::_exit(2);
    serve(kConnectionFd);
}

Result<std::string> extract_in_helper(int fd, std::uint64_t size, const ExtractionLimits& limits) {
    auto keeper = helper_keeper();
    if (keeper.is_error())
        return Error{not_started_text(keeper.error())};
    const Request request{size, static_cast<std::uint64_t>(limits.time.count()),
                          static_cast<std::uint64_t>(limits.memory_bytes)};
    return keeper.value()->extract(fd, request);
}

}  // namespace brivel
