#include "service_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <iconv.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <mutex>

#include "arguments.h"
#include "command_table.h"
#include "crash_report.h"
#include "trust_store.h"

namespace brivel {

const std::string_view API_BASE = BRIVEL_API_BASE;

// What follows "parse_error:" when a 2xx body is not the expected record. The reader's own
// message stays out of the answer: nothing in the web client reads it.
constexpr std::string_view undecodable_body_text = "error decoding response body";

// The largest answer body that is taken in: far above any real answer, and a service that
// sends without end is cut off here rather than filling the memory.
constexpr std::size_t max_answer_body_bytes = std::size_t{8} << 20;

// A connection whose peer went silent (a dropped network, a host that is gone) is found out by
// TCP keep-alive probes: after a minute without traffic, one every 15 seconds, and after six
// unanswered ones the call fails. A peer that is only slow to answer answers the probes.
constexpr long keep_alive_idle_seconds = 60;
constexpr long keep_alive_interval_seconds = 15;
constexpr int keep_alive_probes = 6;

namespace {

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Watches the header lines so that a body that breaks off can be told from no answer at all.
struct AnswerHead {
    long status = 0;
    bool complete = false;
};

std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* head_ptr) {
    auto* head = static_cast<AnswerHead*>(head_ptr);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        auto space = line.find(' ');
        head->status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
        head->complete = false;
    } else if ((line == "\r\n" || line == "\n") && head->status >= 200) {
        head->complete = true;
    }
    return size * count;
}

struct AnswerBody {
    std::string bytes;
    bool too_large = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* body_ptr) {
    auto* body = static_cast<AnswerBody*>(body_ptr);
    if (body->bytes.size() + size * count > max_answer_body_bytes) {
        body->too_large = true;
        return 0;  // ends the transfer
    }
    body->bytes.append(data, size * count);
    return size * count;
}

int set_keep_alive_probes(void*, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN)
        (void)setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &keep_alive_probes,
                         sizeof keep_alive_probes);
    return CURL_SOCKOPT_OK;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The charset parameter of a Content-Type value, lower-cased; empty when there is none.
std::string charset_of(std::string_view content_type) {
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        std::size_t end = content_type.find(';', start + 1);
        std::string_view parameter = trim(content_type.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            lower(trim(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return lower(value);
        }
        start = end;
    }
    return {};
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 with `consumed` set to
// the length of the ill-formed part that one replacement character stands for.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t& consumed) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    }
    consumed = 1;
    if (length == 0)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size() || byte(i) < low || byte(i) > high)
            return 0;
        low = 0x80;
        high = 0xBF;
        consumed = i + 1;
    }
    return length;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t consumed = 0;
        std::size_t length = utf8_sequence_length(bytes, consumed);
        if (length > 0) {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        } else {
            text.append(replacement_character);
            bytes.remove_prefix(consumed);
        }
    }
    return text;
}

// Converts with iconv; false when the charset is not one iconv knows.
bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& text) {
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::string buffer(4096, '\0');
    while (in_left > 0) {
        char* out = buffer.data();
        std::size_t out_left = buffer.size();
        std::size_t done = iconv(converter, &in, &in_left, &out, &out_left);
        text.append(buffer.data(), buffer.size() - out_left);
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        text.append(replacement_character);
        if (errno == EINVAL)  // an incomplete sequence at the end
            break;
        ++in;  // an invalid byte: replace it and go on after it
        --in_left;
    }
    iconv_close(converter);
    return true;
}

std::string curl_failure_text(CURLcode code, const char* detail) {
    if (detail[0] == '\0')
        return curl_easy_strerror(code);
    return fmt::format("{} ({})", curl_easy_strerror(code), detail);
}

// Sends one request and turns its outcome into a record or an error text.
template <typename Record>
Result<Record> exchange(HttpsClient& client, std::string_view path, const std::string& body) {
    auto sent = client.post_json(path, body);
    if (sent.is_error())
        return Error{fmt::format("net_error:{}", sent.error())};
    const HttpAnswer& answer = sent.value();
    if (answer.status < 200 || answer.status > 299) {
        // A body that broke off counts as empty.
        std::string text =
            answer.body_error.empty() ? decode_body_text(answer.body, answer.content_type) : "";
        return Error{error_from_response(answer.status, text)};
    }
    if (!answer.body_error.empty())
        return Error{fmt::format("parse_error:{}", answer.body_error)};
    auto record = read_record_document<Record>(answer.body);
    if (record.is_error())
        return Error{fmt::format("parse_error:{}", undecodable_body_text)};
    return record;
}

// The service commands have no failure of their own for a client that cannot be built: no input
// causes it, so it is a fault of the program.
HttpsClient build_client_or_panic(const ServiceEndpoint& endpoint) {
    auto client = HttpsClient::build(endpoint, std::nullopt);
    if (client.is_error())
        panic(fmt::format("cannot build the HTTPS client: {}", client.error()));
    return std::move(client).value();
}

