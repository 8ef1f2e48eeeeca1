#include "crash_report.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "command_table.h"

namespace brivel {

// What panic() throws straight into std::terminate, so that the terminate handler finds the
// message and where it happened. The default handler prints its type and message.
class Panic : public std::exception {
public:
    Panic(std::string message, std::source_location location)
        : m_message(std::move(message)),
          m_location(
              fmt::format("{}:{}:{}", location.file_name(), location.line(), location.column())) {}

    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& location() const { return m_location; }

private:
    std::string m_message;
    std::string m_location;
};

namespace {

constexpr auto crash_report_time_limit = std::chrono::seconds(5);
// How long a failing thread waits for its report: the report's time-out and a second for
// setting the client up. Whatever then still holds the report thread does not hold the process.
constexpr auto crash_report_wait_limit = crash_report_time_limit + std::chrono::seconds(1);

#ifdef __APPLE__
constexpr std::string_view this_os = "macos";
#else
constexpr std::string_view this_os = "linux";
#endif

std::atomic<std::terminate_handler> previous_handler = nullptr;
// Set by the first fatal failure that starts a report and never cleared: the process ends
// after that failure, and any fatal failure meanwhile goes straight to the previous handler.
std::atomic<bool> crash_report_in_flight = false;
// Replaced by tests; leaked, since the handler may read it while the process ends.
std::atomic<const ServiceEndpoint*> report_endpoint = nullptr;

struct FatalFailure {
    std::string message = "unknown panic";
    std::optional<std::string> location;
};

// Called from the terminate handler, where the exception being handled (if any) is current.
FatalFailure current_fatal_failure() {
    FatalFailure failure;
    std::exception_ptr exception = std::current_exception();
    if (!exception)
        return failure;
    try {
        std::rethrow_exception(exception);
    } catch (const Panic& panic) {
        failure.message = panic.what();
        failure.location = panic.location();
    } catch (const std::exception& error) {
        failure.message = error.what();
    } catch (const std::string& text) {
        failure.message = text;
    } catch (const char* text) {
        failure.message = text;
    } catch (...) {
        // A payload that is not a text keeps "unknown panic".
    }
    return failure;
}

CrashReportPayload payload_for(FatalFailure failure) {
    CrashReportPayload payload;
    payload.source = native_crash_source;
    payload.app_version = BRIVEL_APP_VERSION;
    payload.os_info = std::string(this_os);
    payload.error_type = "panic";
    payload.error_message = std::move(failure.message);
    payload.stack_trace = std::move(failure.location);
    return payload;
}

void crash_report_thread_main(const CrashReportPayload& payload) {
    const ServiceEndpoint* endpoint = report_endpoint.load();
    (void)report_crash(endpoint ? *endpoint : ServiceEndpoint{}, payload);
}

// The report goes out from a thread of its own, so that it can be sent whichever thread failed,
// and the failing thread waits for it, at most crash_report_wait_limit.
void send_report_and_wait(CrashReportPayload payload) {
    try {
        // Shared with the report thread, which may outlive the wait.
        auto sent = std::make_shared<std::promise<void>>();
        auto done = sent->get_future();
        std::thread reporter([payload = std::move(payload), sent]() {
            crash_report_thread_main(payload);
            sent->set_value();
        });
        if (done.wait_for(crash_report_wait_limit) == std::future_status::ready)
            reporter.join();
        else
            reporter.detach();
    } catch (...) {
        // The thread could not be started: the report is lost.
    }
}

[[noreturn]] void crash_terminate_handler() {
    if (!crash_report_in_flight.exchange(true)) {
        try {
            send_report_and_wait(payload_for(current_fatal_failure()));
        } catch (...) {
        }
    }
    if (std::terminate_handler previous = previous_handler.load())
        previous();
    std::abort();
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const CrashReportPayload& payload) {
    auto text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out;
    out["source"] = payload.source;
    out["app_version"] = text(payload.app_version);
    out["os_info"] = text(payload.os_info);
    out["error_type"] = text(payload.error_type);
    out["error_message"] = text(payload.error_message);
    out["stack_trace"] = text(payload.stack_trace);
    out["metadata"] = payload.metadata;
    return out;
}

Result<CrashReportPayload> ArgumentReader<CrashReportPayload>::read(const nlohmann::json& value) {
    BRIVEL_TRY(auto fields, RecordFields::open(value, "CrashReportPayload",
                                               {"source", "app_version", "os_info", "error_type",
                                                "error_message", "stack_trace", "metadata"}));
    CrashReportPayload payload;
    BRIVEL_TRY(payload.source, fields.string(0));
    BRIVEL_TRY(payload.app_version, fields.optional_string(1));
    BRIVEL_TRY(payload.os_info, fields.optional_string(2));
    BRIVEL_TRY(payload.error_type, fields.optional_string(3));
    BRIVEL_TRY(payload.error_message, fields.optional_string(4));
    BRIVEL_TRY(payload.stack_trace, fields.optional_string(5));
    payload.metadata = fields.optional_any(6);
    return payload;
}

Result<void> report_crash(const ServiceEndpoint& endpoint, const CrashReportPayload& payload) {
    auto client = HttpsClient::build(endpoint, crash_report_time_limit);
    if (client.is_error())
        return std::move(client).release_error();
    // A message taken from an exception may hold any bytes; they must not stop the report.
    std::string body =
        to_ordered_json(payload).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)client.value().post_json("/api/crash-reports", body);
    return {};
}

Result<shell::Answer> report_crash_command(const CommandContext& context,
                                           const nlohmann::json& arguments) {
    BRIVEL_TRY(auto payload,
               read_argument<CrashReportPayload>(arguments, "report_crash", "payload"));
    auto reported = report_crash(context.service, payload);
    if (reported.is_error())
        return std::move(reported).release_error();
    return nlohmann::json(nullptr);
}

void install_panic_hook() {
    static std::once_flag panic_hook_installed;
    std::call_once(panic_hook_installed,
                   [] { previous_handler = std::set_terminate(&crash_terminate_handler); });
}

void set_crash_report_endpoint(ServiceEndpoint endpoint) {
    report_endpoint = new ServiceEndpoint(std::move(endpoint));
}

[[noreturn]] void panic(std::string_view message, std::source_location location) {
    try {
        throw Panic(std::string(message), location);
    } catch (...) {
        std::terminate();
    }
}

}  // namespace brivel
