/*
 * Tests the HTTPS service client and the score_resume and compile_rubric commands end to end. A
 * fixture starts a local HTTPS test server whose certificate a test authority signed, points the
 * command context's service endpoint at it, and dispatches commands through dispatch_command,
 * collecting each answer through a promise that the responder fills. Stand-alone cases check
 * error_from_response, decode_body_text, the late loading of libcurl and the built-in root bundle.
 * Each case varies the status, body, content type, connection behaviour or endpoint, and compares
 * either the answer's JSON dump or the prefix of the error text (api_error, http_error,
 * parse_error, net_error, serialize_error).
 */
#include "service_client.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string_view>

#include "command_table.h"
#include "test_support.h"

// The bundle built into the program (root_certificates.cpp).
extern const unsigned char brivel_root_certificates_pem[];
// The bundle is raw bytes with an explicit size; certificate_bodies reads it through a string_view
// of exactly that size, so it need not end in a zero byte.
extern const std::size_t brivel_root_certificates_pem_size;

namespace brivel {
namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

// Whether this process has loaded a library whose file name begins with `name`.
bool library_loaded(std::string_view name) {
    // File-backed lines of /proc/self/maps end in the mapped file's path, so the text after the
    // last slash is the file name; "…/libcurl.so.4" matches "libcurl.so". Lines without a slash
    // are skipped.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos &&
            std::string_view(line).substr(slash + 1).starts_with(name))
            return true;
    }
    // Also reached when the maps file cannot be opened, because the first getline fails at once.
    return false;
}

// libcurl is not linked into the program: the first HTTPS client loads it. (The file's first
// case, so that it runs in a fresh process also when the cases run together.)
TEST(HttpsLibrary, IsLoadedByTheFirstClientAndNotBefore) {
    // Must hold before any HttpsClient is built in this process: once loaded, the library stays
    // mapped, so any later case would find it already present.
    EXPECT_FALSE(library_loaded("libcurl.so"));
    // Building the client needs no connection, so it succeeds for loopback port 9; the post then
    // fails with libcurl's own connect message, which shows the request really went through
    // libcurl.
    auto client = HttpsClient::build(ServiceEndpoint{"https://127.0.0.1:9", nullptr}, std::nullopt);
    ASSERT_TRUE(client.is_ok()) << client.error();
    EXPECT_TRUE(library_loaded("libcurl.so"));
    auto answer = client.value().post_json("/x", "{}");
    ASSERT_TRUE(answer.is_error());
    EXPECT_THAT(answer.error(), HasSubstr("Couldn't connect to server"));
}

// From the rows: only a JSON document whose object has a non-empty string "detail" gives
// "api_error:" plus that string verbatim, with inner spaces and escapes kept and a last duplicate
// key winning. Every other shape, including empty detail, non-JSON, trailing text and the
// 204-level nested array, falls back to "http_error:" plus the status.
TEST(ErrorFromResponse, Table) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {404, R"({"detail":"not found"})", "api_error:not found"},
        {400, R"({"detail":"invalid_body: field resume_text missing"})",
         "api_error:invalid_body: field resume_text missing"},
        {422, " \n{\"detail\":\"  llm_unavailable \\u4e0a\\u6e38\\n \"}\t",
         "api_error:  llm_unavailable 上游\n "},
        {422, R"({"detail":"a","detail":"b"})", "api_error:b"},
        {400, R"({"detail":""})", "http_error:400"},
        {422, R"({"detail":[{"loc":["body"],"msg":"field required"}]})", "http_error:422"},
        {400, R"({"detail":5})", "http_error:400"},
        {400, R"({"detail":true})", "http_error:400"},
        {400, R"({"detail":null})", "http_error:400"},
        {400, R"({"detail":{"code":"x"}})", "http_error:400"},
        {400, R"({"message":"no detail"})", "http_error:400"},
        {400, R"(["detail"])", "http_error:400"},
        {400, R"("detail")", "http_error:400"},
        {400, "5", "http_error:400"},
        {400, "true", "http_error:400"},
        {400, "null", "http_error:400"},
        {500, "<html><body>Internal Server Error</body></html>", "http_error:500"},
        {502, "Bad Gateway", "http_error:502"},
        {400, R"({"detail":"x"} trailing)", "http_error:400"},
        {503, "", "http_error:503"},
        {301, "", "http_error:301"},
        {400, "[[[[" + std::string(200, '[') + "\"deep\"" + std::string(204, ']'),
         "http_error:400"},
    };
    // Only the first 60 bytes of the body are printed, so a failing row can be named without
    // dumping the long nesting row.
    for (const auto& c : cases)
        EXPECT_EQ(error_from_response(c.status, c.body), c.expected) << c.body.substr(0, 60);
}

