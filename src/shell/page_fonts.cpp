#include "page_fonts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "page_style.h"

extern char** environ;

namespace brivel::shell {

namespace {

constexpr std::string_view kFontconfigFile = "FONTCONFIG_FILE";

// The user's FONTCONFIG_FILE once the page's configuration has taken its place: nullopt until
// then; inside, nullopt when the user had none.
std::optional<std::optional<std::string>> g_user_fontconfig_file;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// A text for the inside of an XML element.
std::string xml_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string strings(std::span<const std::string> values) {
    std::string out;
    for (const auto& value : values)
        out += "<string>" + xml_text(value) + "</string>";
    return out;
}

FontStack stack_of(std::string_view css_value) {
    auto families = css_font_families(css_value);
    FontStack stack;
    if (!families.empty()) {
        stack.generic = families.back();
        families.pop_back();
    }
    stack.families = std::move(families);
    return stack;
}

std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A family's rule: the families it appends, whether they end with the stack's generic family,
// and whether that one is the generic family of the page's language.
struct Rule {
    std::vector<std::string> families;
    bool ends_in_generic = false;
    bool in_page_language = false;
};

// The rule for the family at `at` of `stack`: the families after it up to the next web-font
// family, or all of them and the generic family when no web-font family comes after it. None
// when that is nothing.
template <typename IsWeb>
std::optional<Rule> rule_after(const FontStack& stack, std::vector<std::string>::const_iterator at,
                               IsWeb is_web) {
    Rule rule;
    auto next = at + 1;
    for (; next != stack.families.end() && !is_web(*next); ++next)
        rule.families.push_back(*next);
    if (next == stack.families.end()) {
        rule.families.push_back(stack.generic);
        rule.ends_in_generic = true;
    }
    if (rule.families.empty())
        return std::nullopt;
    return rule;
}

Result<void> write_if_changed(const std::filesystem::path& file, const std::string& text) {
    {
        std::ifstream existing(file, std::ios::binary);
        std::ostringstream held;
        held << existing.rdbuf();
        if (existing && held.str() == text)
            return {};
    }
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return Error{fmt::format("{}: {}", file.parent_path().string(), error.message())};
    // Written beside it and renamed over it, so that a web process that reads it meanwhile (of
    // another start of the application) reads one whole configuration or the other.
    auto written = file;
    written += fmt::format(".{}", ::getpid());
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::filesystem::remove(written, error);
            return Error{fmt::format("{}: cannot be written", written.string())};
        }
    }
    std::filesystem::rename(written, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(written, ignored);
        return Error{fmt::format("{}: {}", file.string(), error.message())};
    }
    return {};
}

// Calls `each(stack, at)` for every stack that names `family`, `at` being its place there.
template <typename Each>
void for_each_naming(const std::vector<FontStack>& stacks, const std::string& family, Each each) {
    for (const auto& stack : stacks) {
        const auto at = std::find(stack.families.begin(), stack.families.end(), family);
        if (at != stack.families.end())
            each(stack, at);
    }
}

}  // namespace

std::vector<std::string> css_font_families(std::string_view value) {
    std::vector<std::string> families;
    while (!(value = trimmed(value)).empty()) {
        std::string family;
        if (value.front() == '"' || value.front() == '\'') {
            const char quote = value.front();
            const auto end = value.find(quote, 1);
            family = value.substr(1, end == std::string_view::npos ? end : end - 1);
            value.remove_prefix(end == std::string_view::npos ? value.size() : end + 1);
            const auto comma = value.find(',');
            value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
        } else {
            const auto comma = value.find(',');
            family = trimmed(value.substr(0, comma));
            value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
        }
        if (!family.empty())
            families.push_back(std::move(family));
    }
    return families;
}

const PageFonts& page_fonts() {
    static const PageFonts fonts{
        {stack_of(kPageInterfaceFonts), stack_of(kPageMonospaceFonts), stack_of(kPageCrashFonts)},
        css_font_families(kPageWebFontFamilies),
        lower_case(kPageLanguage)};
    return fonts;
}

