#pragma once

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "result.h"

// The records that travel between the web client, the native core and the scoring service.
// They are read by member name or from the array form (the members' values in declaration
// order), and written compactly in declaration order. Members typed as generic JSON values are
// nlohmann::json, whose objects keep their members sorted by name: that is what the service and
// the web client receive, and nothing on either side depends on member order.
namespace brivel {

struct CompileRubricRequest {
    std::string evaluation_id;
    std::string jd_text;
    nlohmann::json hr_preferences;
    std::vector<std::string> red_lines;
    std::optional<std::string> category_id_override;
};

struct CompileRubricResult {
    nlohmann::json final_rubric;
    nlohmann::json classification;
};

struct ScoreRequest {
    std::string resume_text;
    std::string resume_filename;
    nlohmann::json rubric_snapshot;
};

struct ScoreResult {
    double total_score = 0;
    double hard_total = 0;
    double soft_total = 0;
    nlohmann::json dimensions;
    std::string summary;
    std::vector<std::string> pros;
    std::vector<std::string> cons;
    bool red_line_triggered = false;
    std::optional<std::string> red_line_reason;
    std::string rubric_snapshot_id;
    std::string rubric_snapshot_hash;
};

// Writing: the members in declaration order. `category_id_override` is left out unless it is a
// text; `red_line_reason` is always written, as null when there is none.
nlohmann::ordered_json to_ordered_json(const CompileRubricRequest& request);
nlohmann::ordered_json to_ordered_json(const CompileRubricResult& result);
nlohmann::ordered_json to_ordered_json(const ScoreRequest& request);
nlohmann::ordered_json to_ordered_json(const ScoreResult& result);

template <>
struct ArgumentReader<CompileRubricRequest> {
    static Result<CompileRubricRequest> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<CompileRubricResult> {
    static Result<CompileRubricResult> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<ScoreRequest> {
    static Result<ScoreRequest> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<ScoreResult> {
    static Result<ScoreResult> read(const nlohmann::json& value);
};

// What a member given twice at the outermost level of a document means. Records refuse it;
// a generic value keeps the last one, as everywhere inside the records too.
enum class DuplicateMembers {
    Refuse,
    KeepLast,
};

// Reads a document received from the service: exactly one JSON value with nothing but JSON white
// space around it, no more than max_json_depth levels, numbers within the range of a double.
// Answers the value or the reader's error text.
Result<nlohmann::json> parse_strict_json(std::string_view text, DuplicateMembers duplicates);

// Reads a record straight from the bytes of an answer body: the strict reading above (a member
// of the record given twice refuses it), then the record's own reader.
template <typename Record>
Result<Record> read_record_document(std::string_view bytes) {
    BRIVEL_TRY(auto value, parse_strict_json(bytes, DuplicateMembers::Refuse));
    return ArgumentReader<Record>::read(value);
}

// Locates the members of one record in a JSON value given either as an object (by name;
// undeclared members are skipped) or as an array (by position), and reads them with the JSON
// type the record declares. Shared by every record reader; refusals name the record as
// "struct NAME".
class RecordFields {
public:
    // `min_array_length` is the shortest array form accepted: the record's member count unless
    // optional members at the end may be left off.
    static Result<RecordFields> open(const nlohmann::json& value, std::string_view record,
                                     std::initializer_list<std::string_view> names,
                                     std::size_t min_array_length);
    static Result<RecordFields> open(const nlohmann::json& value, std::string_view record,
                                     std::initializer_list<std::string_view> names) {
        return open(value, record, names, names.size());
    }

    Result<std::string> string(std::size_t index) const;
    Result<std::optional<std::string>> optional_string(std::size_t index) const;
    Result<double> number(std::size_t index) const;
    Result<bool> boolean(std::size_t index) const;
    Result<std::vector<std::string>> strings(std::size_t index) const;
    // Any JSON value, null included; the member must be there.
    Result<nlohmann::json> any(std::size_t index) const;
    // Any JSON value; an absent member reads as null.
    nlohmann::json optional_any(std::size_t index) const;

private:
    RecordFields(const nlohmann::json& value, std::string record,
                 std::vector<std::string_view> names)
        : m_value(value), m_record(std::move(record)), m_names(std::move(names)) {}

    const nlohmann::json* find(std::size_t index) const;
    Result<const nlohmann::json*> require(std::size_t index) const;
    Error wrong_type(std::size_t index, const nlohmann::json& value,
                     std::string_view expected) const;

    const nlohmann::json& m_value;
    std::string m_record;
    std::vector<std::string_view> m_names;
};

}  // namespace brivel
