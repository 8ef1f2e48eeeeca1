#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <tuple>

#include "test_support.h"

namespace brivel {
namespace {

using nlohmann::json;
using testing::HasSubstr;

// One stand-in process with a log file of its own, and a client for it.
class StandInTest : public testing::Test {
protected:
    void SetUp() override {
        m_log = m_dir.file("standin.log");
        m_standin = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{STANDIN_BINARY, "--log", m_log}, m_dir);
        auto line = m_standin->first_line(std::chrono::seconds(5));
        ASSERT_TRUE(line.has_value()) << m_standin->errors();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*line, match,
                                     std::regex("listening on (http://127\\.0\\.0\\.1:([0-9]+))")))
            << *line;
        m_base = match[1];
        m_client = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(match[2]));
    }

    // Every call made through here is expected to answer 200 with a JSON body, which is returned
    // parsed; a body that is not JSON makes json::parse throw.
    json post_json(const std::string& path, const json& body, httplib::Headers headers = {}) {
        auto answer = m_client->Post(path.c_str(), headers, body.dump(), "application/json");
        EXPECT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 200) << answer->body;
        return json::parse(answer->body);
    }

    // Wraps the compiled rubric content in a frozen snapshot whose id and hash the scoring test
    // expects echoed back in each score.
    json snapshot_for(const json& compiled) {
        return {{"snapshot_id", "B00001-rubric-v1"},
                {"evaluation_id", "E00001"},
                {"batch_id", "B00001"},
                {"frozen_at", "2026-01-01T00:00:00.000Z"},
                {"hash", "sha256:0f"},
                {"content", compiled["final_rubric"]["content"]}};
    }

    json compile(const json& request) { return post_json("/rubric/compile", request); }

    // A null snapshot is enough for the fault and hold tests, which look only at statuses and
    // bodies, not at scores.
    static json score_request(const std::string& file) {
        return {{"resume_text", "t"}, {"resume_filename", file}, {"rubric_snapshot", nullptr}};
    }

    // A scoring call on a client of its own, which a hold keeps waiting: its HTTP status.
    std::future<int> held_call(const std::string& file) {
        std::string port = m_base.substr(m_base.rfind(':') + 1);
        // Request and port are captured by value since the task outlives this call; a separate
        // client keeps m_client free for the test thread while this call is held, and no answer at
        // all gives -1.
        return std::async(std::launch::async, [request = score_request(file), port] {
            httplib::Client client("127.0.0.1", std::stoi(port));
            auto answer = client.Post("/score", request.dump(), "application/json");
            return answer ? answer->status : -1;
        });
    }

    // Counts every /score entry whatever its outcome, so a faulted call counts as much as a held
    // one.
    long scores_logged() {
        json log = json::parse(m_client->Get("/_standin/log")->body);
        return std::count_if(log.begin(), log.end(),
                             [](const json& entry) { return entry["path"] == "/score"; });
    }

    // Polls every 10 ms for up to 60 seconds; the final assertion also fails when more calls than
    // expected were logged.
    void wait_until_logged(long count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (scores_logged() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(scores_logged(), count);
    }

    test::TempDir m_dir;
    std::string m_log;
    std::string m_base;
    std::unique_ptr<test::ChildProcess> m_standin;
    std::unique_ptr<httplib::Client> m_client;
};

// The empty red line is expected to be dropped by compiling, leaving one red line in the rubric.
const json compile_request = {{"evaluation_id", "E00001"},
                              {"jd_text", "高级后端工程师"},
                              {"hr_preferences", json::array()},
                              {"red_lines", {"不接受外包", ""}}};

