/*
 * Bounds JSON by depth and by written size. nests_deeper_than walks the value with an explicit
 * stack, and nesting_limit_text words the error for the max_json_depth bound. quote_json writes
 * compact JSON into PrefixOutput, which throws as soon as the text passes the limit, then cuts
 * back to whole UTF-8 characters and adds "...".
 */
#include "json_limits.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "utf8_cut.h"

namespace brivel::shell {

namespace {

// Collects what the JSON writer writes until it has enough, then stops the writer.
class PrefixOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    struct Full {};

    explicit PrefixOutput(std::size_t limit) : m_limit(limit) {}

    void write_character(char c) override { write_characters(&c, 1); }
    void write_characters(const char* s, std::size_t length) override {
        // Keeps at most one byte past the limit, which marks the overflow: limit 5, 3 kept, 10
        // offered gives min(10, 3), so 6 bytes, and it throws.
        m_text.append(s, std::min(length, m_limit + 1 - m_text.size()));
        if (m_text.size() > m_limit)
            throw Full{};
    }

    std::string& text() { return m_text; }

private:
    std::size_t m_limit;
    std::string m_text;
};

}  // namespace

bool nests_deeper_than(const nlohmann::json& value, int levels) {
    // The root counts as level 1 and only arrays and objects add levels: [[1]] with levels 1 is
    // true, because the inner array sits at level 2.
    std::vector<std::pair<const nlohmann::json*, int>> waiting{{&value, 1}};
    while (!waiting.empty()) {
        const auto [next, level] = waiting.back();
        waiting.pop_back();
        if (!next->is_structured())
            continue;
        if (level > levels)
            return true;
        for (const auto& element : *next)
            waiting.emplace_back(&element, level + 1);
    }
    return false;
}

std::string nesting_limit_text() {
    return fmt::format("recursion limit exceeded: more than {} nested levels", max_json_depth);
}

std::string quote_json(const nlohmann::json& value, std::size_t limit) {
    auto output = std::make_shared<PrefixOutput>(limit);
    nlohmann::detail::serializer<nlohmann::json> writer(output, ' ',
                                                        nlohmann::json::error_handler_t::replace);
    try {
        writer.dump(value, false, false, 0);
        return std::move(output->text());
    } catch (const PrefixOutput::Full&) {
    }
    // Here the text holds limit + 1 bytes; the result keeps at most limit bytes plus the three
    // dots.
    std::string& text = output->text();
    text.resize(whole_character_cut(text, limit));
    return text + "...";
}

}  // namespace brivel::shell
