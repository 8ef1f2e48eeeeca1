/*
 * Builds fixed JSON answers for rubric compile and scoring requests. compile_answer returns the
 * constant hard and soft dimension tables, the request's non-empty red lines, and the job text cut
 * to 600 UTF-16 units. score_answer reads the dimensions back from a rubric snapshot and scores
 * each one with a pseudo-random value seeded from the resume file name. The UTF-8 decoder feeds
 * both the seed and the truncation, counting characters as UTF-16 would. Input members are read
 * through member_or_null, so missing or mistyped fields fall back to null or empty strings instead
 * of throwing.
 */
#include "sample_answers.h"

#include <cmath>
#include <string>

namespace brivel::standin {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// One row of the fixed rubric. The hard weights sum to 0.6 and the soft weights to 0.4, for 1.0 in
// all.
struct SampleDimension {
    const char* id;
    const char* name_internal;
    double weight;
    const char* description_internal;
};

constexpr SampleDimension hard_dimensions[] = {
    {"hard.experience", "岗位经验匹配", 0.25, "候选人过往项目与岗位 JD 的贴合度、年限与深度"},
    {"hard.tech_stack", "技术栈匹配", 0.2, "使用的技术栈与 JD 要求的重合度"},
    {"hard.project_impact", "项目产出", 0.15, "过往项目中可量化的产出、规模、影响面"},
};
constexpr SampleDimension soft_dimensions[] = {
    {"soft.communication", "沟通与表达", 0.2, "简历行文清晰度、项目描述的结构化程度"},
    {"soft.growth", "成长性", 0.2, "职业轨迹体现的学习能力与主动性"},
};

// Scored dimensions take these reasons in turn by index, so a sixth dimension reuses the first
// reason.
constexpr const char* reasons[] = {
    "技术栈与 JD 高度重合，过往项目规模适配。",   "经验匹配度较好，但某些方向的深度有限。",
    "整体背景合适，个别维度需要面试进一步确认。", "项目产出扎实，成长轨迹清晰。",
    "沟通表达清晰，简历结构化程度高。",
};

// Decodes one UTF-8 character at `i`, advancing `i`; an ill-formed byte counts as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    // The lead byte fixes the sequence length, so 0xE5 gives 3; a stray continuation byte
    // (0x80–0xBF) gives 0.
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
    // A truncated sequence also becomes a single U+FFFD and advances only one byte, so decoding
    // resumes at the next byte.
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload bits: for length 3 it is 0xFF >> 4 = 0x0F, which is
    // four bits.
    char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (byte(i + k) & 0x3F);
    i += length;
    return code;
}

// The first `limit` UTF-16 code units of `text`, never splitting a character.
std::string first_code_units(std::string_view text, std::size_t limit) {
    std::size_t units = 0, i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t code = next_code_point(text, i);
        // A character above U+FFFF is a surrogate pair and so counts as two units.
        units += code > 0xFFFF ? 2 : 1;
        // The loop stops before the character that crosses the limit, so a pair straddling it is
        // dropped whole; with limit 1 and an emoji first, the result is empty.
        if (units > limit)
            return std::string(text.substr(0, start));
    }
    return std::string(text);
}

ordered_json dimension_json(const SampleDimension& dimension) {
    return {{"id", dimension.id},
            {"name_internal", dimension.name_internal},
            {"weight", dimension.weight},
            {"description_internal", dimension.description_internal}};
}

// Returns a function-local static null, so lookups can be chained without checking each level.
const json& member_or_null(const json& value, const char* name) {
    static const json null_value;
    if (!value.is_object())
        return null_value;
    auto member = value.find(name);
    return member == value.end() ? null_value : *member;
}

std::string text_member(const json& value, const char* name) {
    const json& member = member_or_null(value, name);
    return member.is_string() ? member.get<std::string>() : std::string();
}

// Math.round for the non-negative sums here; the totals are whole numbers, written as such.
long round_half_up(double value) {
    // Adds 0.5 and floors, so 77.5 becomes 78 and 77.49 becomes 77.
    return static_cast<long>(std::floor(value + 0.5));
}

}  // namespace

long score_seed(std::string_view text) {
    long seed = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = next_code_point(text, i);
        // An astral character adds its high surrogate: U+1F600 adds 0xD800 + (0xF600 >> 10) =
        // 0xD83D. Empty text gives seed 0.
        seed += code > 0xFFFF ? 0xD800 + ((code - 0x10000) >> 10) : code;
    }
    return seed;
}