TEST_F(StandInTest, CompilesTheSampleRubric) {
    json compiled = compile(compile_request);
    EXPECT_EQ(compiled["final_rubric"]["evaluation_id"], "E00001");
    json content = compiled["final_rubric"]["content"];
    EXPECT_EQ(content["red_lines"], json({"不接受外包"}));
    EXPECT_EQ(content["jd_context"], "高级后端工程师");
    ASSERT_EQ(content["dimensions"]["hard"].size(), 3u);
    ASSERT_EQ(content["dimensions"]["soft"].size(), 2u);
    EXPECT_EQ(content["dimensions"]["hard"][0],
              json({{"id", "hard.experience"},
                    {"name_internal", "岗位经验匹配"},
                    {"weight", 0.25},
                    {"description_internal", "候选人过往项目与岗位 JD 的贴合度、年限与深度"}}));
    EXPECT_EQ(compiled["classification"],
              json({{"role", "engineering"}, {"seniority", "senior"}, {"source", "mock"}}));

    // 700 copies of a character taking 3 bytes in UTF-8 make 2100 bytes; the expected context is
    // the first 1800 bytes, that is 600 characters.
    std::string long_jd;
    for (int i = 0; i < 700; ++i)
        long_jd += "岗";
    // Without evaluation_id the rubric id falls back to E00000.
    json without_id = compile({{"jd_text", long_jd}, {"red_lines", json::array()}});
    EXPECT_EQ(without_id["final_rubric"]["evaluation_id"], "E00000");
    EXPECT_EQ(without_id["final_rubric"]["content"]["jd_context"], long_jd.substr(0, 600 * 3));
}

TEST_F(StandInTest, ScoresDeterministicallyAsThePreviewDoes) {
    json snapshot = snapshot_for(compile(compile_request));
    // Expected figures worked out with the browser's own arithmetic (node: Math.sin, Math.round).
    struct Case {
        const char* file;
        std::vector<int> scores;
        int hard, soft, total;
        bool red_line;
    };
    // In the second case the red line fires and the total drops to 0 though the hard and soft
    // totals stay 45 and 36; the third name carries a 4-byte UTF-8 character.
    const Case cases[] = {
        {"张伟_iOS开发_5年.pdf", {69, 93, 75, 77, 83}, 47, 32, 79, false},
        {"刘洋_Android_7年.pdf", {92, 65, 63, 86, 93}, 45, 36, 0, true},
        {"a😀b.pdf", {61, 89, 76, 61, 95}, 44, 31, 76, false},
    };
    for (const auto& c : cases) {
        json request = {
            {"resume_text", "text"}, {"resume_filename", c.file}, {"rubric_snapshot", snapshot}};
        json scored = post_json("/score", request);
        // The same request posted twice must get the same answer, which is what makes fixed
        // expected scores possible.
        EXPECT_EQ(post_json("/score", request), scored) << c.file;
        std::vector<int> scores;
        for (const auto& dimension : scored["dimensions"])
            scores.push_back(dimension["score"].get<int>());
        EXPECT_EQ(scores, c.scores) << c.file;
        EXPECT_EQ(scored["hard_total"], c.hard) << c.file;
        EXPECT_EQ(scored["soft_total"], c.soft) << c.file;
        EXPECT_EQ(scored["total_score"], c.total) << c.file;
        EXPECT_EQ(scored["red_line_triggered"], c.red_line) << c.file;
        EXPECT_EQ(scored["red_line_reason"],
                  c.red_line ? json("（mock）示例红线：岗位年限不足") : json(nullptr));
        EXPECT_EQ(scored["rubric_snapshot_id"], "B00001-rubric-v1");
        EXPECT_EQ(scored["rubric_snapshot_hash"], "sha256:0f");
        EXPECT_EQ(scored["dimensions"][4]["reason"], "沟通表达清晰，简历结构化程度高。");
    }
}

TEST_F(StandInTest, RecordsEveryRequest) {
    post_json("/api/events?x=1", json::array({{{"event", "app_launch"}}}),
              {{"Origin", "brivel://localhost"}});
    // A body that is not JSON is logged as a plain string, as checked below.
    m_client->Post("/api/crash-reports", "not json", "text/plain");
    m_client->Post("/api/crash-reports", R"({"source":"native","app_version":"0.1.2"})",
                   "application/json");
    // The log file holds one JSON object per line, in the order the requests arrived.
    auto lines = [&] {
        std::vector<json> entries;
        std::istringstream text(test::read_file(m_log));
        for (std::string line; std::getline(text, line);)
            entries.push_back(json::parse(line));
        return entries;
    }();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["method"], "POST");
    EXPECT_EQ(lines[0]["path"], "/api/events");
    // The query is logged as an object and header names in lower case, though Origin was sent
    // capitalised.
    EXPECT_EQ(lines[0]["query"], json({{"x", "1"}}));
    EXPECT_EQ(lines[0]["headers"]["origin"], "brivel://localhost");
    EXPECT_EQ(lines[0]["body"], json::array({{{"event", "app_launch"}}}));
    EXPECT_TRUE(lines[0]["time"].is_string());
    EXPECT_EQ(lines[1]["body"], "not json");
    // Bodies keep the member order they were sent in.
    EXPECT_THAT(test::read_file(m_log),
                HasSubstr(R"("body":{"source":"native","app_version":"0.1.2"})"));
    auto recorded = m_client->Get("/_standin/log");
    ASSERT_TRUE(recorded);
    // The log endpoint returns the same entries as the file; its own request is not among them.
    EXPECT_EQ(json::parse(recorded->body), json(lines));
}