std::string page_font_configuration(const PageFonts& fonts, std::string_view included,
                                    std::string_view program) {
    const auto& stacks = fonts.stacks;
    auto is_web = [&](const std::string& family) {
        return std::find(fonts.web_families.begin(), fonts.web_families.end(), family) !=
               fonts.web_families.end();
    };
    // Each family once, in the order that the stacks name them.
    std::vector<std::string> families;
    for (const auto& stack : stacks)
        for (const auto& family : stack.families)
            if (std::find(families.begin(), families.end(), family) == families.end())
                families.push_back(family);

    // The families that get rules, with what each appends: taken by the first stack that names
    // the family, and kept only where every stack that names it agrees.
    std::map<std::string, Rule> rules;
    for (const auto& family : families) {
        std::optional<Rule> agreed;
        bool all_agree = true;
        for_each_naming(stacks, family, [&](const FontStack& stack, auto at) {
            const auto rule = rule_after(stack, at, is_web);
            if (!rule || (agreed && agreed->families != rule->families))
                all_agree = false;
            else
                agreed = rule;
        });
        if (all_agree && agreed)
            rules.emplace(family, *agreed);
    }
    // The language of each rule's generic family, as its stacks have it; a family whose stacks
    // disagree loses its rule, which may change the language of the families after it: until
    // nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto& [family, rule] : rules) {
            std::optional<bool> in_page_language;
            bool all_agree = true;
            for_each_naming(stacks, family, [&](const FontStack& stack, auto at) {
                // An earlier family that answers every character the generic family of the
                // user's language draws.
                const bool after_answering =
                    rule.ends_in_generic &&
                    std::any_of(stack.families.begin(), at, [&](const std::string& earlier) {
                        const auto found = rules.find(earlier);
                        return !is_web(earlier) && found != rules.end() &&
                               found->second.ends_in_generic;
                    });
                if (in_page_language && *in_page_language != after_answering)
                    all_agree = false;
                in_page_language = after_answering;
            });
            if (!all_agree) {
                rules.erase(family);
                changed = true;
                break;
            }
            if (rule.in_page_language != *in_page_language) {
                rule.in_page_language = *in_page_language;
                changed = true;
            }
        }
    }

    const std::string in_program = fmt::format(
        "<test target=\"pattern\" name=\"prgname\"><string>{}</string></test>", xml_text(program));
    std::string before, after;
    for (const auto& family : families) {
        const auto found = rules.find(family);
        if (found == rules.end())
            continue;
        const Rule& rule = found->second;
        const std::string in_language =
            rule.in_page_language
                ? fmt::format("<edit name=\"lang\" mode=\"assign\"><string>{}</string></edit>",
                              xml_text(fonts.language))
                : "";
        const auto name = "<string>" + xml_text(family) + "</string>";
        before += fmt::format(
            "  <match target=\"pattern\">{}<test qual=\"first\" name=\"family\">{}</test>"
            "<edit name=\"family\" mode=\"append\" binding=\"strong\">{}</edit>{}</match>\n",
            in_program, name, strings(rule.families), in_language);
        // Where the rule ends before a web-font family, a font of none of its families is no
        // answer for the family: the walk goes on to the web font.
        std::vector<std::string> of_families;
        if (rule.ends_in_generic)
            of_families.emplace_back();
        else
            for (const auto& named : rule.families)
                of_families.push_back(
                    fmt::format("<test qual=\"any\" name=\"family\"><string>{}</string></test>",
                                xml_text(named)));
        for (const auto& of_family : of_families)
            after += fmt::format(
                "  <match target=\"font\">{}<test target=\"pattern\" qual=\"first\" "
                "name=\"family\">{}</test>{}<test qual=\"all\" name=\"family\" "
                "compare=\"not_eq\">{}</test><edit name=\"family\" mode=\"prepend_first\" "
                "binding=\"strong\">{}</edit></match>\n",
                in_program, name, of_family, name, name);
    }
    return "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
           "<!-- Written by Brivel for its page's web process: the user's configuration, and "
           "around it rules for the page's font families alone. -->\n<fontconfig>\n" +
           before +
           fmt::format("  <include ignore_missing=\"no\">{}</include>\n", xml_text(included)) +
           after + "</fontconfig>\n";
}

std::string included_font_configuration(const char* fontconfig_file,
                                        const std::filesystem::path& own_file) {
    if (fontconfig_file && *fontconfig_file && std::filesystem::path(fontconfig_file) != own_file)
        return fontconfig_file;
    return "fonts.conf";
}

Result<void> use_page_font_configuration(const std::filesystem::path& file) {
    if (const char* sysroot = std::getenv("FONTCONFIG_SYSROOT"); sysroot && *sysroot)
        return {};
    const char* fontconfig_file = std::getenv(std::string(kFontconfigFile).c_str());
    const auto text = page_font_configuration(
        page_fonts(), included_font_configuration(fontconfig_file, file), kPageProcessName);
    if (auto written = write_if_changed(file, text); written.is_error())
        return written;
    std::optional<std::string> user;
    if (fontconfig_file && std::filesystem::path(fontconfig_file) != file)
        user = fontconfig_file;
    if (::setenv(std::string(kFontconfigFile).c_str(), file.c_str(), 1) != 0)
        return Error{std::strerror(errno)};
    g_user_fontconfig_file = std::move(user);
    return {};
}

const char* user_fontconfig_file() {
    if (!g_user_fontconfig_file)
        return std::getenv(std::string(kFontconfigFile).c_str());
    return *g_user_fontconfig_file ? (*g_user_fontconfig_file)->c_str() : nullptr;
}

UserProgramEnvironment::UserProgramEnvironment() {
    const std::string prefix = std::string(kFontconfigFile) + "=";
    for (char** entry = environ; entry && *entry; ++entry)
        if (!std::string_view(*entry).starts_with(prefix))
            m_entries.emplace_back(*entry);
    if (const char* user = user_fontconfig_file())
        m_entries.push_back(prefix + user);
    for (auto& entry : m_entries)
        m_pointers.push_back(entry.data());
    m_pointers.push_back(nullptr);
}

}  // namespace brivel::shell
