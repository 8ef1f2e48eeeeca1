#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

// The stand-in service's deterministic answers: the same rules as the web client's browser
// preview mode, so that a run against the stand-in shows the same sample scores.
namespace brivel::standin {

// The made-up people of the sample resume files, in order; a file name that contains the fourth
// one's name is scored as a red-line hit.
inline constexpr std::string_view sample_people[] = {"张伟", "李娜", "王芳",
                                                     "刘洋", "陈静", "杨磊"};
inline constexpr std::string_view red_line_person = sample_people[3];

// The answer to "/rubric/compile" for a CompileRubricRequest.
nlohmann::ordered_json compile_answer(const nlohmann::json& request);

// The answer to "/score" for a ScoreRequest.
nlohmann::ordered_json score_answer(const nlohmann::json& request);

// The sum of the first UTF-16 code unit of every character of `text` (UTF-8).
long score_seed(std::string_view text);

// The score of dimension number `index` (from 0, soft dimensions continuing the count): from 60
// to 95.
int sample_score(long seed, int index);

}  // namespace brivel::standin
