#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

// Limits on JSON that comes from outside: a page's call, a command's argument, a service's
// answer. Copying and writing a value recurse once per level, so a value nested deep enough
// would overflow the stack; parsing and destroying one do not.
namespace brivel::shell {

// The deepest nesting of arrays and objects accepted; the value itself is the first level.
inline constexpr int max_json_depth = 127;

// True when `value` nests arrays and objects more than `levels` deep. Walks without recursion,
// so it is safe on any value.
bool nests_deeper_than(const nlohmann::json& value, int levels);

// What a refusal for too deep a value says.
std::string nesting_limit_text();

// The value's compact JSON, cut after `limit` bytes (on a character boundary, with "..."), for
// quoting in error texts. Only the part that is quoted is written, however large or deep the
// value.
std::string quote_json(const nlohmann::json& value, std::size_t limit = 80);

}  // namespace brivel::shell
