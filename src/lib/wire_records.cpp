/*
 * Checks JSON text more strictly than nlohmann's parser does, reads the service's records field by
 * field, and writes them back as ordered JSON. parse_strict_json runs a StrictChecker pass over
 * the text first and only then builds the value. RecordFields::open accepts either an object or a
 * positional array and checks the array's length. After that, each ArgumentReader pulls fields by
 * index, and index i stands for the i-th name given to open. Every error names the field and the
 * "struct X" record. The to_ordered_json overloads write members in the order the readers read
 * them.
 */
#include "wire_records.h"

#include <fmt/format.h>

#include <set>

namespace brivel {

namespace {

using nlohmann::json;

// The checks that nlohmann's own parser does not make, as a SAX pass over the whole document
// before it is decoded: nesting depth and members given twice. (It refuses numbers out of range
// itself.)
class StrictChecker {
public:
    explicit StrictChecker(DuplicateMembers duplicates) : m_duplicates(duplicates) {}

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const json::string_t&) { return true; }
    bool string(json::string_t&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return enter(); }
    // Names are counted only at depth 1, so only the members of a top-level object are checked.
    // Objects nested in it, or inside a top-level array, start at depth 2 and are never checked.
    // Under KeepLast nothing is checked, and duplicates are left to the full parse.
    bool key(json::string_t& name) {
        if (m_depth != 1 || m_duplicates == DuplicateMembers::KeepLast)
            return true;
        if (!m_top_level_names.insert(name).second)
            return fail(fmt::format("duplicate field `{}`", name));
        return true;
    }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() { return leave(); }
    // Keeps nlohmann's own message so that parse_strict_json reports it rather than the generic
    // "malformed JSON". Returning false stops the pass.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        return fail(error.what());
    }

    const std::string& error() const { return m_error; }

private:
    // Objects and arrays count alike, and the pass fails on the first opening that goes past
    // max_json_depth. With a limit of 2, "[[1]]" passes and "[[[1]]]" fails at its third bracket.
    bool enter() {
        if (++m_depth > max_json_depth)
            return fail(shell::nesting_limit_text());
        return true;
    }
    bool leave() {
        --m_depth;
        return true;
    }
    bool fail(std::string error) {
        m_error = std::move(error);
        return false;
    }

    DuplicateMembers m_duplicates;
    int m_depth = 0;
    std::set<std::string> m_top_level_names;
    std::string m_error;
};

}  // namespace

// The SAX pass builds no value, so a second full parse is needed. It runs only after the checks
// pass, so a too-deep or duplicated document is never built.
Result<json> parse_strict_json(std::string_view text, DuplicateMembers duplicates) {
    // nlohmann skips a byte-order mark silently; a document must not start with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error{"a byte-order mark is not JSON white space"};
    StrictChecker checker(duplicates);
    // Passing true for strict makes any text after the first document a failure. Passing false for
    // the last argument leaves comments as errors.
    bool well_formed = json::sax_parse(text, &checker, json::input_format_t::json, true, false);
    if (!well_formed)
        return Error{checker.error().empty() ? std::string("malformed JSON") : checker.error()};
    // With exceptions turned off, a parse failure shows up as a discarded value and is not thrown.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded())
        return Error{"malformed JSON"};
    return value;
}

// The length check comes before the type check and applies only to arrays. An object may have any
// number of members, and members not in `names` are simply never looked up. With 5 names and a
// minimum of 4, an array of 3 gives "invalid length 3, expected struct CompileRubricRequest with 4
// to 5 elements".
Result<RecordFields> RecordFields::open(const json& value, std::string_view record,
                                        std::initializer_list<std::string_view> names,
                                        std::size_t min_array_length) {
    std::string record_name = fmt::format("struct {}", record);
    if (value.is_array() && (value.size() < min_array_length || value.size() > names.size())) {
        std::string expected = min_array_length == names.size()
                                   ? fmt::format("{}", names.size())
                                   : fmt::format("{} to {}", min_array_length, names.size());
        return Error{fmt::format("invalid length {}, expected {} with {} elements", value.size(),
                                 record_name, expected)};
    }
    if (!value.is_object() && !value.is_array())
        return invalid_type_error(value, record_name);
    return RecordFields(value, std::move(record_name), std::vector<std::string_view>(names));
}