TEST_F(StandInTest, FaultsOnRequest) {
    json request = {
        {"resume_text", "t"}, {"resume_filename", "a.pdf"}, {"rubric_snapshot", nullptr}};
    auto score_with = [&](const std::string& fault) {
        return m_client->Post("/score", {{"X-Standin-Fault", fault}}, request.dump(),
                              "application/json");
    };
    auto unavailable = score_with("status=503");
    EXPECT_EQ(unavailable->status, 503);
    // Parsing without exceptions: a status fault alone gives a body that is either not JSON or has
    // no detail member.
    EXPECT_FALSE(json::parse(unavailable->body, nullptr, false).contains("detail"));
    auto detailed = score_with("status=422;detail=llm_unavailable upstream");
    EXPECT_EQ(detailed->status, 422);
    EXPECT_EQ(json::parse(detailed->body), json({{"detail", "llm_unavailable upstream"}}));
    auto broken = score_with("body=broken");
    EXPECT_EQ(broken->status, 200);
    EXPECT_FALSE(json::accept(broken->body));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(score_with("delay=300")->status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    // A fault text that cannot be read is refused with 400; the query form below carries
    // status=500 URL-encoded.
    EXPECT_EQ(score_with("nonsense")->status, 400);
    EXPECT_EQ(
        m_client->Post("/score?fault=status%3D500", request.dump(), "application/json")->status,
        500);

    // Queued by the control endpoint, for tests that cannot set headers.
    post_json("/_standin/faults", {{"path", "/score"}, {"fault", "status=502"}, {"count", 2}});
    auto plain = [&] {
        return m_client->Post("/score", request.dump(), "application/json")->status;
    };
    // count 2 fails exactly the next two calls and lets the third through.
    EXPECT_EQ(plain(), 502);
    EXPECT_EQ(plain(), 502);
    EXPECT_EQ(plain(), 200);
    // Without count the fault keeps applying, here to two calls, until the DELETE clears the
    // queue.
    post_json("/_standin/faults", {{"path", "/score"}, {"fault", "status=500"}});
    EXPECT_EQ(plain(), 500);
    EXPECT_EQ(plain(), 500);
    EXPECT_EQ(m_client->Delete("/_standin/faults")->status, 200);
    EXPECT_EQ(plain(), 200);

    // A fault aimed at one resume lets the others by, in whatever order they arrive.
    post_json("/_standin/faults",
              {{"path", "/score"}, {"fault", "status=503"}, {"count", 1}, {"match", "张伟.pdf"}});
    post_json("/_standin/faults", {{"path", "/score"}, {"fault", "body=broken"}, {"count", 1}});
    auto scoring = [&](const std::string& name) {
        json named = request;
        named["resume_filename"] = name;
        return m_client->Post("/score", named.dump(), "application/json")->status;
    };
    auto broken_for = [&](const std::string& name) {
        json named = request;
        named["resume_filename"] = name;
        return !json::accept(m_client->Post("/score", named.dump(), "application/json")->body);
    };
    // Trace of the two queued faults: the first name is passed over by the matching fault and
    // takes the unmatched broken one; the second finds that one used up and gets 200; the matched
    // name gets 503 once, then 200.
    EXPECT_TRUE(broken_for("王芳.pdf"));
    EXPECT_EQ(scoring("刘洋.pdf"), 200);
    EXPECT_EQ(scoring("张伟.pdf"), 503);
    EXPECT_EQ(scoring("张伟.pdf"), 200);
    auto bad_match =
        m_client->Post("/_standin/faults", R"({"path":"/score","fault":"status=503","match":7})",
                       "application/json");
    // A match that is not a string is refused with 400.
    EXPECT_EQ(bad_match->status, 400);
}

// A held call stays under way, whatever else is answered meanwhile, until the test releases it;
// a stop releases what is still held.
TEST_F(StandInTest, HoldsACallUntilReleased) {
    post_json("/_standin/faults", {{"path", "/score"}, {"fault", "hold"}, {"count", 2}});
    auto first = held_call("a.pdf");
    wait_until_logged(1);
    // A call with its own fault header is answered at once while the first call stays held.
    EXPECT_EQ(m_client
                  ->Post("/score", {{"X-Standin-Fault", "status=503"}},
                         score_request("a.pdf").dump(), "application/json")
                  ->status,
              503);
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // An empty object names no text, so the release is not limited by any match.
    post_json("/_standin/release", json::object());
    EXPECT_EQ(first.get(), 200);

    auto second = held_call("a.pdf");
    // Three /score entries by now: the first held call, the call with the 503 header, and this
    // one.
    wait_until_logged(3);
    ::kill(m_standin->pid(), SIGTERM);
    auto status = m_standin->wait_for_exit(std::chrono::seconds(30));
    if (!status)
        ::kill(m_standin->pid(), SIGKILL);  // so that the held call ends with the test
    ASSERT_TRUE(status.has_value()) << "a held call kept the stand-in from stopping";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(second.get(), 200);
}

// A release that names a text lets go only the held calls whose body holds it.
TEST_F(StandInTest, ReleasesTheHeldCallsItNames) {
    post_json("/_standin/faults", {{"path", "/score"}, {"fault", "hold"}, {"count", 3}});
    // Each filename travels in the request body, which is what a release match is looked for in.
    auto old_call = held_call("old-1.pdf");
    auto new_call = held_call("new-1.pdf");
    auto other_old = held_call("old-2.pdf");
    wait_until_logged(3);

    // old- occurs in two of the three bodies, so those two are answered and the new one stays
    // held.
    post_json("/_standin/release", {{"match", "old-"}});
    EXPECT_EQ(old_call.get(), 200);
    EXPECT_EQ(other_old.get(), 200);
    EXPECT_EQ(new_call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // As with faults, a match that is not a string is refused with 400.
    EXPECT_EQ(m_client->Post("/_standin/release", R"({"match":3})", "application/json")->status,
              400);
    // Releasing the rest lets new_call end; a std::async future otherwise waits in its destructor
    // at the end of the test.
    post_json("/_standin/release", json::object());
    EXPECT_EQ(new_call.get(), 200);
}

TEST_F(StandInTest, PreflightsAndUpdates) {
    // The allowed origin must equal the Origin sent, and Content-Type is the only allowed request
    // header.
    auto preflight = m_client->Options("/api/events", {{"Origin", "brivel://localhost"},
                                                       {"Access-Control-Request-Method", "POST"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "brivel://localhost");
    EXPECT_THAT(preflight->get_header_value("Access-Control-Allow-Methods"), HasSubstr("POST"));
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "Content-Type");

    auto update = m_client->Get("/updates/linux/x86_64/0.1.2", {{"Origin", "brivel://localhost"}});
    // Before any manifest is set, the update check answers 204, still with the CORS header.
    EXPECT_EQ(update->status, 204);
    EXPECT_EQ(update->get_header_value("Access-Control-Allow-Origin"), "brivel://localhost");
    json manifest = {{"version", "0.2.0"}, {"notes", "n"}};
    // A posted manifest is served unchanged to later update checks.
    post_json("/_standin/update", manifest);
    update = m_client->Get("/updates/linux/x86_64/0.1.2");
    EXPECT_EQ(update->status, 200);
    EXPECT_EQ(json::parse(update->body), manifest);
}

TEST_F(StandInTest, StopsCleanlyOnSigtermAndSigint) {
    ::kill(m_standin->pid(), SIGTERM);
    auto status = m_standin->wait_for_exit(std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    test::ChildProcess second({STANDIN_BINARY}, m_dir);
    // Waiting for the first line makes SIGINT arrive once the second instance is listening, not
    // during its start-up.
    ASSERT_TRUE(second.first_line(std::chrono::seconds(5)).has_value());
    ::kill(second.pid(), SIGINT);
    status = second.wait_for_exit(std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Runs that score talk to the one stand-in on the service base: a second one on its port must be
// refused, not handed part of the connections.
TEST_F(StandInTest, RefusesAPortThatIsTaken) {
    std::string port = m_base.substr(m_base.rfind(':') + 1);
    test::ChildProcess second({STANDIN_BINARY, "--port", port, "--log", m_dir.file("second.log")},
                              m_dir);
    // The second instance is expected to fail by itself, so it is only waited for, never
    // signalled.
    auto status = second.wait_for_exit(std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_THAT(second.errors(), HasSubstr("cannot listen"));
}

// The invoker runs the service commands against the stand-in as the web view would.
TEST_F(StandInTest, TheInvokerScoresAResume) {
    auto invoke = [&](const std::string& command, const json& arguments) {
        test::ChildProcess child({INVOKE_BINARY, "--api-base", m_base, command, arguments.dump()},
                                 m_dir);
        auto status = child.wait_for_exit(std::chrono::seconds(20));
        EXPECT_TRUE(status && WIFEXITED(*status));
        return std::make_tuple(WEXITSTATUS(status.value_or(0)), child.output(), child.errors());
    };
    auto [compiled_status, compiled, compile_errors] =
        invoke("compile_rubric", {{"request", compile_request}});
    ASSERT_EQ(compiled_status, 0) << compile_errors;
    json request = {{"resume_text", "text"},
                    {"resume_filename", "张伟_iOS开发_5年.pdf"},
                    {"rubric_snapshot", snapshot_for(json::parse(compiled))}};
    auto [status, output, errors] = invoke("score_resume", {{"request", request}});
    ASSERT_EQ(status, 0) << errors;
    // The result must be written as a single line.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
    json result = json::parse(output);
    EXPECT_EQ(result["red_line_reason"], nullptr);
    // The record as written: its members in declaration order, the totals in floating-point form.
    const auto as_written = nlohmann::ordered_json::parse(output);
    std::vector<std::string> names;
    for (const auto& member : as_written.items())
        names.push_back(member.key());
    EXPECT_THAT(names, testing::ElementsAre("total_score", "hard_total", "soft_total", "dimensions",
                                            "summary", "pros", "cons", "red_line_triggered",
                                            "red_line_reason", "rubric_snapshot_id",
                                            "rubric_snapshot_hash"));
    // Same resume as the first scoring case, so the totals are 79, 47 and 32, written with a
    // decimal part.
    EXPECT_THAT(output,
                testing::StartsWith(
                    R"({"total_score":79.0,"hard_total":47.0,"soft_total":32.0,"dimensions":[)"));

    post_json("/_standin/faults", {{"path", "/score"},
                                   {"fault", "status=422;detail=llm_unavailable upstream"},
                                   {"count", 1}});
    auto [failed_status, failed_output, failure] = invoke("score_resume", {{"request", request}});
    EXPECT_EQ(failed_status, 1);
    // A 422 with a detail gives exit code 1 and the detail after api_error: on standard error.
    EXPECT_EQ(failure, "api_error:llm_unavailable upstream\n");
}

TEST(Invoker, CaFileReplacesTheBuiltInRoots) {
    test::TempDir dir;
    auto certificates = test::make_test_certificates(dir);
    // A TLS server signed by the test authority, answering every request with the same compile
    // result.
    auto server = test::TestServer::https(
        certificates, [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"final_rubric":{"content":{}},"classification":null})",
                                 "application/json");
        });
    const std::string arguments = json{{"request", compile_request}}.dump();
    // The test authority is in the machine's own trust store, as OpenSSL and libcurl find it:
    // without --ca-file it is still refused, since only the built-in public roots count.
    ::setenv("SSL_CERT_FILE", certificates.ca_pem.c_str(), 1);
    ::setenv("SSL_CERT_DIR", dir.path().c_str(), 1);
    ::setenv("CURL_CA_BUNDLE", certificates.ca_pem.c_str(), 1);
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string output_start;
    };
    // Exit code 0 prints the server's body; 1 is a network error; 2 is a --ca-file that cannot be
    // read.
    const Case cases[] = {
        {{"--ca-file", certificates.ca_pem},
         0,
         R"({"final_rubric":{"content":{}},"classification":null})"},
        {{}, 1, "net_error:"},
        {{"--ca-file", dir.file("missing.pem")}, 2, "brivel-invoke: cannot read"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {INVOKE_BINARY, "--api-base", server->base() + "/"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"compile_rubric", arguments});
        test::ChildProcess child(argv, dir);
        auto status = child.wait_for_exit(std::chrono::seconds(20));
        ASSERT_TRUE(status && WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.status);
        // Success is checked on standard output, failures on standard error.
        EXPECT_THAT(c.status == 0 ? child.output() : child.errors(),
                    testing::StartsWith(c.output_start));
    }
}

}  // namespace
}  // namespace brivel
