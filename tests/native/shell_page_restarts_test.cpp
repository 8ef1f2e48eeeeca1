#include <gtest/gtest.h>

#include "page_restarts.h"

namespace brivel::shell {
namespace {

using std::chrono::seconds;

// Answers of page_ended for ends at these seconds after a start.
std::vector<bool> reloads_for(std::initializer_list<int> ends_at) {
    PageRestarts restarts;
    const auto start = PageRestarts::Clock::now();
    std::vector<bool> answers;
    for (int at : ends_at)
        answers.push_back(restarts.page_ended(start + seconds(at)));
    return answers;
}

TEST(PageRestarts, TheThirdEndWithinAMinuteStopsThePage) {
    struct Case {
        std::initializer_list<int> ends_at;
        std::vector<bool> reloads;
    };
    const Case cases[] = {
        {{0}, {true}},
        {{0, 1}, {true, true}},
        {{0, 1, 2}, {true, true, false}},
        {{0, 30, 59}, {true, true, false}},
        // An end a minute or more after the first no longer counts it.
        {{0, 30, 60}, {true, true, true}},
        {{0, 30, 60, 89}, {true, true, true, false}},
        {{0, 61, 122, 183}, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        std::string at;
        for (int second : c.ends_at)
            at += std::to_string(second) + " ";
        EXPECT_EQ(reloads_for(c.ends_at), c.reloads) << "ends at " << at;
    }
}

}  // namespace
}  // namespace brivel::shell