// The charset parameter is matched without regard to case or quotes. Without a charset, each
// invalid UTF-8 sequence becomes one U+FFFD: the lone FF gives one, and the cut-off two bytes E4
// B8 give another. An unknown charset is read as UTF-8, and a leading UTF-8 byte order mark is
// dropped.
TEST(DecodeBodyText, FollowsTheCharsetOfTheContentType) {
    const std::string gbk = "\xB7\xFE\xCE\xF1\xB2\xBB\xBF\xC9\xD3\xC3";  // 服务不可用
    EXPECT_EQ(decode_body_text(gbk, "application/json; charset=GBK"), "服务不可用");
    EXPECT_EQ(decode_body_text(gbk, "text/plain;charset=\"gbk\""), "服务不可用");
    EXPECT_EQ(decode_body_text("caf\xE9", "text/plain; charset=iso-8859-1"), "café");
    // The literals are split because a hex escape takes every following hex digit: written as one
    // literal, "\xFFb" would be a single escape and swallow the letter b.
    EXPECT_EQ(decode_body_text("a\xFF"
                               "b\xE4\xB8",
                               "application/json"),
              "a\uFFFD"
              "b\uFFFD");
    EXPECT_EQ(decode_body_text("\xE4\xB8\x8A", "text/plain; charset=no-such-charset"), "上");
    EXPECT_EQ(decode_body_text("\xEF\xBB\xBF{}", ""), "{}");
}

// A test certificate authority, an HTTPS server whose certificate it signed, and an endpoint
// that trusts that authority only.
class ServiceClientTest : public testing::Test {
protected:
    // The test authority and server certificates are written under m_dir; m_roots holds only that
    // authority, so every endpoint built from it trusts nothing else. A failed ASSERT here stops
    // the test before its body runs.
    void SetUp() override {
        m_certificates = test::make_test_certificates(m_dir);
        auto roots = shell::load_trust_store(m_certificates.ca_pem);
        ASSERT_TRUE(roots.is_ok()) << roots.error();
        m_roots = roots.value();
    }

    // Replaces any earlier server; the endpoint must be rebuilt because each server has its own
    // base address.
    void serve(test::TestServer::Handler handler) {
        m_server = test::TestServer::https(m_certificates, std::move(handler));
        m_context.service = ServiceEndpoint{m_server->base(), m_roots};
    }

    // Answers every request with the given status, content type and body.
    void serve_answer(int status, std::string content_type, std::string body) {
        // Captures by copy, since the handler outlives this call and runs on the server's threads.
        serve([=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, content_type.c_str());
        });
    }

    // Returns at once with a future of the answer. The promise is held by a shared_ptr because the
    // responder is copied into the call and may run on another thread after this frame is gone;
    // set_value may be called only once per promise.
    std::future<Result<shell::Answer>> start(std::string name, json arguments) {
        auto promise = std::make_shared<std::promise<Result<shell::Answer>>>();
        auto answer = promise->get_future();
        shell::CommandCall call{std::move(name), std::move(arguments),
                                shell::Responder([promise](Result<shell::Answer> result) {
                                    promise->set_value(std::move(result));
                                })};
        EXPECT_TRUE(dispatch_command(call, m_context));
        return answer;
    }

    // Turns a call that never answers into an error after 20 s instead of a hung test; the promise
    // stays alive through the responder's shared_ptr even if the future is dropped.
    Result<shell::Answer> call(std::string name, json arguments) {
        auto answer = start(std::move(name), std::move(arguments));
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return Error{"test: no answer within 20 s"};
        return answer.get();
    }

    // Members are destroyed in reverse order, so the server stops before the certificates and the
    // temporary directory that hold its files are removed.
    test::TempDir m_dir;
    test::TestCertificates m_certificates;
    std::shared_ptr<const shell::TrustStore> m_roots;
    std::unique_ptr<test::TestServer> m_server;
    CommandContext m_context;
};

