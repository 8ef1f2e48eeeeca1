#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "arguments.h"
#include "result.h"
#include "service_client.h"

namespace brivel {

// One crash report, as the native side and the web client both send it.
struct CrashReportPayload {
    std::string source;
    std::optional<std::string> app_version;
    std::optional<std::string> os_info;
    std::optional<std::string> error_type;
    std::optional<std::string> error_message;
    std::optional<std::string> stack_trace;
    nlohmann::json metadata;  // null when there is none
};

// The native side's `source` tag; the web client uses a tag of its own.
inline constexpr std::string_view native_crash_source = "native";

// All seven members in order; absent texts and metadata are written as null.
nlohmann::ordered_json to_ordered_json(const CrashReportPayload& payload);

template <>
struct ArgumentReader<CrashReportPayload> {
    static Result<CrashReportPayload> read(const nlohmann::json& value);
};

// Posts one report to "/api/crash-reports" with a total time-out of 5 seconds and ignores the
// answer, whatever it is. Fails only when the HTTPS client cannot be built.
Result<void> report_crash(const ServiceEndpoint& endpoint, const CrashReportPayload& payload);

struct CommandContext;
Result<nlohmann::json> report_crash_command(const CommandContext& context,
                                            const nlohmann::json& arguments);

// Installs the crash-reporting terminate handler, once per process, keeping the handler that
// was installed before it. A fatal failure (an uncaught exception, or panic()) is then reported
// from a thread of its own, waited for, and handed on to that previous handler, which ends the
// process. Only the first fatal failure of a process is reported.
void install_panic_hook();

// Where the panic hook sends its report: the build's service and roots unless a test points it
// elsewhere.
void set_crash_report_endpoint(ServiceEndpoint endpoint);

// A fatal failure: reported as a crash with this message and location, then the process ends.
// Nothing unwinds and nothing can catch it.
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

}  // namespace brivel
