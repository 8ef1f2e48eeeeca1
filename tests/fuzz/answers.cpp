// The service's answers: the strict JSON pass, the two result records read from a body, and
// error_from_response with the body's text.
#include <bit>
#include <cstdint>

#include "fuzz_support.h"
#include "service_client.h"
#include "wire_records.h"

using namespace brivel;

namespace {

using nlohmann::json;

// A float written and read back must be the same double to the bit (negative zero included);
// JSON's == would take 0.0 for -0.0.
bool same_number(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The same JSON value, stricter than json's ==, which takes 1 for 1.0 and 0.0 for -0.0. The
// reader makes integers without a sign unsigned and those with one signed, so "-0" comes back
// as an unsigned 0: the two integer kinds compare by value.
bool same_value(const json& a, const json& b) {
    if (a.is_number_integer() && b.is_number_integer()) {
        const auto wide = [](const json& n) {
            return n.is_number_unsigned() ? static_cast<__int128>(n.get<std::uint64_t>())
                                          : static_cast<__int128>(n.get<std::int64_t>());
        };
        return wide(a) == wide(b);
    }
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
        case json::value_t::number_float:
            return same_number(a.get<double>(), b.get<double>());
        case json::value_t::array:
            if (a.size() != b.size())
                return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same_value(a[i], b[i]))
                    return false;
            return true;
        case json::value_t::object: {
            if (a.size() != b.size())
                return false;
            for (auto member = a.begin(), other = b.begin(); member != a.end(); ++member, ++other)
                if (member.key() != other.key() || !same_value(member.value(), other.value()))
                    return false;
            return true;
        }
        default:
            return a == b;
    }
}

bool same_record(const ScoreResult& a, const ScoreResult& b) {
    return same_number(a.total_score, b.total_score) && same_number(a.hard_total, b.hard_total) &&
           same_number(a.soft_total, b.soft_total) && same_value(a.dimensions, b.dimensions) &&
           a.summary == b.summary && a.pros == b.pros && a.cons == b.cons &&
           a.red_line_triggered == b.red_line_triggered && a.red_line_reason == b.red_line_reason &&
           a.rubric_snapshot_id == b.rubric_snapshot_id &&
           a.rubric_snapshot_hash == b.rubric_snapshot_hash;
}

bool same_record(const CompileRubricResult& a, const CompileRubricResult& b) {
    return same_value(a.final_rubric, b.final_rubric) &&
           same_value(a.classification, b.classification);
}

// A record that was read can be written back, and the written text reads as the same record:
// that text is what the web client receives.
template <typename Record>
void expect_written_back(std::string_view body) {
    auto record = read_record_document<Record>(body);
    if (record.is_error())
        return;
    const std::string written = to_ordered_json(record.value()).dump();
    auto again = read_record_document<Record>(written);
    fuzz::expect(again.is_ok() && same_record(record.value(), again.value()));
}

}  // namespace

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
    expect_written_back<ScoreResult>(body);
    expect_written_back<CompileRubricResult>(body);

    const std::string error = error_from_response(503, decode_body_text(body, "application/json"));
    fuzz::expect(error == "http_error:503" ||
                 (error.starts_with("api_error:") && error.size() > 10));
    (void)decode_body_text(body, "application/json; charset=gbk");
    return 0;
}
