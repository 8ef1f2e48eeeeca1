/*
 * Implements the fixtures declared in test_support.h: a temporary folder removed with everything
 * in it, certificates made by running the openssl command, an httplib server that records each
 * request under a mutex before the test's handler answers it, a raw socket server, a silent port,
 * and child processes whose output goes to files in the temporary folder. The test server and the
 * raw server each run their accept loop on a thread they own, and their destructors stop and join
 * that thread. A fixture must therefore outlive every request a test sends to it. Waits for
 * children, output lines and server start-up poll with short sleeps up to a deadline instead of
 * blocking.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Declared here so that posix_spawn can hand the test's own environment to each child.
extern char** environ;

namespace brivel::test {

namespace {

// std::system gives a nonzero result both when the command fails and when no shell can run it, and
// either case throws with the full command text.
void run_or_throw(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// A TCP socket listening on a free loopback port.
int listen_on_loopback(int& port) {
    // The zeroed address leaves sin_port at 0, so bind lets the kernel choose a free port, and
    // getsockname then reads back which port it chose.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname needs the buffer's size going in and overwrites it with the address's length, so
    // it cannot be a constant.
    socklen_t length = sizeof(address);
    // Any failing step throws. A backlog of 16 lets that many connections complete and wait before
    // anything accepts them, which SilentPort relies on.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    // The port comes back in network byte order.
    port = ntohs(address.sin_port);
    return fd;
}

std::string http_base(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, which is why the pattern is a mutable string and is
    // passed by data().
    std::string pattern = (std::filesystem::temp_directory_path() / "brivel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // m_path is set only after success, so a failed mkdtemp throws before any folder exists to
    // remove.
    m_path = pattern;
}

TempDir::~TempDir() {
    // Errors are ignored so that the destructor never throws, even when a test has already removed
    // or locked the folder.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// Reads the whole file as binary. A missing file opens nothing, and the result is then an empty
// string rather than an error.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TestCertificates make_test_certificates(const TempDir& dir) {
    // The certificate, server certificate and key paths are fixed names in dir, so a second call
    // in the same folder overwrites the first set.
    TestCertificates made{dir.file("ca.pem"), dir.file("server.pem"), dir.file("server.key")};
    std::string ca_key = dir.file("ca.key"), request = dir.file("server.csr");
    std::string extensions = dir.file("server.ext");
    std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1\n"
                                 "basicConstraints=CA:FALSE\n"
                                 "extendedKeyUsage=serverAuth\n";
    // The key is a P-256 EC key, and -nodes leaves it unencrypted so that openssl never prompts
    // for a password.
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // This step makes the self-signed authority, marked as a CA with critical key usage for
    // signing certificates. Its two-day validity covers any test run, and stderr is discarded to
    // keep test output quiet.
    run_or_throw("openssl req -x509 " + key + " -keyout " + ca_key + " -out " + made.ca_pem +
                 " -days 2 -subj '/CN=Brivel Test CA' -addext basicConstraints=critical,CA:TRUE"
                 " -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null");
    run_or_throw("openssl req " + key + " -keyout " + made.server_key + " -out " + request +
                 " -subj /CN=127.0.0.1 2>/dev/null");
    // The authority signs the request using the extension file. -CAcreateserial writes a serial
    // file into the same folder.
    run_or_throw("openssl x509 -req -in " + request + " -CA " + made.ca_pem + " -CAkey " + ca_key +
                 " -CAcreateserial -out " + made.server_pem + " -days 2 -extfile " + extensions +
                 " 2>/dev/null");
    return made;
}

std::unique_ptr<TestServer> TestServer::https(const TestCertificates& certificates,
                                              Handler handler) {
    auto server = std::make_unique<httplib::SSLServer>(certificates.server_pem.c_str(),
                                                       certificates.server_key.c_str());
    // is_valid is false when the certificate or the key fails to load, so a broken openssl run
    // surfaces here instead of as a failed handshake later.
    if (!server->is_valid())
        throw std::runtime_error("the test certificate does not load");
    // The constructor is private, so make_unique cannot reach it and the pointer is built with
    // new.
    return std::unique_ptr<TestServer>(new TestServer(std::move(server), "https", handler));
}

std::unique_ptr<TestServer> TestServer::http(Handler handler) {
    return std::unique_ptr<TestServer>(
        new TestServer(std::make_unique<httplib::Server>(), "http", handler));
}

TestServer::TestServer(std::unique_ptr<httplib::Server> server, std::string scheme, Handler handler)
    : m_server(std::move(server)) {
    // The request is recorded before the handler runs, under the mutex, because handlers run on up
    // to 16 pool threads at once and requests() may read the list meanwhile.
    auto record_and_answer = [this, handler](const httplib::Request& request,
                                             httplib::Response& response) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({request.method, request.path,
                                  request.get_header_value("Content-Type"), request.body});
        }
        handler(request, response);
    };
    // The pattern ".*" routes every path to the same callback, so the test's handler does all
    // dispatching by path. Only GET and POST are routed.
    m_server->Post(".*", record_and_answer);
    m_server->Get(".*", record_and_answer);
    // A pool of 16 threads lets one handler block, as the slow download in the supersede test
    // does, while other requests are still answered.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Binding happens here, synchronously. m_base is therefore valid when the constructor returns,
    // and connections made before the loop runs wait in the backlog.
    int port = m_server->bind_to_any_port("127.0.0.1");
    m_base = scheme + "://127.0.0.1:" + std::to_string(port);
    // The thread captures this, so the server object must not move. It is always owned through a
    // unique_ptr.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works once the accept loop runs.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    // stop ends listen_after_bind on the thread, and join waits for it before the members the
    // handlers use are destroyed.
    m_server->stop();
    m_thread.join();
}

std::vector<RecordedRequest> TestServer::requests() const {
    // Returns a copy taken under the lock, so the caller holds a snapshot that later requests do
    // not change.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

RawServer::RawServer(std::string answer) {
    m_socket = listen_on_loopback(m_port);
    // The thread captures the descriptor and the answer by value rather than this, so it never
    // reads the object's members.
    m_thread = std::thread([fd = m_socket, answer = std::move(answer)] {
        while (true) {
            // accept fails once the destructor has shut the listening socket down, and that
            // failure is the loop's only exit.
            int connection = ::accept(fd, nullptr, nullptr);
            if (connection < 0)
                return;  // the listening socket was shut down
            // Read the head, then as much body as it announces.
            std::string request;
            char buffer[4096];
            std::size_t head_end = std::string::npos, wanted = 0;
            // Reading continues until the head's end is found and the request has reached head_end
            // + 4 + wanted bytes. For example, a head ending at offset 100 with Content-Length 50
            // stops at 154 bytes.
            while (head_end == std::string::npos || request.size() < head_end + 4 + wanted) {
                ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
                // When the peer closes or recv fails, reading stops and the fixed answer is still
                // sent.
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
                // The head is searched for only until it is found, and the assignment inside the
                // condition records where it ends.
                if (head_end == std::string::npos &&
                    (head_end = request.find("\r\n\r\n")) != std::string::npos) {
                    // The header is matched exactly, case and single space included. Any other
                    // spelling, or one found only in the body, leaves wanted at 0.
                    auto length = request.find("Content-Length: ");
                    if (length != std::string::npos && length < head_end)
                        wanted = std::stoul(request.substr(length + 16));
                }
            }
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    });
}

RawServer::~RawServer() {
    ::shutdown(m_socket, SHUT_RDWR);
    // Shutting the socket down makes the blocked accept return an error so the thread ends.
    // Closing comes only after the join, so the descriptor stays valid for as long as the thread
    // can call accept on it.
    m_thread.join();
    ::close(m_socket);
}

std::string RawServer::base() const {
    // The address is always plain http on 127.0.0.1.
    return http_base(m_port);
}

SilentPort::SilentPort() {
    // The socket listens but nothing ever accepts on it. The kernel still completes up to the
    // backlog's worth of handshakes, so a client connects and then waits for an answer that never
    // comes.
    m_socket = listen_on_loopback(m_port);
}
SilentPort::~SilentPort() {
    ::close(m_socket);
}
std::string SilentPort::base() const {
    return http_base(m_port);
}

int closed_port() {
    // The port is taken by listening and then closed, so a connection to it is refused while
    // nothing else takes that port.
    int port = 0;
    ::close(listen_on_loopback(port));
    return port;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const TempDir& dir) {
    // The static counter gives each child of this process its own output file names, so two
    // children in one folder do not overwrite each other.
    static int counter = 0;
    std::string name = "child" + std::to_string(++counter);
    m_stdout_path = dir.file(name + ".out");
    m_stderr_path = dir.file(name + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The files are opened as descriptors 1 and 2 in the child before it executes, and each is
    // truncated, so output() reads this child's output only.
    posix_spawn_file_actions_addopen(&actions, 1, m_stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // These pointers point into argv's strings and are needed only until posix_spawn returns.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawn uses args[0] as a path without searching PATH. It returns an error number rather
    // than setting errno.
    int failed = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    // A child not yet reaped is killed and waited for, so no test leaves a running child or a
    // zombie behind.
    if (!m_exited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// Polls waitpid with WNOHANG every 10 ms. Reaping sets m_exited, so the destructor does not signal
// a pid that may already belong to another process.
std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exited = true;
            return status;
        }
        // The deadline is checked after a poll, so even a zero limit gets one look at the child.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Rereads the whole output file every 10 ms. A line without its newline does not count yet, and a
// zero limit answers nothing without looking.
std::optional<std::string> ChildProcess::first_line(std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = output();
        auto end = text.find('\n');
        if (end != std::string::npos)
            return text.substr(0, end);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string ChildProcess::output() const {
    return read_file(m_stdout_path);
}
std::string ChildProcess::errors() const {
    return read_file(m_stderr_path);
}

bool collected_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        siginfo_t state{};
        // WNOWAIT leaves a zombie unreaped, so this only looks. ECHILD means there is no such
        // child at all, that is, it has already been collected. A pid that was never this
        // process's child also gives true.
        if (::waitid(P_PID, static_cast<id_t>(pid), &state, WEXITED | WNOHANG | WNOWAIT) != 0 &&
            errno == ECHILD)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Polls every millisecond until the deadline, which is checked after each look.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace brivel::test