// The record as the compact JSON body of a request; a failure gives `failure_prefix` and the
// JSON writer's text.
template <typename Record>
Result<std::string> encode_body(const Record& record, std::string_view failure_prefix) {
    try {
        return to_ordered_json(record).dump();
    } catch (const nlohmann::json::exception& error) {
        return Error{fmt::format("{}:{}", failure_prefix, error.what())};
    }
}

}  // namespace

struct HttpsClient::Handle {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    std::string api_base;
    std::shared_ptr<const shell::TrustStore> trust;
    char error_text[CURL_ERROR_SIZE] = {};

    ~Handle() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
};

HttpsClient::HttpsClient(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

Result<HttpsClient> HttpsClient::build(const ServiceEndpoint& endpoint, TimeLimit limit) {
    initialise_curl_once();
    auto handle = std::make_unique<Handle>();
    handle->api_base = endpoint.api_base;
    handle->trust = endpoint.trust_store ? endpoint.trust_store : shell::built_in_trust_store();
    if (!handle->trust)
        return Error{"the built-in root certificates do not parse"};
    handle->curl = curl_easy_init();
    if (!handle->curl)
        return Error{"the HTTPS client library could not start"};
    handle->headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!handle->headers)
        return Error{"out of memory while building the HTTPS client"};

    CURL* curl = handle->curl;
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle->error_text);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle->headers);
    // Only the shared store is trusted; libcurl's default bundle and folder are never read.
    shell::trust_only(curl, *handle->trust);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, keep_alive_idle_seconds);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, keep_alive_interval_seconds);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &set_keep_alive_probes);
    if (limit) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit->count()));
        // A name look-up that gets no answer goes on in libcurl's resolver thread after the
        // time-out, and cleaning up would wait for it; a call with a time limit leaves it behind.
        curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    }
    return HttpsClient(std::move(handle));
}

Result<HttpAnswer> HttpsClient::post_json(std::string_view path, const std::string& body) {
    CURL* curl = m_handle->curl;
    std::string url = m_handle->api_base + std::string(path);
    HttpAnswer answer;
    AnswerHead head;
    AnswerBody body_received;
    m_handle->error_text[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body_received);

    CURLcode outcome = curl_easy_perform(curl);
    if (outcome != CURLE_OK && !head.complete)
        return Error{curl_failure_text(outcome, m_handle->error_text)};
    answer.body = std::move(body_received.bytes);
    if (body_received.too_large)
        answer.body_error =
            fmt::format("the answer body is larger than {} MiB", max_answer_body_bytes >> 20);
    else if (outcome != CURLE_OK)
        answer.body_error = curl_failure_text(outcome, m_handle->error_text);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<std::uint16_t>(status ? status : head.status);
    char* content_type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
    if (content_type)
        answer.content_type = content_type;
    return answer;
}

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
    std::string charset = charset_of(content_type);
    if (bytes.starts_with("\xEF\xBB\xBF")) {  // a byte-order mark names UTF-8 and is not text
        bytes.remove_prefix(3);
        charset.clear();
    }
    std::string text;
    if (charset.empty() || charset == "utf-8" || charset == "utf8" ||
        !convert_to_utf8(bytes, charset, text))
        return utf8_lossy(bytes);
    return text;
}

std::string error_from_response(std::uint16_t status, std::string_view body) {
    auto value = parse_strict_json(body, DuplicateMembers::KeepLast);
    if (value.is_ok() && value.value().is_object()) {
        auto detail = value.value().find("detail");
        if (detail != value.value().end() && detail->is_string() &&
            !detail->get_ref<const std::string&>().empty())
            return fmt::format("api_error:{}", detail->get_ref<const std::string&>());
    }
    return fmt::format("http_error:{}", status);
}

Result<CompileRubricResult> compile_rubric(const ServiceEndpoint& endpoint,
                                           const CompileRubricRequest& request) {
    HttpsClient client = build_client_or_panic(endpoint);
    // Encoding is part of building this request, so it fails like a request that cannot be sent.
    BRIVEL_TRY(std::string body, encode_body(request, "net_error"));
    return exchange<CompileRubricResult>(client, "/rubric/compile", body);
}

Result<ScoreResult> score_resume(const ServiceEndpoint& endpoint, const ScoreRequest& request) {
    HttpsClient client = build_client_or_panic(endpoint);
    BRIVEL_TRY(std::string body, encode_body(request, "serialize_error"));
    return exchange<ScoreResult>(client, "/score", body);
}

Result<shell::Answer> score_resume_command(const CommandContext& context,
                                           const nlohmann::json& arguments) {
    BRIVEL_TRY(auto request, read_argument<ScoreRequest>(arguments, "score_resume", "request"));
    BRIVEL_TRY(auto result, score_resume(context.service, request));
    return to_ordered_json(result);
}

Result<shell::Answer> compile_rubric_command(const CommandContext& context,
                                             const nlohmann::json& arguments) {
    BRIVEL_TRY(auto request,
               read_argument<CompileRubricRequest>(arguments, "compile_rubric", "request"));
    BRIVEL_TRY(auto result, compile_rubric(context.service, request));
    return to_ordered_json(result);
}

}  // namespace brivel
