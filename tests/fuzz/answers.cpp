// The service's answers: the strict JSON pass, the two result records read from a body, and
// error_from_response with the body's text.
#include "fuzz_support.h"
#include "service_client.h"
#include "wire_records.h"

using namespace brivel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::text_of(data, size);
    for (const auto duplicates : {DuplicateMembers::Refuse, DuplicateMembers::KeepLast}) {
        auto value = parse_strict_json(body, duplicates);
        if (value.is_ok()) {
            // Whatever the strict pass accepts is JSON, and within the nesting limit.
            fuzz::expect(nlohmann::json::accept(body));
            fuzz::expect(!shell::nests_deeper_than(value.value(), max_json_depth));
        }
    }
    // A record that was read can be written back: that is what the web client receives.
    if (auto score = read_record_document<ScoreResult>(body); score.is_ok())
        (void)to_ordered_json(score.value()).dump();
    if (auto compiled = read_record_document<CompileRubricResult>(body); compiled.is_ok())
        (void)to_ordered_json(compiled.value()).dump();

    const std::string error = error_from_response(503, decode_body_text(body, "application/json"));
    fuzz::expect(error == "http_error:503" ||
                 (error.starts_with("api_error:") && error.size() > 10));
    (void)decode_body_text(body, "application/json; charset=gbk");
    return 0;
}