// In an array the fields are positional, so an index at or past the end counts as missing. This is
// how an array may leave out trailing fields down to min_array_length. In an object the field is
// looked up by its name.
const json* RecordFields::find(std::size_t index) const {
    if (m_value.is_array())
        return index < m_value.size() ? &m_value[index] : nullptr;
    auto member = m_value.find(m_names[index]);
    return member == m_value.end() ? nullptr : &*member;
}

Result<const json*> RecordFields::require(std::size_t index) const {
    const json* member = find(index);
    if (!member)
        return Error{fmt::format("missing field `{}` of {}", m_names[index], m_record)};
    return member;
}

// Wraps the generic type error text with the field name and the record name.
Error RecordFields::wrong_type(std::size_t index, const json& value,
                               std::string_view expected) const {
    return Error{fmt::format("{}, in field `{}` of {}", invalid_type_error(value, expected).text,
                             m_names[index], m_record)};
}

Result<std::string> RecordFields::string(std::size_t index) const {
    BRIVEL_TRY(const json* member, require(index));
    if (!member->is_string())
        return wrong_type(index, *member, "a string");
    return member->get<std::string>();
}

// A missing field and an explicit null both give an empty optional, and any other non-string is an
// error.
Result<std::optional<std::string>> RecordFields::optional_string(std::size_t index) const {
    const json* member = find(index);
    if (!member || member->is_null())
        return std::optional<std::string>();
    if (!member->is_string())
        return wrong_type(index, *member, "a string or null");
    return std::optional<std::string>(member->get<std::string>());
}

Result<double> RecordFields::number(std::size_t index) const {
    BRIVEL_TRY(const json* member, require(index));
    if (!member->is_number())
        return wrong_type(index, *member, "a number");
    return member->get<double>();
}

Result<bool> RecordFields::boolean(std::size_t index) const {
    BRIVEL_TRY(const json* member, require(index));
    if (!member->is_boolean())
        return wrong_type(index, *member, "a boolean");
    return member->get<bool>();
}