// rubric_snapshot is parsed into an nlohmann::json object, which keeps keys sorted;
// RequestBodiesAsSent shows it sent in that sorted order.
const json score_request = {
    {"resume_text", "简历\n\"text\""},
    {"resume_filename", "张伟_iOS开发_5年.pdf"},
    {"rubric_snapshot", json::parse(R"({"snapshot_id":"B00001-rubric-v1","evaluation_id":"E00001",
        "batch_id":"B00001","frozen_at":"2026-01-01T00:00:00.000Z","hash":"sha256:ab",
        "content":{"dimensions":{"soft":[],"hard":[{"weight":0.5,"id":"hard.x"}]}}})")},
};

const json compile_request = {
    {"evaluation_id", "E00001"},
    {"jd_text", "后端"},
    {"hr_preferences", {{{"weight", 7}, {"text", "Go"}}}},
    {"red_lines", {"无"}},
};

// The service's answer in its own key order; score_answer is what the command returns from it.
// Whole numbers of record members come back as 85.0, while the generic dimension values keep 85.
const std::string score_body =
    R"({"total_score":85,"hard_total":50,"soft_total":35,"dimensions":[{"weight":0.5,"id":"hard.x","score":85,"name_internal":"x","reason":"r"}],"summary":"ok","pros":["a"],"cons":["b"],"red_line_triggered":false,"red_line_reason":null,"rubric_snapshot_id":"B00001-rubric-v1","rubric_snapshot_hash":"sha256:ab"})";
// The record's members in declaration order; the generic value inside it sorted by name.
const std::string score_answer =
    R"({"total_score":85.0,"hard_total":50.0,"soft_total":35.0,"dimensions":[{"id":"hard.x","name_internal":"x","reason":"r","score":85,"weight":0.5}],"summary":"ok","pros":["a"],"cons":["b"],"red_line_triggered":false,"red_line_reason":null,"rubric_snapshot_id":"B00001-rubric-v1","rubric_snapshot_hash":"sha256:ab"})";

// From the rows: any 2xx status is accepted, as are surrounding white space, the positional array
// form, a missing red_line_reason and unknown keys, which are dropped. An empty body, trailing
// data, a byte order mark or a duplicate key fails.
TEST_F(ServiceClientTest, SuccessfulAnswersOfEveryShape) {
    const std::string array_body =
        R"([85,50,35,[{"weight":0.5,"id":"hard.x","score":85,"name_internal":"x","reason":"r"}],"ok",["a"],["b"],false,null,"B00001-rubric-v1","sha256:ab"])";
    std::string without_reason = score_body;
    // 23 is the length of "red_line_reason":null, including its quotes and comma.
    without_reason.replace(without_reason.find(R"("red_line_reason":null,)"), 23, "");
    std::string with_extra = score_body;
    // Index 1 is just after the opening brace, so the unknown member comes first.
    with_extra.insert(1, R"("model":"x",)");
    struct Case {
        int status;
        std::string body;
        std::string expected;  // the answer as JSON, or the start of the error text
    };
    // Replacing 2 bytes at offset 15 turns the total_score value 85 into the string "85"; a type
    // mismatch like this, or a valid JSON error shape, gives a parse_error whose text goes past
    // the generic decode message.
    const Case cases[] = {
        {200, score_body, score_answer},
        {200, " \r\n" + score_body + "\n\t ", score_answer},
        {201, score_body, score_answer},
        {299, score_body, score_answer},
        {200, array_body, score_answer},
        {200, without_reason, score_answer},
        {200, with_extra, score_answer},
        {200, "", "parse_error:error decoding response body"},
        {200, "{}", "parse_error:error decoding response body"},
        {200, score_body + " {}", "parse_error:error decoding response body"},
        {200, score_body + "x", "parse_error:error decoding response body"},
        {200, "\xEF\xBB\xBF" + score_body, "parse_error:error decoding response body"},
        {200, score_body.substr(0, score_body.size() - 1) + R"(,"summary":"again"})",
         "parse_error:error decoding response body"},
        {200, std::string(score_body).replace(15, 2, "\"85\""), "parse_error:"},
        {200, R"({"detail":"looks like an error"})", "parse_error:"},
    };
    // The handler reads index by reference; since each call blocks until answered, row i is served
    // while index equals i.
    std::size_t index = 0;
    serve([&](const httplib::Request&, httplib::Response& response) {
        response.status = cases[index].status;
        response.set_content(cases[index].body, "application/json");
    });
    for (; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        auto answer = call("score_resume", {{"request", score_request}});
        if (answer.is_ok())
            EXPECT_EQ(answer.value().dump(), c.expected) << c.status << " " << c.body;
        else
            EXPECT_THAT(answer.error(), StartsWith(c.expected)) << c.status << " " << c.body;
    }
}

