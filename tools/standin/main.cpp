// brivel-standin [--port N] [--log FILE]
//
// A local stand-in for the scoring service, for development runs and tests: deterministic
// answers, every request recorded, faults on request. Never part of the shipped application.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults.h"
#include "sample_answers.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace brivel::standin;

constexpr const char* json_type = "application/json";

// UTC to the millisecond, e.g. "2000-01-01T12:00:00.250Z". to_time_t drops the fraction, which is
// why the milliseconds are taken separately as the remainder of the epoch count by 1000.
std::string now_iso8601() {
    auto now = std::chrono::system_clock::now();
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z",
                       fmt::gmtime(std::chrono::system_clock::to_time_t(now)), millis);
}

// The requests received, in memory for GET /_standin/log and appended to the log file.
class RequestLog {
public:
    // With an empty path the log is kept in memory only.
    explicit RequestLog(const std::string& path) {
        if (!path.empty())
            m_file.open(path, std::ios::app);
    }
    // False only when a file was opened and its stream has failed.
    bool usable() const { return !m_file.is_open() || m_file.good(); }

    void record(const httplib::Request& request) {
        ordered_json entry;
        entry["method"] = request.method;
        entry["path"] = request.path;
        entry["query"] = json::object();
        for (const auto& [name, value] : request.params)
            entry["query"][name] = value;
        entry["headers"] = json::object();
        // Header names are lowered so that tests look them up in one case; two headers that lower
        // to the same name keep the one met last.
        for (const auto& [name, value] : request.headers) {
            // httplib adds the peer's and its own address as headers; they were never sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT")
                continue;
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            entry["headers"][lower] = value;
        }
        // Parsed keeping its member order, so that a test can see the order it was sent in.
        ordered_json body = ordered_json::parse(request.body, nullptr, false);
        // A body that does not parse is kept as its text.
        entry["body"] = body.is_discarded() ? ordered_json(request.body) : body;
        entry["time"] = now_iso8601();
        // replace keeps a body with bytes that are not UTF-8 from throwing on dump. The entry is
        // built outside the lock, and the line is parsed back so that memory holds exactly what
        // the file gets.
        std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace);

        std::lock_guard lock(m_mutex);
        m_entries.push_back(ordered_json::parse(line));
        if (m_file.is_open())
            m_file << line << '\n' << std::flush;
    }

    std::string all() {
        std::lock_guard lock(m_mutex);
        return m_entries.dump();
    }

private:
    std::mutex m_mutex;
    ordered_json m_entries = ordered_json::array();
    std::ofstream m_file;
};

class StandIn {
public:
    explicit StandIn(const std::string& log_path) : m_log(log_path) {}
    bool log_usable() const { return m_log.usable(); }
    // Held requests go on, so that a stop is not kept waiting for them.
    void stop_holding() { m_held.open(); }

