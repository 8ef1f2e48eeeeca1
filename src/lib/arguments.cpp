/*
 * Reads typed command arguments out of JSON values and builds the errors for absent or malformed
 * ones. The path reader reuses the string reader and then turns the text into the path's bytes
 * through shell::path_of_text. A missing key is worded as a malformed-argument error, so both
 * kinds of failure reach the page through shell::command_argument_error.
 */
#include "arguments.h"

#include <fmt/format.h>

#include "bridge.h"
#include "path_text.h"

namespace brivel {

// Integer, unsigned and float values all count as "number"; any other kind, such as binary or
// discarded, falls back to "value".
std::string json_kind_name(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return "number";
    case nlohmann::json::value_t::string:
        return "string";
    case nlohmann::json::value_t::array:
        return "array";
    case nlohmann::json::value_t::object:
        return "object";
    default:
        return "value";
    }
}

Error invalid_type_error(const nlohmann::json& value, std::string_view expected) {
    return Error{fmt::format("invalid type: {} `{}`, expected {}", json_kind_name(value),
                             shell::quote_json(value), expected)};
}

Result<std::string> ArgumentReader<std::string>::read(const nlohmann::json& value) {
    if (!value.is_string())
        return invalid_type_error(value, "a string");
    return value.get<std::string>();
}

Result<LocalPath> ArgumentReader<LocalPath>::read(const nlohmann::json& value) {
    BRIVEL_TRY(auto text, ArgumentReader<std::string>::read(value));
    BRIVEL_TRY(auto bytes, shell::path_of_text(text));
    return LocalPath{std::move(bytes)};
}

// The missing key gets its own reader-style text, then the same wrapper as a value that failed its
// reader.
Error missing_argument_error(std::string_view command, std::string_view key) {
    return malformed_argument_error(
        command, key, fmt::format("command {} missing required key {}", command, key));
}

Error malformed_argument_error(std::string_view command, std::string_view key,
                               std::string_view reader_error) {
    return Error{shell::command_argument_error(command, key, reader_error)};
}

}  // namespace brivel
