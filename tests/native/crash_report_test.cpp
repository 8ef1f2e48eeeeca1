/*
 * Tests that a crash in the helper program (a panic or an uncaught exception) sends exactly one
 * JSON crash report and then hands on to the previous handler, and that the report_crash command
 * forwards a payload. run_helper starts the helper with a scenario and a service base, waits up to
 * 20 s, and gathers the exit status, elapsed time and both output streams. The reports are checked
 * member by member against wire_order. The ReportCrashCommand fixture dispatches the command and
 * waits on a promise for its answer, and serve must run before call because it sets the context's
 * api_base.
 */
#include "crash_report.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <future>

#include "command_table.h"
#include "test_support.h"

namespace brivel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::HasSubstr;

// The member order a report must have on the wire; member_names reads it from the body, since a
// plain json would sort the keys.
const std::vector<std::string> wire_order = {
    "source", "app_version", "os_info", "error_type", "error_message", "stack_trace", "metadata"};

// ordered_json keeps members in the order they appear in the body; a body that is not JSON throws.
std::vector<std::string> member_names(const std::string& body) {
    std::vector<std::string> names;
    ordered_json report = ordered_json::parse(body);
    for (const auto& member : report.items())
        names.push_back(member.key());
    return names;
}

struct Crash {
    std::optional<int> status;
    std::chrono::steady_clock::duration took;
    std::string output;
    std::string errors;
};

// status stays empty when the helper has not ended within 20 s; took spans start to exit and is
// checked by the time-limit test.
Crash run_helper(const std::string& scenario, const std::string& api_base) {
    test::TempDir dir;
    auto started = std::chrono::steady_clock::now();
    test::ChildProcess child({CRASH_REPORT_HELPER, scenario, api_base}, dir);
    auto status = child.wait_for_exit(std::chrono::seconds(20));
    return {status, std::chrono::steady_clock::now() - started, child.output(), child.errors()};
}

// The previous handler of the helper ends the process with status 3 after saying so.
void expect_previous_handler_ran(const Crash& crash) {
    ASSERT_TRUE(crash.status.has_value()) << "the process did not end";
    // WIFEXITED rules out an end by signal; the helper's error output is printed if it fails.
    ASSERT_TRUE(WIFEXITED(*crash.status)) << crash.errors;
    EXPECT_EQ(WEXITSTATUS(*crash.status), 3);
    EXPECT_THAT(crash.errors, HasSubstr("previous handler ran"));
}

std::unique_ptr<test::TestServer> acknowledging_server() {
    // Answers every request with a small JSON body, whatever the path.
    return test::TestServer::http([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"ok":true})", "application/json");
    });
}

TEST(PanicHook, APanicIsReportedOnceThenHandedOn) {
    auto server = acknowledging_server();
    Crash crash = run_helper("panic", server->base());
    expect_previous_handler_ran(crash);
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/crash-reports");
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(member_names(requests[0].body), wire_order);
    // The first line the helper prints is its panic location, which the report must carry as
    // stack_trace.
    std::string location = crash.output.substr(0, crash.output.find('\n'));
    // Compared as dumped text, so member order and the null metadata are checked byte for byte.
    EXPECT_EQ(requests[0].body, ordered_json({{"source", "native"},
                                              {"app_version", "0.1.2"},
                                              {"os_info", "linux"},
                                              {"error_type", "panic"},
                                              {"error_message", "value 42 out of range [0, 10]"},
                                              {"stack_trace", location},
                                              {"metadata", nullptr}})
                                    .dump());
    EXPECT_THAT(location, testing::MatchesRegex(".*crash_report_helper\\.cpp:[0-9]+:[0-9]+"));
}

