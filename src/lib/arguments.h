#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json_limits.h"
#include "result.h"

namespace brivel {

// How one kind of argument is read from its JSON value. A reader answers the value or the JSON
// reader's own error text; record types add a specialisation beside their definition.
template <typename T>
struct ArgumentReader;

template <>
struct ArgumentReader<std::string> {
    static Result<std::string> read(const nlohmann::json& value);
};

// A path the page gives: its text as the application hands paths to the page (path_text.h),
// read back into the path's own bytes. Every command that takes a path reads it so.
struct LocalPath {
    std::string bytes;
};

template <>
struct ArgumentReader<LocalPath> {
    static Result<LocalPath> read(const nlohmann::json& value);
};

// The deepest nesting of arrays and objects that an argument or an answer may have.
using shell::max_json_depth;

// The JSON kind of a value as error texts name it ("string", "number", "object", ...).
std::string json_kind_name(const nlohmann::json& value);

// The JSON reader's refusal of a value of the wrong kind; the value is quoted short.
Error invalid_type_error(const nlohmann::json& value, std::string_view expected);

Error missing_argument_error(std::string_view command, std::string_view key);
Error malformed_argument_error(std::string_view command, std::string_view key,
                               std::string_view reader_error);

// Reads the argument `key` of `command` from the call's arguments object. Members that the
// command does not read are ignored.
template <typename T>
Result<T> read_argument(const nlohmann::json& arguments, std::string_view command,
                        std::string_view key) {
    if (!arguments.is_object())
        return missing_argument_error(command, key);
    auto member = arguments.find(key);
    if (member == arguments.end())
        return missing_argument_error(command, key);
    // Checked before the reader copies any of it.
    if (shell::nests_deeper_than(*member, max_json_depth))
        return malformed_argument_error(command, key, shell::nesting_limit_text());
    auto value = ArgumentReader<T>::read(*member);
    if (value.is_error())
        return malformed_argument_error(command, key, value.error());
    return value;
}

}  // namespace brivel