// Example: depth 3 puts "[[]]" as the dimensions value, giving record, outer array and inner
// array, three levels; 127 levels are parsed and 128 are refused.
TEST_F(ServiceClientTest, NestingIsLimitedTo127Levels) {
    auto with_dimensions_depth = [](int depth) {  // the record itself is the first level
        std::string body = score_body;
        // 13 is the length of "dimensions": with its quotes and colon, so start points at the
        // value itself.
        auto start = body.find(R"("dimensions":)") + 13;
        auto end = body.find(R"(,"summary")");
        return body.replace(start, end - start,
                            std::string(depth - 1, '[') + std::string(depth - 1, ']'));
    };
    std::string body;
    serve([&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
    });
    body = with_dimensions_depth(127);
    EXPECT_TRUE(call("score_resume", {{"request", score_request}}).is_ok());
    body = with_dimensions_depth(128);
    EXPECT_EQ(call("score_resume", {{"request", score_request}}).error(),
              "parse_error:error decoding response body");
}

// Both commands must map each refusal to the same text. A 3xx with a detail still gives api_error,
// and the GBK body is decoded by its charset before the detail is read.
TEST_F(ServiceClientTest, RefusedRequestsGoThroughErrorFromResponse) {
    struct Case {
        int status;
        std::string content_type;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {404, "application/json", R"({"detail":"not found"})", "api_error:not found"},
        {500, "text/html", "<html>oops</html>", "http_error:500"},
        {503, "application/json; charset=gbk",
         "{\"detail\":\"llm_unavailable \xB7\xFE\xCE\xF1\xB2\xBB\xBF\xC9\xD3\xC3\"}",
         "api_error:llm_unavailable 服务不可用"},
        {422, "application/json", R"({"detail":[{"msg":"x"}]})", "http_error:422"},
        {300, "application/json", R"({"detail":"redirected"})", "api_error:redirected"},
        {304, "application/json", "", "http_error:304"},
        {503, "application/json", "", "http_error:503"},
    };
    std::size_t index = 0;
    serve([&](const httplib::Request&, httplib::Response& response) {
        response.status = cases[index].status;
        response.set_content(cases[index].body, cases[index].content_type.c_str());
    });
    for (; index < std::size(cases); ++index) {
        EXPECT_EQ(call("score_resume", {{"request", score_request}}).error(),
                  cases[index].expected);
        EXPECT_EQ(call("compile_rubric", {{"request", compile_request}}).error(),
                  cases[index].expected);
    }
}