// The first element that is not a string fails the whole field. That error reports the element's
// own type under the field's name.
Result<std::vector<std::string>> RecordFields::strings(std::size_t index) const {
    BRIVEL_TRY(const json* member, require(index));
    if (!member->is_array())
        return wrong_type(index, *member, "an array of strings");
    std::vector<std::string> texts;
    texts.reserve(member->size());
    for (const auto& element : *member) {
        if (!element.is_string())
            return wrong_type(index, element, "a string");
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

Result<json> RecordFields::any(std::size_t index) const {
    BRIVEL_TRY(const json* member, require(index));
    return *member;
}

// A missing field and a present null both come back as null, so the caller cannot tell them apart.
json RecordFields::optional_any(std::size_t index) const {
    const json* member = find(index);
    return member ? *member : json(nullptr);
}

// The minimum of 4 lets an array leave out category_id_override. An object may also lack it,
// because optional_string accepts a missing field.
Result<CompileRubricRequest> ArgumentReader<CompileRubricRequest>::read(const json& value) {
    BRIVEL_TRY(auto fields, RecordFields::open(value, "CompileRubricRequest",
                                               {"evaluation_id", "jd_text", "hr_preferences",
                                                "red_lines", "category_id_override"},
                                               4));
    CompileRubricRequest request;
    BRIVEL_TRY(request.evaluation_id, fields.string(0));
    BRIVEL_TRY(request.jd_text, fields.string(1));
    BRIVEL_TRY(request.hr_preferences, fields.any(2));
    BRIVEL_TRY(request.red_lines, fields.strings(3));
    BRIVEL_TRY(request.category_id_override, fields.optional_string(4));
    return request;
}

Result<CompileRubricResult> ArgumentReader<CompileRubricResult>::read(const json& value) {
    BRIVEL_TRY(auto fields, RecordFields::open(value, "CompileRubricResult",
                                               {"final_rubric", "classification"}));
    CompileRubricResult result;
    BRIVEL_TRY(result.final_rubric, fields.any(0));
    BRIVEL_TRY(result.classification, fields.any(1));
    return result;
}

Result<ScoreRequest> ArgumentReader<ScoreRequest>::read(const json& value) {
    BRIVEL_TRY(auto fields,
               RecordFields::open(value, "ScoreRequest",
                                  {"resume_text", "resume_filename", "rubric_snapshot"}));
    ScoreRequest request;
    BRIVEL_TRY(request.resume_text, fields.string(0));
    BRIVEL_TRY(request.resume_filename, fields.string(1));
    BRIVEL_TRY(request.rubric_snapshot, fields.any(2));
    return request;
}

// The eleven indices follow the order of the names, and to_ordered_json writes them in that same
// order. A written result therefore reads back the same in either form.
Result<ScoreResult> ArgumentReader<ScoreResult>::read(const json& value) {
    BRIVEL_TRY(auto fields, RecordFields::open(
                                value, "ScoreResult",
                                {"total_score", "hard_total", "soft_total", "dimensions", "summary",
                                 "pros", "cons", "red_line_triggered", "red_line_reason",
                                 "rubric_snapshot_id", "rubric_snapshot_hash"}));
    ScoreResult result;
    BRIVEL_TRY(result.total_score, fields.number(0));
    BRIVEL_TRY(result.hard_total, fields.number(1));
    BRIVEL_TRY(result.soft_total, fields.number(2));
    BRIVEL_TRY(result.dimensions, fields.any(3));
    BRIVEL_TRY(result.summary, fields.string(4));
    BRIVEL_TRY(result.pros, fields.strings(5));
    BRIVEL_TRY(result.cons, fields.strings(6));
    BRIVEL_TRY(result.red_line_triggered, fields.boolean(7));
    BRIVEL_TRY(result.red_line_reason, fields.optional_string(8));
    BRIVEL_TRY(result.rubric_snapshot_id, fields.string(9));
    BRIVEL_TRY(result.rubric_snapshot_hash, fields.string(10));
    return result;
}

nlohmann::ordered_json to_ordered_json(const CompileRubricRequest& request) {
    nlohmann::ordered_json out;
    out["evaluation_id"] = request.evaluation_id;
    out["jd_text"] = request.jd_text;
    out["hr_preferences"] = request.hr_preferences;
    out["red_lines"] = request.red_lines;
    // An absent override is left out of the request entirely rather than written as null.
    if (request.category_id_override)
        out["category_id_override"] = *request.category_id_override;
    return out;
}

nlohmann::ordered_json to_ordered_json(const CompileRubricResult& result) {
    nlohmann::ordered_json out;
    out["final_rubric"] = result.final_rubric;
    out["classification"] = result.classification;
    return out;
}

nlohmann::ordered_json to_ordered_json(const ScoreRequest& request) {
    nlohmann::ordered_json out;
    out["resume_text"] = request.resume_text;
    out["resume_filename"] = request.resume_filename;
    out["rubric_snapshot"] = request.rubric_snapshot;
    return out;
}

nlohmann::ordered_json to_ordered_json(const ScoreResult& result) {
    nlohmann::ordered_json out;
    out["total_score"] = result.total_score;
    out["hard_total"] = result.hard_total;
    out["soft_total"] = result.soft_total;
    out["dimensions"] = result.dimensions;
    out["summary"] = result.summary;
    out["pros"] = result.pros;
    out["cons"] = result.cons;
    out["red_line_triggered"] = result.red_line_triggered;
    // red_line_reason is always written, as null when absent, unlike the override in the request.
    out["red_line_reason"] =
        result.red_line_reason ? nlohmann::ordered_json(*result.red_line_reason) : nullptr;
    out["rubric_snapshot_id"] = result.rubric_snapshot_id;
    out["rubric_snapshot_hash"] = result.rubric_snapshot_hash;
    return out;
}

}  // namespace brivel
