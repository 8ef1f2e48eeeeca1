// A command call's arguments as the page or the invoker hands them over: the page's message as
// the bridge reads it, then every kind of argument the commands read.
#include "bridge.h"
#include "crash_report.h"
#include "fuzz_support.h"
#include "wire_records.h"

using namespace brivel;

namespace {

constexpr std::size_t kLongestRefusal = 1024;

template <typename T>
void read_as(const nlohmann::json& arguments, std::string_view command, std::string_view key) {
    auto value = read_argument<T>(arguments, command, key);
    if (value.is_error()) {
        // One short text of the argument error's form, however large the value.
        fuzz::expect(value.error().starts_with("invalid args `"));
        fuzz::expect(value.error().size() < kLongestRefusal);
        return;
    }
    if constexpr (!std::is_same_v<T, std::string>)
        (void)to_ordered_json(value.value()).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string token = "0123456789abcdef0123456789abcdef";
    std::string message = shell::page_message_start(token) + R"("command":"score_resume","args":)";
    message.append(reinterpret_cast<const char*>(data), size);
    message += "}";
    auto call = shell::read_page_message(message, token);
    if (call.is_error())
        return 0;
    const auto& given = call.value().arguments;
    read_as<std::string>(given, "extract_pdf_text", "filePath");
    read_as<ScoreRequest>(given, "score_resume", "request");
    read_as<CompileRubricRequest>(given, "compile_rubric", "request");
    read_as<CrashReportPayload>(given, "report_crash", "payload");
    return 0;
}