    // httplib tries the handlers of a method in the order they are registered, so the ".*" routes
    // at the end answer only paths that no earlier route took.
    void install(httplib::Server& server) {
        server.Post("/rubric/compile",
                    service(
                        [](const httplib::Request& request, httplib::Response& response) {
                            // json::parse would throw on a bad body, but service's Body::Json
                            // check runs before this, so only bodies that parse get here.
                            answer_json(response, 200, compile_answer(json::parse(request.body)));
                        },
                        Body::Json));
        server.Post("/score", service(
                                  [](const httplib::Request& request, httplib::Response& response) {
                                      answer_json(response, 200,
                                                  score_answer(json::parse(request.body)));
                                  },
                                  Body::Json));
        // Events and crash reports are answered alike, with any body, since only the log is
        // checked.
        auto acknowledge = [](const httplib::Request&, httplib::Response& response) {
            answer_json(response, 200, {{"ok", true}});
        };
        server.Post("/api/events", service(acknowledge, Body::Any));
        server.Post("/api/crash-reports", service(acknowledge, Body::Any));
        // Exactly three path segments after /updates. Until a manifest is posted, the answer is
        // 204 with no body.
        server.Get(R"(/updates/[^/]+/[^/]+/[^/]+)",
                   service(
                       [this](const httplib::Request&, httplib::Response& response) {
                           std::lock_guard lock(m_mutex);
                           if (m_update_manifest)
                               answer_json(response, 200, *m_update_manifest);
                           else
                               response.status = 204;
                       },
                       Body::Any));

        // Control routes are neither recorded nor given faults, so a test's setup never shows in
        // the log it reads back.
        server.Post("/_standin/faults",
                    control([this](const httplib::Request& request, httplib::Response& response) {
                        queue_fault(request, response);
                    }));
        server.Delete("/_standin/faults",
                      control([this](const httplib::Request&, httplib::Response& response) {
                          m_faults.clear();
                          // An empty match frees every held request, so a cleared test leaves no
                          // thread waiting.
                          m_held.release();
                          answer_json(response, 200, {{"ok", true}});
                      }));
        // {"match": text} releases only the held requests whose body holds the text.
        server.Post(
            "/_standin/release",
            control([this](const httplib::Request& request, httplib::Response& response) {
                // A body that does not parse, or is not an object, releases everything; only a
                // "match" that is present and not a string is refused.
                auto options = json::parse(request.body, nullptr, false);
                auto match = options.is_object() ? options.find("match") : options.end();
                if (options.is_object() && match != options.end() && !match->is_string())
                    return answer_json(response, 400, {{"detail", "standin_bad_release match"}});
                m_held.release(options.is_object() && match != options.end()
                                   ? match->get_ref<const std::string&>()
                                   : std::string());
                answer_json(response, 200, {{"ok", true}});
            }));
        server.Get("/_standin/log",
                   control([this](const httplib::Request&, httplib::Response& response) {
                       response.set_content(m_log.all(), json_type);
                   }));
        server.Post("/_standin/update",
                    control([this](const httplib::Request& request, httplib::Response& response) {
                        json manifest = json::parse(request.body, nullptr, false);
                        if (manifest.is_discarded())
                            return answer_json(response, 400, {{"detail", "invalid_body"}});
                        std::lock_guard lock(m_mutex);
                        m_update_manifest = manifest;
                        answer_json(response, 200, {{"ok", true}});
                    }));

        // Preflights are recorded but take no fault, so a queued fault is left for the real
        // request that follows.
        server.Options(".*", [this](const httplib::Request& request, httplib::Response& response) {
            m_log.record(request);
            allow_origin(request, response);
            response.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
            response.set_header("Access-Control-Allow-Headers", "Content-Type");
            response.status = 204;
        });
        auto not_found = [this](const httplib::Request& request, httplib::Response& response) {
            m_log.record(request);
            allow_origin(request, response);
            answer_json(response, 404, {{"detail", "not_found"}});
        };
        server.Get(".*", not_found);
        server.Post(".*", not_found);
        server.Put(".*", not_found);
        server.Patch(".*", not_found);
        server.Delete(".*", not_found);
    }

private:
    enum class Body { Json, Any };

    // Takes ordered_json, so bodies built here keep the member order they are written in.
    static void answer_json(httplib::Response& response, int status, const ordered_json& body) {
        response.status = status;
        response.set_content(body.dump(), json_type);
    }

    // Echoes the caller's Origin, or "*" when it sent none.
    static void allow_origin(const httplib::Request& request, httplib::Response& response) {
        std::string origin = request.get_header_value("Origin");
        response.set_header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
    }