TEST(PanicHook, AnUncaughtExceptionIsReportedWithItsText) {
    auto server = acknowledging_server();
    struct Case {
        const char* scenario;
        const char* message;
    };
    for (const Case& c :
         {Case{"exception", "scan failed: disk gone"}, Case{"not_a_text", "unknown panic"}}) {
        expect_previous_handler_ran(run_helper(c.scenario, server->base()));
        auto requests = server->requests();
        ASSERT_FALSE(requests.empty());
        json report = json::parse(requests.back().body);
        EXPECT_EQ(member_names(requests.back().body), wire_order);
        EXPECT_EQ(report["error_message"], c.message);
        EXPECT_EQ(report["error_type"], "panic");
        EXPECT_EQ(report["stack_trace"], nullptr);  // an exception carries no location
    }
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST(PanicHook, ASecondFailureDuringTheReportMakesNoSecondReport) {
    test::TempDir marks;
    const std::string arrived = marks.file("arrived");
    auto server =
        test::TestServer::http([&](const httplib::Request&, httplib::Response& response) {
            // Marks that the report arrived, then holds the answer for 2 s so that a second
            // failure can happen while the report is still in flight.
            std::ofstream{arrived};
            std::this_thread::sleep_for(std::chrono::seconds(2));
            response.status = 200;
        });
    ::setenv("CRASH_REPORT_ARRIVED", arrived.c_str(), 1);
    Crash crash = run_helper("second_failure", server->base());
    ::unsetenv("CRASH_REPORT_ARRIVED");
    expect_previous_handler_ran(crash);
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST(PanicHook, TheProcessEndsWithinTheTimeLimitWhateverTheService) {
    test::SilentPort hanging;
    struct Case {
        const char* what;
        std::string base;
    };
    // Four services that never acknowledge; with each of them the process must still end within 8
    // s, well under run_helper's 20 s wait.
    for (const Case& c :
         {Case{"unreachable", fmt::format("http://127.0.0.1:{}", test::closed_port())},
          Case{"never answers", hanging.base()},
          Case{"name look-ups get no answer", "http://unanswered.invalid"},
          Case{"https without a trusted root", "https://127.0.0.1:9"}}) {
        Crash crash = run_helper("panic", c.base);
        expect_previous_handler_ran(crash);
        EXPECT_LT(crash.took, std::chrono::seconds(8)) << c.what;
    }
}

class ReportCrashCommand : public testing::Test {
protected:
    // dispatch_command returns at once, and the responder fulfils the promise later; with no
    // answer within 20 s the call returns a test error instead.
    Result<json> call(json arguments) {
        std::promise<Result<json>> promise;
        auto answer = promise.get_future();
        shell::CommandCall call{
            "report_crash", std::move(arguments),
            shell::Responder([&](Result<json> result) { promise.set_value(std::move(result)); })};
        EXPECT_TRUE(dispatch_command(call, m_context));
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return Error{"test: no answer within 20 s"};
        return answer.get();
    }

    void serve(int status) {
        // Every request gets the given status and an HTML body, so the command's answer cannot
        // depend on the response.
        m_server = test::TestServer::http([status](const httplib::Request&, httplib::Response& r) {
            r.status = status;
            r.set_content("<html>no</html>", "text/html");
        });
        m_context.service.api_base = m_server->base();
    }

    std::unique_ptr<test::TestServer> m_server;
    CommandContext m_context;
};

TEST_F(ReportCrashCommand, SendsAllSevenMembersAndAnswersNull) {
    serve(200);
    // The undeclared member is dropped and the missing ones are sent as null, giving all seven in
    // wire order.
    auto answer = call({{"payload", {{"source", "web"}, {"not_declared", 1}}}});
    ASSERT_TRUE(answer.is_ok()) << answer.error();
    EXPECT_EQ(answer.value(), nullptr);
    auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/crash-reports");
    EXPECT_EQ(
        requests[0].body,
        R"({"source":"web","app_version":null,"os_info":null,"error_type":null,"error_message":null,"stack_trace":null,"metadata":null})");
}

// Both a 500 and a closed port still yield a null answer.
TEST_F(ReportCrashCommand, AnswersNullWhateverTheService) {
    serve(500);
    EXPECT_EQ(call({{"payload", {{"source", "web"}}}}).value(), nullptr);
    m_context.service.api_base = fmt::format("http://127.0.0.1:{}", test::closed_port());
    EXPECT_EQ(call({{"payload", {{"source", "web"}}}}).value(), nullptr);
}

// Each payload is refused before anything is sent, so the server sees no request.
TEST_F(ReportCrashCommand, RefusedPayloadsSendNothing) {
    serve(200);
    EXPECT_EQ(call(json::object()).error(),
              "invalid args `payload` for command `report_crash`: command report_crash missing "
              "required key payload");
    EXPECT_EQ(call({{"payload", {{"error_message", "m"}}}}).error(),
              "invalid args `payload` for command `report_crash`: missing field `source` of "
              "struct CrashReportPayload");
    EXPECT_THAT(call({{"payload", "text"}}).error(),
                HasSubstr("expected struct CrashReportPayload"));
    // The error names os_info, the field holding false.
    EXPECT_THAT(
        call({{"payload", {{"source", "web"}, {"metadata", 1}, {"os_info", false}}}}).error(),
        HasSubstr("in field `os_info`"));
    EXPECT_TRUE(m_server->requests().empty());
}

}  // namespace
}  // namespace brivel
