/*
 * Tests the strict JSON parser and the readers of the wire records. parse_strict_json is run over
 * a table of texts that probes the limits it keeps: exactly one value, nesting depth, repeated
 * names, byte-order mark, number overflow and bytes that are not UTF-8. Each record type is read
 * through ArgumentReader from an object by name or from a positional array. It is then written
 * again with to_ordered_json, so that member order, defaults and dropped members can be compared
 * as one text. Refusals are compared by how they start, which pins down the wording of each error.
 */
#include "wire_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crash_report.h"

namespace brivel {
namespace {

using nlohmann::json;
using testing::HasSubstr;

// Gives `depth` opening brackets followed by as many closing ones, e.g. depth 3 yields "[[[]]]",
// an array nested three levels deep.
std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(StrictJson, AcceptsExactlyOneValueWithinTheLimits) {
    // An empty error_part checks nothing more than the refusal itself, since HasSubstr("") matches
    // any text.
    struct Case {
        std::string text;
        DuplicateMembers duplicates;
        bool accepted;
        std::string error_part;
    };
    // The depth limit counts every container: 127 bare arrays pass and 128 fail. An object holding
    // arrays adds its own level, so 126 arrays inside an object make 127 and pass, while 127
    // inside make 128 and are refused.
    const Case cases[] = {
        {" \t\r\n{\"a\":1} \n", DuplicateMembers::Refuse, true, ""},
        {nested_arrays(127), DuplicateMembers::Refuse, true, ""},
        {nested_arrays(128), DuplicateMembers::Refuse, false, "more than 127"},
        {"{\"a\":" + nested_arrays(126) + "}", DuplicateMembers::Refuse, true, ""},
        {"{\"a\":" + nested_arrays(127) + "}", DuplicateMembers::Refuse, false, "more than 127"},
        {"{\"a\":1,\"a\":2}", DuplicateMembers::Refuse, false, "duplicate field `a`"},
        {"{\"a\":1,\"a\":2}", DuplicateMembers::KeepLast, true, ""},
        // Inside a record's members, a generic value keeps the last of a name given twice.
        {"{\"a\":{\"b\":1,\"b\":2}}", DuplicateMembers::Refuse, true, ""},
        {"{\"a\":1} x", DuplicateMembers::Refuse, false, ""},
        {"{\"a\":1}{}", DuplicateMembers::Refuse, false, ""},
        {"1 2", DuplicateMembers::KeepLast, false, ""},
        {"", DuplicateMembers::KeepLast, false, ""},
        {"   ", DuplicateMembers::KeepLast, false, ""},
        {"\xEF\xBB\xBF{}", DuplicateMembers::KeepLast, false, "byte-order mark"},
        {"[1e400]", DuplicateMembers::KeepLast, false, "overflow"},
        {"[NaN]", DuplicateMembers::KeepLast, false, ""},
        {"[\"\xFF\"]", DuplicateMembers::KeepLast, false, ""},
        {"{\"a\":1,}", DuplicateMembers::KeepLast, false, ""},
        {"\xC2\xA0{}", DuplicateMembers::KeepLast, false, ""},  // U+00A0 is not JSON white space
    };
    // The input is printed cut to 40 bytes, so that a failing case is named without dumping 128
    // brackets.
    for (const auto& c : cases) {
        auto parsed = parse_strict_json(c.text, c.duplicates);
        EXPECT_EQ(parsed.is_ok(), c.accepted) << c.text.substr(0, 40);
        // A case meant to be refused that was accepted already fails on the check above; its error
        // text is read only when a refusal really came back.
        if (!c.accepted && parsed.is_error()) {
            EXPECT_THAT(parsed.error(), HasSubstr(c.error_part)) << c.text.substr(0, 40);
        }
    }
    // Refuse applies only to the top level of the document: the nested "b" given twice is
    // accepted, and the later value 2 is the one kept.
    EXPECT_EQ(parse_strict_json("{\"a\":{\"b\":1,\"b\":2}}", DuplicateMembers::Refuse).value(),
              json::parse(R"({"a":{"b":2}})"));
}

// A valid score result by name, used as the base of the variants below and of the document test.
// total_score is written here as 85 and is expected back as 85.0.
const json score_result = json::parse(R"({
    "total_score": 85, "hard_total": 50.5, "soft_total": 34.5,
    "dimensions": [{"weight": 0.25, "id": "hard.x", "score": 90}],
    "summary": "s", "pros": ["p"], "cons": [], "red_line_triggered": false,
    "red_line_reason": null, "rubric_snapshot_id": "B1-rubric-v1",
    "rubric_snapshot_hash": "sha256:00"})");

// Reads a record from `value` and answers it written again, as text.
template <typename Record>
Result<json> read_and_write(const json& value) {
    // A reader's refusal becomes this function's error, which the loop below compares by its
    // start. A record read is dumped and wrapped as a JSON string, so that each case compares a
    // single text.
    BRIVEL_TRY(auto record, ArgumentReader<Record>::read(value));
    return json(to_ordered_json(record).dump());
}

TEST(WireRecords, ReadByNameOrFromTheArrayForm) {
    struct Case {
        const char* what;
        std::function<Result<json>(const json&)> read;
        json value;
        std::string expected;  // the record written again, or the start of the refusal
    };
    // Each is a pointer to one instantiation, kept in the std::function field so that one table
    // can mix record types.
    auto score_request = &read_and_write<ScoreRequest>;
    auto compile_request = &read_and_write<CompileRubricRequest>;
    auto compile_result = &read_and_write<CompileRubricResult>;
    auto result = &read_and_write<ScoreResult>;
    auto crash = &read_and_write<CrashReportPayload>;
    // Leaving out red_line_reason is accepted, and the record writes it back as null, as
    // written_result shows.
    json without_reason = score_result;
    without_reason.erase("red_line_reason");
    json with_extra = score_result;
    with_extra["confidence"] = 0.9;
    json score_array = json::array();
    // These names follow the order in which ScoreResult writes its members. The array form is read
    // by position in that same order, so pushing each value in this order makes a valid 11-element
    // array.
    for (const char* name :
         {"total_score", "hard_total", "soft_total", "dimensions", "summary", "pros", "cons",
          "red_line_triggered", "red_line_reason", "rubric_snapshot_id", "rubric_snapshot_hash"})
        score_array.push_back(score_result[name]);
    // One element more (12) must be refused, not truncated.
    json score_array_too_long = score_array;
    score_array_too_long.push_back(1);
    json total_as_text = score_result;
    total_as_text["total_score"] = "85";
    json reason_as_number = score_result;
    reason_as_number["red_line_reason"] = 5;
    // Every readable score result, whether given by name, without its reason, with an extra member
    // or as an array, must come back as exactly this text. The members follow the record's order,
    // not the alphabet.
    const std::string written_result =
        R"({"total_score":85.0,"hard_total":50.5,"soft_total":34.5,"dimensions":[{"id":"hard.x","score":90,"weight":0.25}],"summary":"s","pros":["p"],"cons":[],"red_line_triggered":false,"red_line_reason":null,"rubric_snapshot_id":"B1-rubric-v1","rubric_snapshot_hash":"sha256:00"})";

    // Among the cases: rubric_snapshot and final_rubric content are generic values, and their
    // members come back sorted ("z","a" becomes "a","z"). category_id_override is left out when
    // absent or null, and written last when present, even if it was sent first.
    // CompileRubricRequest takes 4 or 5 array elements. CrashReportPayload needs only source by
    // name, with the rest null, but needs all 7 elements as an array.
    const Case cases[] = {
        {"score request with an extra member",
         score_request,
         {{"resume_text", "t"},
          {"resume_filename", "a.pdf"},
          {"rubric_snapshot", {{"z", 1}, {"a", 2}}},
          {"extra", true}},
         R"({"resume_text":"t","resume_filename":"a.pdf","rubric_snapshot":{"a":2,"z":1}})"},
        {"score request as an array",
         score_request,
         {"t", "a.pdf", nullptr},
         R"({"resume_text":"t","resume_filename":"a.pdf","rubric_snapshot":null})"},
        {"score request array too long",
         score_request,
         {"t", "a.pdf", nullptr, 1},
         "invalid length 4, expected struct ScoreRequest with 3 elements"},
        {"score request array too short",
         score_request,
         {"t", "a.pdf"},
         "invalid length 2, expected struct ScoreRequest with 3 elements"},
        {"score request not a record", score_request, "text",
         "invalid type: string `\"text\"`, expected struct ScoreRequest"},
        {"score request without snapshot",
         score_request,
         {{"resume_text", "t"}, {"resume_filename", "a.pdf"}},
         "missing field `rubric_snapshot` of struct ScoreRequest"},
        {"score request with a numeric text",
         score_request,
         {{"resume_text", 5}, {"resume_filename", "a.pdf"}, {"rubric_snapshot", nullptr}},
         "invalid type: number `5`, expected a string, in field `resume_text` of struct "
         "ScoreRequest"},
        {"compile request, override absent",
         compile_request,
         {{"evaluation_id", "E1"},
          {"jd_text", "jd"},
          {"hr_preferences", nullptr},
          {"red_lines", {"r"}}},
         R"({"evaluation_id":"E1","jd_text":"jd","hr_preferences":null,"red_lines":["r"]})"},
        {"compile request, override null",
         compile_request,
         {{"evaluation_id", "E1"},
          {"jd_text", "jd"},
          {"hr_preferences", json::array()},
          {"red_lines", json::array()},
          {"category_id_override", nullptr}},
         R"({"evaluation_id":"E1","jd_text":"jd","hr_preferences":[],"red_lines":[]})"},
        {"compile request, override text comes last",
         compile_request,
         {{"category_id_override", "cat"},
          {"evaluation_id", "E1"},
          {"jd_text", "jd"},
          {"hr_preferences", {{{"weight", 5}, {"text", "Go"}}}},
          {"red_lines", json::array()}},
         R"({"evaluation_id":"E1","jd_text":"jd","hr_preferences":[{"text":"Go","weight":5}],"red_lines":[],"category_id_override":"cat"})"},
        {"compile request array without override",
         compile_request,
         {"E1", "jd", nullptr, json::array()},
         R"({"evaluation_id":"E1","jd_text":"jd","hr_preferences":null,"red_lines":[]})"},
        {"compile request array with override",
         compile_request,
         {"E1", "jd", nullptr, json::array(), "c"},
         R"({"evaluation_id":"E1","jd_text":"jd","hr_preferences":null,"red_lines":[],"category_id_override":"c"})"},
        {"compile request array too long",
         compile_request,
         {"E1", "jd", nullptr, json::array(), "c", 1},
         "invalid length 6, expected struct CompileRubricRequest with 4 to 5 elements"},
        {"compile request without preferences",
         compile_request,
         {{"evaluation_id", "E1"}, {"jd_text", "jd"}, {"red_lines", json::array()}},
         "missing field `hr_preferences` of struct CompileRubricRequest"},
        {"compile request with a numeric red line",
         compile_request,
         {{"evaluation_id", "E1"},
          {"jd_text", "jd"},
          {"hr_preferences", nullptr},
          {"red_lines", {1}}},
         "invalid type: number `1`, expected a string, in field `red_lines`"},
        {"compile request with a numeric override",
         compile_request,
         {{"evaluation_id", "E1"},
          {"jd_text", "jd"},
          {"hr_preferences", nullptr},
          {"red_lines", json::array()},
          {"category_id_override", 3}},
         "invalid type: number `3`, expected a string or null"},
        {"compile result",
         compile_result,
         {{"classification", nullptr}, {"final_rubric", {{"content", {{"b", 1}, {"a", 2}}}}}},
         R"({"final_rubric":{"content":{"a":2,"b":1}},"classification":null})"},
        {"compile result not a record", compile_result, true,
         "invalid type: boolean `true`, expected struct CompileRubricResult"},
        {"compile result without classification",
         compile_result,
         {{"final_rubric", 1}},
         "missing field `classification` of struct CompileRubricResult"},
        {"score result", result, score_result, written_result},
        {"score result without reason", result, without_reason, written_result},
        {"score result with an extra member", result, with_extra, written_result},
        {"score result as an array", result, score_array, written_result},
        {"score result array too long", result, score_array_too_long,
         "invalid length 12, expected struct ScoreResult with 11 elements"},
        {"score result with a total as text", result, total_as_text,
         "invalid type: string `\"85\"`, expected a number, in field `total_score`"},
        {"score result with a numeric reason", result, reason_as_number,
         "invalid type: number `5`, expected a string or null, in field `red_line_reason`"},
        {"score result not a record", result, nullptr,
         "invalid type: null `null`, expected struct ScoreResult"},
        {"crash report with only a source",
         crash,
         {{"source", "web"}, {"extra", 1}},
         R"({"source":"web","app_version":null,"os_info":null,"error_type":null,"error_message":null,"stack_trace":null,"metadata":null})"},
        {"crash report as an array",
         crash,
         {"s", "1", "linux", "panic", "m", "f:1:2", {{"k", 1}}},
         R"({"source":"s","app_version":"1","os_info":"linux","error_type":"panic","error_message":"m","stack_trace":"f:1:2","metadata":{"k":1}})"},
        {"crash report array of six",
         crash,
         {"s", "1", "linux", "panic", "m", "f:1:2"},
         "invalid length 6, expected struct CrashReportPayload with 7 elements"},
        {"crash report without source",
         crash,
         {{"error_message", "m"}},
         "missing field `source` of struct CrashReportPayload"},
        {"crash report with a numeric version",
         crash,
         {{"source", "s"}, {"app_version", 1}},
         "invalid type: number `1`, expected a string or null, in field `app_version`"},
        {"crash report not a record", crash, 7,
         "invalid type: number `7`, expected struct CrashReportPayload"},
    };
    // A read that succeeds where a refusal was expected compares its written text with the refusal
    // and so fails. A refusal needs only to start with the expected text, so context after it,
    // such as the struct named after a field, may vary.
    for (const auto& c : cases) {
        auto read = c.read(c.value);
        if (read.is_ok())
            EXPECT_EQ(read.value().get<std::string>(), c.expected) << c.what;
        else
            EXPECT_THAT(read.error(), testing::StartsWith(c.expected)) << c.what;
    }
}

TEST(WireRecords, LongValuesAreQuotedShortInRefusals) {
    // A 100000-character string given where a record is expected: the refusal quotes the value,
    // and its length checks that the quote is cut short instead of repeated in full.
    auto read = ArgumentReader<ScoreRequest>::read(json(std::string(100000, 'x')));
    ASSERT_TRUE(read.is_error());
    EXPECT_LT(read.error().size(), 200u);
}

TEST(WireRecords, ResultDocumentsRefuseAMemberGivenTwice) {
    // dump() of an object ends in its closing brace. Dropping that brace and appending another
    // "summary" gives a document naming summary twice, which read_record_document must refuse at
    // the top level.
    std::string body = score_result.dump();
    EXPECT_TRUE(read_record_document<ScoreResult>(body).is_ok());
    std::string twice = body.substr(0, body.size() - 1) + R"(,"summary":"again"})";
    EXPECT_THAT(read_record_document<ScoreResult>(twice).error(),
                HasSubstr("duplicate field `summary`"));
}

}  // namespace
}  // namespace brivel
