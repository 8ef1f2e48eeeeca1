#include <future>

#include <gtest/gtest.h>

#include "command_table.h"

namespace brivel {
namespace {

struct Answer {
    bool dispatched = false;
    std::optional<Result<nlohmann::json>> result;
};

Answer call(std::string name, nlohmann::json arguments) {
    std::promise<Result<nlohmann::json>> promise;
    auto future = promise.get_future();
    shell::CommandCall command{std::move(name), std::move(arguments),
                               shell::Responder([&](Result<nlohmann::json> r) { promise.set_value(std::move(r)); })};
    Answer answer;
    answer.dispatched = dispatch_command(command);
    if (answer.dispatched)
        answer.result = future.get();
    return answer;
}

TEST(CommandTable, UnknownNamesAreLeftToTheBridge) {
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

TEST(CommandTable, ResponderAnswersOnce) {
    int answers = 0;
    shell::Responder responder([&](Result<nlohmann::json>) { ++answers; });
    responder.resolve(1);
    responder.reject("x");
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(responder.answered());
}

}  // namespace
}  // namespace brivel
