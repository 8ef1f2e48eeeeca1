#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "command_call.h"
#include "result.h"
#include "trust_store.h"
#include "wire_records.h"

namespace brivel {

// The service's base address as the build sets it (BRIVEL_API_BASE), without a trailing slash.
extern const std::string_view API_BASE;

// Where service calls go and which roots they trust.
struct ServiceEndpoint {
    std::string api_base{API_BASE};
    std::shared_ptr<const shell::TrustStore> trust_store;  // null: the built-in roots
};

// One answer of the service: its final status, its Content-Type and the body as received.
struct HttpAnswer {
    std::uint16_t status = 0;
    std::string content_type;
    std::string body;
    // The client's text when the head arrived but the body broke off; empty otherwise.
    std::string body_error;
};

// A total time for one request (connecting, sending and waiting for the answer together).
using TimeLimit = std::optional<std::chrono::milliseconds>;

// A new HTTPS client: one connection of its own, no retry, the endpoint's roots. Building fails
// only when the client library cannot start; sending fails (with the client's text) when no
// answer arrives.
class HttpsClient {
public:
    static Result<HttpsClient> build(const ServiceEndpoint& endpoint, TimeLimit limit);

    HttpsClient(HttpsClient&&) noexcept;
    HttpsClient& operator=(HttpsClient&&) noexcept;
    ~HttpsClient();

    // POSTs `body` to the endpoint's base address followed by `path`, with the Content-Type
    // "application/json", and waits for the whole answer.
    Result<HttpAnswer> post_json(std::string_view path, const std::string& body);

private:
    struct Handle;
    explicit HttpsClient(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

// The body as text, decoded by the charset its Content-Type names (UTF-8 when it names none or
// one that is not known), undecodable bytes replaced by U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

// The error text of a refused request: "api_error:" and the service's non-empty "detail" text,
// or "http_error:" and the status.
std::string error_from_response(std::uint16_t status, std::string_view body);

Result<CompileRubricResult> compile_rubric(const ServiceEndpoint& endpoint,
                                           const CompileRubricRequest& request);
Result<ScoreResult> score_resume(const ServiceEndpoint& endpoint, const ScoreRequest& request);

// Command bodies for the command table.
struct CommandContext;
Result<shell::Answer> score_resume_command(const CommandContext& context,
                                           const nlohmann::json& arguments);
Result<shell::Answer> compile_rubric_command(const CommandContext& context,
                                             const nlohmann::json& arguments);

}  // namespace brivel