    // A service endpoint: recorded, faults applied, then answered. Endpoints that read a JSON
    // request refuse a body that does not parse, as the real service does.
    httplib::Server::Handler service(httplib::Server::Handler answer, Body body) {
        // The order matters: record, find the fault, delay, hold, then a fault answer, the JSON
        // check, the real answer and finally a status override. A 2xx status with no detail or
        // broken body keeps the normal answer and only changes its code, e.g. "status=201" answers
        // as usual with 201.
        return [this, answer = std::move(answer), body](const httplib::Request& request,
                                                        httplib::Response& response) {
            m_log.record(request);
            allow_origin(request, response);
            std::string error;
            std::optional<Fault> fault = fault_for(request, error);
            // A bad fault text in the header or query is refused before any delay or hold.
            if (!error.empty())
                return answer_json(response, 400, {{"detail", "standin_bad_fault " + error}});
            if (fault && fault->delay_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
            if (fault && fault->hold)
                m_held.wait(request.body);
            if (fault && (fault->detail || fault->broken_body ||
                          (fault->status && (*fault->status < 200 || *fault->status > 299))))
                return answer_fault(*fault, response);
            // accept checks the body without building a value.
            if (body == Body::Json && !json::accept(request.body))
                return answer_json(response, 400, {{"detail", "invalid_body request is not JSON"}});
            answer(request, response);
            if (fault && fault->status)
                response.status = *fault->status;
        };
    }

    // Status defaults to 200 when the fault gives only a detail or a broken body, e.g. "detail=x"
    // answers 200 {"detail":"x"}. The broken body is cut-off JSON.
    static void answer_fault(const Fault& fault, httplib::Response& response) {
        response.status = fault.status.value_or(200);
        if (fault.broken_body)
            response.set_content(R"({"total_score": 8)", json_type);
        else if (fault.detail)
            response.set_content(ordered_json{{"detail", *fault.detail}}.dump(), json_type);
        else
            response.set_content(fmt::format("stand-in fault: status {}", response.status),
                                 "text/plain");
    }

    // The header wins over the query, which wins over a queued fault.
    std::optional<Fault> fault_for(const httplib::Request& request, std::string& error) {
        // A header or query fault never uses up a queued one, and an empty header counts as
        // absent.
        std::string text = request.get_header_value("X-Standin-Fault");
        if (text.empty())
            text = request.get_param_value("fault");
        if (text.empty())
            return m_faults.take(request.path, request.body);
        return parse_fault(text, error);
    }

    // Only CORS is added: no recording, no faults.
    httplib::Server::Handler control(httplib::Server::Handler handler) {
        return [handler = std::move(handler)](const httplib::Request& request,
                                              httplib::Response& response) {
            allow_origin(request, response);
            handler(request, response);
        };
    }

    void queue_fault(const httplib::Request& request, httplib::Response& response) {
        json body = json::parse(request.body, nullptr, false);
        // match may be absent, but when it is given it must be a string.
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string() ||
            !body.contains("fault") || !body["fault"].is_string() ||
            (body.contains("match") && !body["match"].is_string()))
            return answer_json(
                response, 400,
                {{"detail", "invalid_body expected {\"path\", \"fault\", \"count\", \"match\"}"}});
        std::optional<int> count;
        // An absent or null count queues the fault until the queue is cleared; 0, negatives and
        // non-integers are refused.
        if (body.contains("count") && !body["count"].is_null()) {
            if (!body["count"].is_number_integer() || body["count"].get<int>() < 1)
                return answer_json(response, 400, {{"detail", "invalid_body count must be >= 1"}});
            count = body["count"].get<int>();
        }
        std::string error;
        auto fault = parse_fault(body["fault"].get<std::string>(), error);
        if (!fault)
            return answer_json(response, 400, {{"detail", "standin_bad_fault " + error}});
        m_faults.push(body["path"].get<std::string>(), *fault, count,
                      body.value("match", std::string()));
        answer_json(response, 200, {{"ok", true}});
    }

    RequestLog m_log;
    FaultQueue m_faults;
    HoldGate m_held;
    // Guards only m_update_manifest; the log, the fault queue and the gate each lock themselves.
    std::mutex m_mutex;
    std::optional<json> m_update_manifest;
};

int usage() {
    std::cerr << "usage: brivel-standin [--port N] [--log FILE]\n";
    return 2;
}

}  // namespace

// Port 0, the default, lets the system pick a free port, which is printed below.
int main(int argc, char** argv) {
    int port = 0;
    std::string log_path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --port or --log given without a value falls to usage, as does any other argument.
        if (arg == "--port" && i + 1 < argc) {
            try {
                port = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                return usage();
            }
        } else if (arg == "--log" && i + 1 < argc) {
            log_path = argv[++i];
        } else {
            return usage();
        }
    }

    // Every thread inherits this mask, so that only the waiting thread below sees the signals.
    sigset_t stop_signals;
    // Blocked before the server or any thread exists, so that every thread created later inherits
    // the mask.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    StandIn stand_in(log_path);
    if (!stand_in.log_usable()) {
        std::cerr << "brivel-standin: cannot open the log " << log_path << '\n';
        return 1;
    }
    httplib::Server server;
    // Delayed answers hold a thread each; idle keep-alive connections must not delay a stop.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // One second, so that idle keep-alive connections do not hold threads for long once a stop
    // begins.
    server.set_keep_alive_timeout(1);
    // Without SO_REUSEPORT (the library's default sets it), so that a second stand-in on the same
    // port is refused instead of silently sharing its connections with the first.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    stand_in.install(server);

    // bind_to_any_port answers with the chosen port; a non-positive result, like the -1 set here,
    // means no socket.
    if (port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        std::cerr << "brivel-standin: cannot listen on 127.0.0.1\n";
        return 1;
    }

    // Left running when the process ends: it only waits for a signal.
    std::thread([&server, &stand_in, stop_signals] {
        int signal = 0;
        // A signal that arrives before listen_after_bind has started waits here until the server
        // runs, since stop() on a server not yet running would be lost. Held requests are freed
        // first, so that stop() is not kept waiting on their threads.
        sigwait(&stop_signals, &signal);
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stand_in.stop_holding();
        server.stop();
    }).detach();
    // The port is already bound when this is printed, and std::endl flushes, so a test reading
    // this line can connect at once.
    std::cout << "listening on http://127.0.0.1:" << port << std::endl;
    // Returns 0 once a signal has stopped the server cleanly.
    return server.listen_after_bind() ? 0 : 1;
}