// A refusal cut off mid-body is still reported by its status, because the partial text is no valid
// detail. A 200 cut off gives a parse_error other than the generic decode text, so a short read is
// told apart from a malformed body.
TEST_F(ServiceClientTest, BodiesThatBreakOff) {
    // The head arrives, then the connection closes before the announced length.
    test::RawServer refused(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Content-Length: 100\r\n\r\n{\"detail\":\"llm_");
    m_context.service = ServiceEndpoint{refused.base(), m_roots};
    EXPECT_EQ(call("score_resume", {{"request", score_request}}).error(), "http_error:503");

    test::RawServer accepted(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n" +
        score_body.substr(0, 40));
    m_context.service = ServiceEndpoint{accepted.base(), m_roots};
    auto answer = call("compile_rubric", {{"request", compile_request}});
    EXPECT_THAT(answer.error(), StartsWith("parse_error:"));
    EXPECT_NE(answer.error(), "parse_error:error decoding response body");
}

// The chunks are 64 KiB of spaces without end, so the client stops after 128 of them. For status
// 502 the result is http_error:502, so an oversized refused body still falls back to its status.
TEST_F(ServiceClientTest, AnswerBodiesWithoutEndAreCutOff) {
    // A service that sends for ever; without a cap the body would fill the memory.
    int status = 200;
    serve([&](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_chunked_content_provider(
            "application/json", [](std::size_t, httplib::DataSink& sink) {
                // One static buffer serves every chunk; returning sink.write's result ends the
                // stream once the client closes.
                static const std::string chunk(64 * 1024, ' ');
                return sink.write(chunk.data(), chunk.size());
            });
    });
    EXPECT_EQ(call("score_resume", {{"request", score_request}}).error(),
              "parse_error:the answer body is larger than 8 MiB");
    EXPECT_EQ(call("compile_rubric", {{"request", compile_request}}).error(),
              "parse_error:the answer body is larger than 8 MiB");
    status = 502;
    EXPECT_EQ(call("score_resume", {{"request", score_request}}).error(), "http_error:502");
}

// The socket options of this process's connection from the local port `port`.
struct KeepAlive {
    // -1 marks an option that was not read.
    int on = -1, idle = -1, interval = -1, probes = -1;
};
// Client and server share this process, so the client's socket is the one whose local port is the
// server's remote_port. getsockname fails on descriptors that are not sockets, and those are
// skipped, as are sockets that are not IPv4.
std::optional<KeepAlive> keep_alive_of_connection_from(int port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.ss_family != AF_INET ||
            ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) != port)
            continue;
        KeepAlive options;
        // Every option is an int, so the one size serves all four reads.
        socklen_t size = sizeof(int);
        ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &options.on, &size);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &options.idle, &size);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &options.interval, &size);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &options.probes, &size);
        return options;
    }
    return std::nullopt;
}

TEST_F(ServiceClientTest, ASilentPeerIsFoundOutByKeepAliveProbes) {
    // The calls have no time-out: while the service works on an answer the connection is quiet,
    // and only keep-alive probes tell a slow peer from one that is gone.
    std::optional<KeepAlive> seen;
    // Runs while the client's connection is open, so its options are read as the client set them.
    serve([&](const httplib::Request& request, httplib::Response& response) {
        seen = keep_alive_of_connection_from(request.remote_port);
        response.set_content(score_body, "application/json");
    });
    ASSERT_TRUE(call("score_resume", {{"request", score_request}}).is_ok());
    ASSERT_TRUE(seen) << "the client's end of the connection was not found";
    EXPECT_NE(seen->on, 0);
    // Gone for good after 60 + 6 x 15 seconds without an answer to a probe.
    EXPECT_EQ(seen->idle, 60);
    EXPECT_EQ(seen->interval, 15);
    EXPECT_EQ(seen->probes, 6);
}

// Unknown top-level "extra" is dropped and the two record members keep declaration order, while
// the generic values inside final_rubric come back with keys sorted: content before evaluation_id,
// a before z, b before y.
TEST_F(ServiceClientTest, CompileRubricAnswersTheRecordInDeclarationOrder) {
    serve_answer(
        200, "application/json",
        R"({"final_rubric":{"evaluation_id":"E00001","content":{"z":1,"a":[{"y":1,"b":2}]}},"classification":{"role":"x"},"extra":1})");
    auto answer = call("compile_rubric", {{"request", compile_request}});
    ASSERT_TRUE(answer.is_ok()) << answer.error();
    EXPECT_EQ(
        answer.value().dump(),
        R"({"final_rubric":{"content":{"a":[{"b":2,"y":1}],"z":1},"evaluation_id":"E00001"},"classification":{"role":"x"}})");
}