int sample_score(long seed, int index) {
    // The score is the fractional part of 10000·sin(seed + 3·index + 1), scaled to 0..35. With
    // seed 0 and index 0, x ≈ 8414.7098, so the fraction ≈ 0.7098, floor(25.55) = 25, and the
    // score is 85.
    double x = 10000 * std::sin(static_cast<double>(seed) + (3 * index + 1));
    double fraction = x - std::floor(x);
    return 60 + static_cast<int>(std::floor(36 * fraction));
}

ordered_json compile_answer(const json& request) {
    ordered_json hard = ordered_json::array();
    for (const auto& dimension : hard_dimensions)
        hard.push_back(dimension_json(dimension));
    ordered_json soft = ordered_json::array();
    for (const auto& dimension : soft_dimensions)
        soft.push_back(dimension_json(dimension));

    ordered_json red_lines = ordered_json::array();
    // Elements that are not strings, or are empty strings, are skipped silently.
    for (const auto& line : member_or_null(request, "red_lines"))
        if (line.is_string() && !line.get_ref<const std::string&>().empty())
            red_lines.push_back(line.get<std::string>());

    std::string evaluation_id = text_member(request, "evaluation_id");
    ordered_json content = {{"dimensions", {{"hard", hard}, {"soft", soft}}},
                            {"red_lines", red_lines},
                            {"jd_context", first_code_units(text_member(request, "jd_text"), 600)}};
    // A missing or empty evaluation_id becomes the literal placeholder.
    return {
        {"final_rubric",
         {{"evaluation_id", evaluation_id.empty() ? "E00000" : evaluation_id},
          {"content", content}}},
        {"classification", {{"role", "engineering"}, {"seniority", "senior"}, {"source", "mock"}}}};
}

ordered_json score_answer(const json& request) {
    const json& snapshot = member_or_null(request, "rubric_snapshot");
    const json& dimensions = member_or_null(member_or_null(snapshot, "content"), "dimensions");
    std::string filename = text_member(request, "resume_filename");
    long seed = score_seed(filename);

    ordered_json scored = ordered_json::array();
    double hard_sum = 0, soft_sum = 0, all_sum = 0;
    int index = 0;
    // index runs across both lists, so soft scores continue the hard ones' sequence. A list that
    // is not an array adds nothing and does not advance index.
    for (const char* kind : {"hard", "soft"}) {
        const json& list = member_or_null(dimensions, kind);
        if (!list.is_array())
            continue;
        for (const auto& dimension : list) {
            int score = sample_score(seed, index);
            const json& weight = member_or_null(dimension, "weight");
            // A missing or non-numeric weight counts as 0, so the dimension is listed but adds
            // nothing to the sums. The weight is echoed as given.
            double weighted = score * (weight.is_number() ? weight.get<double>() : 0.0);
            (std::string_view(kind) == "hard" ? hard_sum : soft_sum) += weighted;
            all_sum += weighted;
            scored.push_back({{"id", member_or_null(dimension, "id")},
                              {"name_internal", member_or_null(dimension, "name_internal")},
                              {"weight", weight},
                              {"score", score},
                              {"reason", reasons[index % 5]}});
            ++index;
        }
    }

    // This is a plain substring match on the raw file name. Only total_score is zeroed; hard_total
    // and soft_total are still reported.
    bool red_line = filename.find(red_line_person) != std::string::npos;
    ordered_json answer;
    // With the compiled weights summing to 1.0, this total is a weighted average within 60..95.
    answer["total_score"] = red_line ? 0 : round_half_up(all_sum);
    answer["hard_total"] = round_half_up(hard_sum);
    answer["soft_total"] = round_half_up(soft_sum);
    answer["dimensions"] = scored;
    answer["summary"] = red_line
                            ? "候选人触发红线，不进入综合评分。"
                            : "候选人整体背景与岗位较为匹配，建议进入面试环节进一步评估技术深度。";
    answer["pros"] = {"技术栈契合度高", "项目产出扎实", "成长轨迹清晰"};
    answer["cons"] = {"个别维度的深度需要面试确认", "缺少跨团队协作的量化描述"};
    answer["red_line_triggered"] = red_line;
    answer["red_line_reason"] =
        red_line ? ordered_json("（mock）示例红线：岗位年限不足") : ordered_json(nullptr);
    // Snapshot identifiers are echoed back, or empty strings when they are absent.
    answer["rubric_snapshot_id"] = text_member(snapshot, "snapshot_id");
    answer["rubric_snapshot_hash"] = text_member(snapshot, "hash");
    return answer;
}

}  // namespace brivel::standin
