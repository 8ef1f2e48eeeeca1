#pragma once

// Fixtures for the tests of the service client, crash reports and the stand-in: a temporary
// folder, a test certificate authority made at run time, in-process HTTP(S) servers on loopback
// ports of their own, and child processes with bounded waits.
#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brivel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A certificate authority and a server certificate for 127.0.0.1 that it signed, made with the
// openssl command in `dir`.
struct TestCertificates {
    std::string ca_pem;
    std::string server_pem;
    std::string server_key;
};
TestCertificates make_test_certificates(const TempDir& dir);

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string content_type;
    std::string body;
};

// An httplib server on a free loopback port, answering every GET and POST with `handler` and
// recording what it received.
class TestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    static std::unique_ptr<TestServer> https(const TestCertificates& certificates, Handler handler);
    static std::unique_ptr<TestServer> http(Handler handler);
    ~TestServer();

    const std::string& base() const { return m_base; }
    std::vector<RecordedRequest> requests() const;

private:
    TestServer(std::unique_ptr<httplib::Server> server, std::string scheme, Handler handler);

    std::unique_ptr<httplib::Server> m_server;
    std::string m_base;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};

// A loopback server that answers each connection with fixed bytes, whatever they are (a broken
// transfer, an odd status line), once it has read the request's head and body.
class RawServer {
public:
    explicit RawServer(std::string answer);
    ~RawServer();
    std::string base() const;

private:
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A loopback port that accepts connections into its backlog and never answers.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    std::string base() const;

private:
    int m_socket = -1;
    int m_port = 0;
};

// A loopback port with nothing listening on it.
int closed_port();

// A child process whose standard output and error go to files.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const TempDir& dir);
    ~ChildProcess();

    // The raw wait status, or nothing when the child is still running after `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    // The first line of its standard output, waiting at most `limit` for it.
    std::optional<std::string> first_line(std::chrono::milliseconds limit) const;
    std::string output() const;
    std::string errors() const;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    std::string m_stdout_path;
    std::string m_stderr_path;
};

// Whether this process's child `pid` is gone entirely within `limit`, neither running nor a
// zombie: collected by the code under test, since the wait only looks. A child that has not
// ended yet is no zombie either, so a wait for "no zombie" can end before it does.
bool collected_within(pid_t pid, std::chrono::milliseconds limit);

std::string read_file(const std::string& path);

}  // namespace brivel::test