// The answer only lets each call finish; the results are ignored and the recorded requests are
// checked. Unknown batch_note is not sent, a null category_id_override is left out while a null
// hr_preferences is sent as null, and a set override comes last.
TEST_F(ServiceClientTest, RequestBodiesAsSent) {
    serve_answer(200, "application/json", R"({"final_rubric":null,"classification":null})");
    json extra_request = score_request;
    extra_request["batch_note"] = "not sent";
    json without_override = compile_request;
    without_override["category_id_override"] = nullptr;
    without_override["hr_preferences"] = nullptr;
    json with_override = compile_request;
    with_override["category_id_override"] = "backend";

    (void)call("score_resume", {{"request", extra_request}});
    (void)call("compile_rubric", {{"request", compile_request}});
    (void)call("compile_rubric", {{"request", without_override}});
    (void)call("compile_rubric", {{"request", with_override}});
    // The server records requests in arrival order, which the sequential calls fix.
    auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/score");
    EXPECT_EQ(
        requests[0].body,
        R"({"resume_text":"简历\n\"text\"","resume_filename":"张伟_iOS开发_5年.pdf","rubric_snapshot":{"batch_id":"B00001","content":{"dimensions":{"hard":[{"id":"hard.x","weight":0.5}],"soft":[]}},"evaluation_id":"E00001","frozen_at":"2026-01-01T00:00:00.000Z","hash":"sha256:ab","snapshot_id":"B00001-rubric-v1"}})");
    EXPECT_EQ(requests[1].path, "/rubric/compile");
    EXPECT_EQ(
        requests[1].body,
        R"({"evaluation_id":"E00001","jd_text":"后端","hr_preferences":[{"text":"Go","weight":7}],"red_lines":["无"]})");
    EXPECT_EQ(
        requests[2].body,
        R"({"evaluation_id":"E00001","jd_text":"后端","hr_preferences":null,"red_lines":["无"]})");
    EXPECT_EQ(
        requests[3].body,
        R"({"evaluation_id":"E00001","jd_text":"后端","hr_preferences":[{"text":"Go","weight":7}],"red_lines":["无"],"category_id_override":"backend"})");
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.content_type, "application/json");
    }
}

// Each refusal happens before any request is made, so the server must record nothing.
TEST_F(ServiceClientTest, RefusedArgumentsSendNothing) {
    serve_answer(200, "application/json", score_body);
    json no_preferences = compile_request;
    no_preferences.erase("hr_preferences");
    EXPECT_EQ(call("score_resume", json::object()).error(),
              "invalid args `request` for command `score_resume`: command score_resume missing "
              "required key request");
    EXPECT_THAT(call("compile_rubric", {{"request", no_preferences}}).error(),
                StartsWith("invalid args `request` for command `compile_rubric`: missing field "
                           "`hr_preferences` of struct CompileRubricRequest"));
    EXPECT_THAT(call("score_resume", {{"request", "text"}}).error(),
                HasSubstr("expected struct ScoreRequest"));
    EXPECT_TRUE(m_server->requests().empty());
}

// The same invalid UTF-8 is classed differently by the two commands: serialize_error for
// score_resume and net_error for compile_rubric. In both cases nothing reaches the server.
TEST_F(ServiceClientTest, EncodingFailures) {
    serve_answer(200, "application/json", score_body);
    json bad_text = score_request;
    bad_text["resume_text"] = "\xFF not UTF-8";
    EXPECT_THAT(call("score_resume", {{"request", bad_text}}).error(),
                StartsWith("serialize_error:"));
    json bad_jd = compile_request;
    bad_jd["jd_text"] = "\xFF";
    EXPECT_THAT(call("compile_rubric", {{"request", bad_jd}}).error(), StartsWith("net_error:"));
    EXPECT_TRUE(m_server->requests().empty());
}

// The first case fails only if the client ignores these variables when its endpoint's roots are
// null.
TEST_F(ServiceClientTest, NoAnswerIsANetError) {
    serve_answer(200, "application/json", score_body);
    // Were the system's trust store read, these would make the test authority trusted.
    ::setenv("SSL_CERT_FILE", m_certificates.ca_pem.c_str(), 1);
    ::setenv("SSL_CERT_DIR", m_dir.path().c_str(), 1);
    ::setenv("CURL_CA_BUNDLE", m_certificates.ca_pem.c_str(), 1);
    struct Case {
        const char* what;
        ServiceEndpoint endpoint;
    };
    // A null trust store means the built-in roots, which do not hold the test authority.
    const Case cases[] = {
        {"a certificate that does not chain to the built-in roots",
         ServiceEndpoint{m_server->base(), nullptr}},
        {"nothing listening",
         ServiceEndpoint{fmt::format("https://127.0.0.1:{}", test::closed_port()), m_roots}},
        {"not a URL", ServiceEndpoint{"no base address", m_roots}},
    };
    // Every endpoint must fail both commands with net_error; the empty request list afterwards
    // shows the first case was stopped before any request got through.
    for (const auto& c : cases) {
        m_context.service = c.endpoint;
        EXPECT_THAT(call("score_resume", {{"request", score_request}}).error(),
                    StartsWith("net_error:"))
            << c.what;
        EXPECT_THAT(call("compile_rubric", {{"request", compile_request}}).error(),
                    StartsWith("net_error:"))
            << c.what;
    }
    EXPECT_TRUE(m_server->requests().empty());
}

