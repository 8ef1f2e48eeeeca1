/*
 * Tests dispatch_command through call(), which gives each command a Responder that fulfils a
 * promise and waits for the answer only when the table accepts the name. The tests cover names the
 * table leaves to the bridge and the exact texts of argument errors. They also check that large
 * and deeply nested arguments are refused with a short message, and that a Responder answers only
 * once.
 */
#include <future>

#include <gtest/gtest.h>

#include "command_table.h"

namespace brivel {
namespace {

struct Answer {
    bool dispatched = false;
    std::optional<Result<nlohmann::json>> result;
};

// The Responder captures the local promise by reference. future.get keeps the frame alive until
// the answer is set, but it would block forever on a dispatched command that never answers.
Answer call(std::string name, nlohmann::json arguments) {
    std::promise<Result<nlohmann::json>> promise;
    auto future = promise.get_future();
    shell::CommandCall command{std::move(name), std::move(arguments),
                               shell::Responder([&](Result<nlohmann::json> r) { promise.set_value(std::move(r)); })};
    Answer answer;
    answer.dispatched = dispatch_command(command);
    // A command the table does not accept has no result, and waiting on its future would never
    // return.
    if (answer.dispatched)
        answer.result = future.get();
    return answer;
}

TEST(CommandTable, UnknownNamesAreLeftToTheBridge) {
    // Matching is exact: a change of case, a trailing space, the empty name and camel case all go
    // undispatched, and are left to unknown_command_error.
    for (const char* name : {"Scan_folder", "scan_folder ", "", "scanFolder"}) {
        auto answer = call(name, {{"folderPath", "/tmp"}});
        EXPECT_FALSE(answer.dispatched) << name;
    }
    EXPECT_EQ(unknown_command_error("Scan_folder").text, "Command Scan_folder not found");
}

TEST(CommandTable, ArgumentErrors) {
    struct Case {
        const char* command;
        nlohmann::json arguments;
        const char* error;
    };
    // Keys are case-sensitive, so "folderpath" counts as missing. An array of arguments is
    // reported as a missing key, just like an object without the key.
    const Case cases[] = {
        {"scan_folder", nlohmann::json::object(),
         "invalid args `folderPath` for command `scan_folder`: command scan_folder missing "
         "required key folderPath"},
        {"scan_folder", {{"folderpath", "/tmp"}},
         "invalid args `folderPath` for command `scan_folder`: command scan_folder missing "
         "required key folderPath"},
        {"scan_folder", {{"folderPath", 5}},
         "invalid args `folderPath` for command `scan_folder`: invalid type: number `5`, "
         "expected a string"},
        {"open_file", {{"filePath", nullptr}},
         "invalid args `filePath` for command `open_file`: invalid type: null `null`, expected "
         "a string"},
        {"check_file_exists", nlohmann::json::array({"/tmp"}),
         "invalid args `filePath` for command `check_file_exists`: command check_file_exists "
         "missing required key filePath"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.command, c.arguments);
        ASSERT_TRUE(answer.dispatched) << c.command;
        ASSERT_TRUE(answer.result->is_error()) << c.command;
        EXPECT_EQ(answer.result->error(), c.error);
    }
}

// A value nested `levels` deep: arrays inside arrays, the outermost being the first level.
nlohmann::json nested(int levels) {
    return nlohmann::json::parse(std::string(levels, '[') + std::string(levels, ']'));
}

// Arguments holding `value` under `key`, moved in: a copy of a deep value would itself recurse.
nlohmann::json arguments_with(const char* key, nlohmann::json value) {
    nlohmann::json arguments = nlohmann::json::object();
    arguments[key] = std::move(value);
    return arguments;
}

TEST(CommandTable, LargeAndDeepArgumentsAreRefusedInFewWords) {
    const std::string refusal = "invalid args `folderPath` for command `scan_folder`: ";
    // Millions of elements are quoted by their first few bytes only.
    auto large =
        call("scan_folder", arguments_with("folderPath", std::vector<int>(300'000, 7)));
    // The quote is "[" plus 39 "7," plus a last "7", which is 1 + 78 + 1 = 80 bytes. Long values
    // are cut to their first 80 bytes, followed by "...".
    std::string first_bytes = "[";
    for (int i = 0; i < 39; ++i)
        first_bytes += "7,";
    first_bytes += "7";
    EXPECT_EQ(large.result->error(),
              refusal + "invalid type: array `" + first_bytes + "...`, expected a string");

    // Nesting is limited as in the service's answers; quoting or copying a value 200,000
    // levels deep would overflow the stack.
    auto deep = call("scan_folder", arguments_with("folderPath", nested(200'000)));
    ASSERT_TRUE(deep.result->is_error());
    EXPECT_EQ(deep.result->error(),
              refusal + "recursion limit exceeded: more than 127 nested levels");
    // The limit counts the outermost array as level one: 128 levels are refused.
    EXPECT_EQ(call("scan_folder", arguments_with("folderPath", nested(128))).result->error(),
              refusal + "recursion limit exceeded: more than 127 nested levels");
    // 127 levels pass the depth check and fail only on type. Their quote is the first 80 bytes,
    // all "[", cut the same way as the long array.
    EXPECT_EQ(call("scan_folder", arguments_with("folderPath", nested(127))).result->error(),
              refusal + "invalid type: array `" + std::string(80, '[') +
                  "...`, expected a string");

    // The same for the service commands' records, before any request is made.
    nlohmann::json request = {{"resume_text", ""}, {"resume_filename", "a.pdf"}};
    // A deep value inside one field of a record is refused with the same text before the request
    // is used, so the score command never sends it on.
    request["rubric_snapshot"] = nested(200'000);
    auto score = call("score_resume", arguments_with("request", std::move(request)));
    ASSERT_TRUE(score.result->is_error());
    EXPECT_EQ(score.result->error(), "invalid args `request` for command `score_resume`: "
                                     "recursion limit exceeded: more than 127 nested levels");
}

TEST(CommandTable, ResponderAnswersOnce) {
    int answers = 0;
    shell::Responder responder([&](Result<nlohmann::json>) { ++answers; });
    // The reject after the resolve is ignored, so the callback runs once and answered() stays
    // true.
    responder.resolve(1);
    responder.reject("x");
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(responder.answered());
}

}  // namespace
}  // namespace brivel
