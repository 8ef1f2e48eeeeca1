#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "dialog_answers.h"

namespace brivel::shell {
namespace {

namespace fs = std::filesystem;

fs::path answers_file() {
    return fs::temp_directory_path() /
           ("brivel-dialog-answers-" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DialogAnswers, EachDialogTakesTheFirstLineAndLeavesTheRest) {
    struct Case {
        const char* queued;
        std::optional<std::string> answer;
        const char* left;
    };
    const Case cases[] = {
        {"/home/u/简历 2024\n/home/u/b.json\n", "/home/u/简历 2024", "/home/u/b.json\n"},
        {"\n/home/u/b.json\n", std::nullopt, "/home/u/b.json\n"},  // an empty line cancels
        {"/home/u/last", "/home/u/last", ""},                      // no final line break
        {"/home/u/crlf\r\n", "/home/u/crlf", ""},
        {"", std::nullopt, ""},  // nothing left: cancelled, and the file stays empty
    };
    auto file = answers_file();
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.queued;
        EXPECT_EQ(take_dialog_answer(file), c.answer) << c.queued;
        EXPECT_EQ(contents(file), c.left) << c.queued;
    }
    fs::remove(file);
    // No file at all is a cancelled dialog too, and makes none.
    EXPECT_EQ(take_dialog_answer(file), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace brivel::shell