// The handler blocks the slow.pdf request for up to 20 s, until released. The other two calls must
// finish meanwhile, so calls run side by side rather than one after another.
TEST_F(ServiceClientTest, ASlowCallDoesNotHoldUpTheOthers) {
    std::mutex mutex;
    std::condition_variable released_changed;
    bool released = false;
    serve([&](const httplib::Request& request, httplib::Response& response) {
        if (request.body.find("slow.pdf") != std::string::npos) {
            std::unique_lock lock(mutex);
            // The predicate guards against a notify that comes before the wait, and the 20 s bound
            // frees the server thread even if the release never comes.
            released_changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        }
        response.set_content(score_body, "application/json");
    });
    auto request_for = [](const char* name) {
        json request = score_request;
        request["resume_filename"] = name;
        return json{{"request", request}};
    };
    auto slow = start("score_resume", request_for("slow.pdf"));
    auto first = start("score_resume", request_for("a.pdf"));
    auto second = start("score_resume", request_for("b.pdf"));
    ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(first.get().value().dump(), score_answer);
    EXPECT_EQ(second.get().value().dump(), score_answer);
    // Still pending after both others finished, so they did not wait behind it.
    EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    {
        std::lock_guard lock(mutex);
        // Set under the mutex so the waiting predicate cannot miss it between its check and its
        // wait.
        released = true;
    }
    released_changed.notify_all();
    ASSERT_EQ(slow.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(slow.get().is_ok());
}

// The base64 bodies of the PEM certificates in `text`, white space dropped: equal bodies are
// equal certificates.
std::set<std::string> certificate_bodies(std::string_view text) {
    // Each BEGIN is paired with the next END, and an unterminated block ends the scan. The set
    // drops repeats, so a certificate found in several files counts once.
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    std::set<std::string> bodies;
    for (auto at = text.find(begin); at != std::string_view::npos; at = text.find(begin, at)) {
        auto stop = text.find(end, at);
        if (stop == std::string_view::npos)
            break;
        std::string body;
        for (char c : text.substr(at + begin.size(), stop - at - begin.size()))
            if (!std::isspace(static_cast<unsigned char>(c)))
                body += c;
        bodies.insert(std::move(body));
        at = stop;
    }
    return bodies;
}

// Reads the file as raw bytes; a file that cannot be opened gives an empty string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The build machine's own trust store also holds the authorities its administrator added; none
// of them may be built in, only the public list the build was told to embed.
TEST(BuiltInRoots, AreExactlyThePublicList) {
    // Equality of the two sets shows that nothing outside the directory's .crt files is built in.
    // The lower bound of 100 keeps two empty sets from passing.
    std::set<std::string> public_list;
    for (const auto& entry : std::filesystem::directory_iterator(BRIVEL_ROOT_CERTIFICATES_DIR))
        if (entry.path().extension() == ".crt")
            public_list.merge(certificate_bodies(file_text(entry.path())));
    const auto built_in = certificate_bodies(
        std::string_view(reinterpret_cast<const char*>(brivel_root_certificates_pem),
                         brivel_root_certificates_pem_size));
    EXPECT_GT(built_in.size(), 100u);
    EXPECT_EQ(built_in, public_list);
}

// A readable file with no certificate and a missing file fail with different texts; the built-in
// store is always present.
TEST(TrustStore, ALoadedFileMustHoldCertificates) {
    test::TempDir dir;
    std::ofstream(dir.file("empty.pem")) << "not a certificate\n";
    EXPECT_THAT(shell::load_trust_store(dir.file("empty.pem")).error(),
                HasSubstr("no certificate"));
    EXPECT_THAT(shell::load_trust_store(dir.file("missing.pem")).error(), HasSubstr("cannot read"));
    EXPECT_NE(shell::built_in_trust_store(), nullptr);
}

}  // namespace
}  // namespace brivel
