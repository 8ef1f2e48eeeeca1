// The font configuration of the page's process: which font each family of the page's stacks is
// drawn in once it holds, on machines with and without the stacks' fonts, resolved by fontconfig
// itself as WebKitGTK asks it; and how the configuration is put in place and kept from the user's
// other programs.
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page_fonts.h"
#include "test_support.h"

namespace brivel::shell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << file;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of this machine's fonts that the tests' own font folder holds: the interface's and
// the monospace stack's fonts as a Linux desktop without any font of the stacks has them
// (DejaVu Sans, DejaVu Sans Mono, the Noto CJK collection), and one more font (DejaVu Serif)
// that a test may install under a family name of the stacks.
std::map<std::string, fs::path> machine_font_files() {
    const std::vector<std::string> wanted{"DejaVuSans.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf",
                                          "NotoSansCJK-Regular.ttc"};
    std::map<std::string, fs::path> found;
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        const fs::path path(reinterpret_cast<const char*>(file));
        if (std::find(wanted.begin(), wanted.end(), path.filename().string()) != wanted.end())
            found.emplace(path.filename().string(), path);
    }
    FcConfigDestroy(config);
    return found;
}

// The name by which fontconfig knows this process, which the configuration's rules test.
std::string this_program() {
    FcConfig* config = FcConfigCreate();
    FcPattern* pattern = FcPatternCreate();
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcChar8* name = nullptr;
    std::string program;
    if (FcPatternGetString(pattern, FC_PRGNAME, 0, &name) == FcResultMatch)
        program = reinterpret_cast<const char*>(name);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return program;
}

// A machine: its fonts, and its configuration, in which (as in Debian's and Fedora's) the
// generic families lead to DejaVu and then to the Noto CJK fonts, the Simplified Chinese ones
// first. `installed` names the families of the stacks that it has: "Inter" is DejaVu Serif
// renamed, "PingFang SC" the collection's Traditional Chinese face renamed. `user_rules` are
// the user's own, at the end of the configuration.
struct Machine {
    std::vector<std::string> installed;
    std::string user_rules;
};

// The configuration of `machine` in `dir`, in a folder whose name XML must escape.
fs::path write_machine(const TempDir& dir, const Machine& machine) {
    const auto files = machine_font_files();
    const fs::path fonts = dir.path() / "fonts";
    fs::create_directories(fonts);
    for (const auto& [name, path] : files)
        fs::create_symlink(path, fonts / name);
    EXPECT_EQ(files.size(), 4u) << "this machine lacks DejaVu or the Noto CJK collection";
    const std::map<std::string, std::string> renamed{{"Inter", "DejaVu Serif"},
                                                     {"PingFang SC", "Noto Sans CJK TC"}};
    std::string scan;
    for (const auto& family : machine.installed)
        scan += fmt::format(
            "<match target=\"scan\"><test name=\"family\"><string>{}</string></test>"
            "<edit name=\"family\" mode=\"assign\" binding=\"same\"><string>{}</string></edit>"
            "</match>\n",
            renamed.at(family), family);
    const fs::path folder = dir.path() / "system & user";
    fs::create_directories(folder);
    const fs::path file = folder / "fonts.conf";
    write_text(file, fmt::format(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>{}</dir>
  <cachedir>{}</cachedir>
  {}
  <alias><family>sans-serif</family>
    <prefer><family>DejaVu Sans</family><family>Noto Sans CJK SC</family></prefer></alias>
  <alias><family>monospace</family>
    <prefer><family>DejaVu Sans Mono</family><family>Noto Sans Mono CJK SC</family></prefer></alias>
  {}
</fontconfig>
)",
                                 fonts.string(), (dir.path() / "cache").string(), scan,
                                 machine.user_rules));
    return file;
}

class LoadedConfiguration {
public:
    explicit LoadedConfiguration(const fs::path& file) : m_config(FcConfigCreate()) {
        m_loaded = FcConfigParseAndLoad(m_config, reinterpret_cast<const FcChar8*>(file.c_str()),
                                        FcTrue) &&
                   FcConfigBuildFonts(m_config);
    }
    ~LoadedConfiguration() { FcConfigDestroy(m_config); }
    LoadedConfiguration(const LoadedConfiguration&) = delete;
    LoadedConfiguration& operator=(const LoadedConfiguration&) = delete;
    bool loaded() const { return m_loaded; }
    FcConfig* get() const { return m_config; }

private:
    FcConfig* m_config;
    bool m_loaded = false;
};

// What a lookup of one family answers, as WebKitGTK makes it: the family, a weight and a size,
// and the language of the text (WebKitGTK leaves it to fontconfig's default, the user's), then
// the configuration's substitutions and the match. WebKit takes the answer for the family when
// one of the font's family names is the family the lookup asks for after the substitutions;
// otherwise it goes on to the next family of the stack.
struct Answer {
    bool taken = false;
    std::string drawn;    // the family of the font the answer draws with
    bool covers = false;  // whether that font has the character asked about
};

Answer look_up(const LoadedConfiguration& config, const std::string& family,
               const std::string& language, FcChar32 character = 'A') {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, 14);
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
    FcConfigSubstitute(config.get(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcChar8* asked = nullptr;
    FcPatternGetString(pattern, FC_FAMILY, 0, &asked);
    const std::string asked_after(reinterpret_cast<const char*>(asked));
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(config.get(), pattern, &result);
    FcPatternDestroy(pattern);
    Answer answer;
    if (!font)
        return answer;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(asked_after.c_str())) == 0)
            answer.taken = true;
    FcCharSet* characters = nullptr;
    answer.covers = FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) == FcResultMatch &&
                    FcCharSetHasChar(characters, character);
    // The font's own family, as the font folder's scan named it.
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(font, FC_FILE, 0, &file);
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcFontSet* fonts = FcConfigGetFonts(config.get(), FcSetSystem);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* other_file = nullptr;
        int other_index = 0;
        FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &other_file);
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &other_index);
        if (other_index == index && FcStrCmp(other_file, file) == 0 &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch) {
            answer.drawn = reinterpret_cast<const char*>(name);
            break;
        }
    }
    FcPatternDestroy(font);
    return answer;
}

// The page's web fonts once the font service has sent them: each covers Basic Latin alone here
// (the service's fonts cover more, but not Chinese, nor every symbol that DejaVu has).
using LoadedWebFonts = std::vector<std::string>;

bool web_font_covers(FcChar32 character) {
    return character < 0x80;
}

// What WebKit draws a character in with a stack: the first family whose web font (once loaded)
// or whose lookup it takes has the character (the generic family's lookup is always taken);
// failing that, the font that fontconfig finds for the character in the page's language. A
// family that the page loads as a web font is looked up on the machine while its web font is not
// there (the service is unreachable, say).
std::string drawn_with(const LoadedConfiguration& config, const FontStack& stack,
                       const std::string& language, FcChar32 character = 'A',
                       const LoadedWebFonts& web = {}) {
    for (const auto& family : stack.families) {
        if (std::find(web.begin(), web.end(), family) != web.end()) {
            if (web_font_covers(character))
                return family + " (web font)";
            continue;
        }
        const auto answer = look_up(config, family, language, character);
        if (answer.taken && answer.covers)
            return answer.drawn;
    }
    const auto generic = look_up(config, stack.generic, language, character);
    if (generic.covers)
        return generic.drawn;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(stack.generic.c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcCharSet* characters = FcCharSetCreate();
    FcCharSetAddChar(characters, character);
    FcPatternAddCharSet(pattern, FC_CHARSET, characters);
    FcCharSetDestroy(characters);
    FcConfigSubstitute(config.get(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(config.get(), pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* name = nullptr;
    std::string drawn = "(none)";
    if (font && FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch)
        drawn = reinterpret_cast<const char*>(name);
    if (font)
        FcPatternDestroy(font);
    return drawn;
}

// Latin, Simplified and Traditional Chinese characters, and the star of the catalogs, a symbol that
// DejaVu and the Noto CJK fonts have and the web fonts lack.
constexpr FcChar32 kCharacters[] = {'A', 0x4E2D /* 中 */, 0x9AD4 /* 體 */, 0x2605 /* ★ */};

// Each stack draws each character as it did without the page's configuration, with the page's web
// fonts and without them.
void expect_drawn_as_before(const LoadedConfiguration& page, const LoadedConfiguration& machine,
                            const std::string& language, const PageFonts& fonts = page_fonts()) {
    for (const LoadedWebFonts& web : {LoadedWebFonts{}, fonts.web_families})
        for (const auto& stack : fonts.stacks)
            for (FcChar32 character : kCharacters) {
                SCOPED_TRACE(fmt::format("U+{:04X} in {}, {}, {}", character,
                                         stack.families.front(), language,
                                         web.empty() ? "no web font" : "the web fonts loaded"));
                const auto drawn = drawn_with(page, stack, language, character, web);
                EXPECT_EQ(drawn, drawn_with(machine, stack, language, character, web));
                EXPECT_NE(drawn, "(none)");
            }
}

// The page's configuration for `machine`, as the page's process reads it, and the machine's own.
struct Configurations {
    TempDir dir;
    std::unique_ptr<LoadedConfiguration> page;
    std::unique_ptr<LoadedConfiguration> machine;
};

std::unique_ptr<Configurations> configurations(const Machine& machine,
                                               const std::string& program = this_program(),
                                               const PageFonts& fonts = page_fonts()) {
    auto out = std::make_unique<Configurations>();
    const fs::path machine_file = write_machine(out->dir, machine);
    const fs::path page_file = out->dir.path() / "page.conf";
    write_text(page_file, page_font_configuration(fonts, machine_file.string(), program));
    out->page = std::make_unique<LoadedConfiguration>(page_file);
    out->machine = std::make_unique<LoadedConfiguration>(machine_file);
    return out;
}

const FontStack& interface_stack() {
    return page_fonts().stacks.at(0);
}
const FontStack& monospace_stack() {
    return page_fonts().stacks.at(1);
}

TEST(PageFonts, TheStacksAreTheStyleSheets) {
    ASSERT_EQ(page_fonts().stacks.size(), 3u);
    EXPECT_EQ(interface_stack().families.front(), "Inter Variable");
    EXPECT_EQ(interface_stack().generic, "sans-serif");
    EXPECT_NE(std::find(interface_stack().families.begin(), interface_stack().families.end(),
                        "PingFang SC"),
              interface_stack().families.end());
    EXPECT_EQ(monospace_stack().families.front(), "JetBrains Mono");
    EXPECT_EQ(monospace_stack().generic, "monospace");
    EXPECT_EQ(page_fonts().stacks.at(2).families.front(), "-apple-system");
    EXPECT_EQ(page_fonts().web_families, (std::vector<std::string>{"Geist", "Inter"}));
    EXPECT_EQ(page_fonts().language, "zh-cn");
}

TEST(PageFonts, ReadsTheFamiliesOfAFontFamilyValue) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"\"Inter Variable\", Inter, -apple-system, sans-serif",
         {"Inter Variable", "Inter", "-apple-system", "sans-serif"}},
        {"  'SF Mono' ,Menlo,monospace ", {"SF Mono", "Menlo", "monospace"}},
        {"\"A, B\", C", {"A, B", "C"}},
        {"", {}},
        {" , ,x", {"x"}},
        {"\"unclosed", {"unclosed"}},
    };
    for (const auto& [value, families] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(css_font_families(value), families);
    }
}

// Each family of the stacks, on a machine that has none of their fonts: the page's lookup of it
// is taken at once, with the font that WebKit reached before by walking on through the stack.
TEST(PageFonts, OnAMachineWithoutTheStacksFontsEachFamilyAnswersWithWhatTheStackReachedBefore) {
    auto c = configurations({});
    ASSERT_TRUE(c->page->loaded());
    ASSERT_TRUE(c->machine->loaded());
    struct Case {
        const char* family;
        const char* language;
        const char* drawn;
    };
    const Case cases[] = {
        // The first family that answers for every character does so in the user's language:
        // Latin text in DejaVu Sans, as the generic family gave it. In the interface stack that
        // is "Inter", the web font's family, whose lookup comes when its web font is not there.
        {"Inter", "en", "DejaVu Sans"},
        {"Inter", "zh-cn", "Noto Sans CJK SC"},
        {"JetBrains Mono", "en", "DejaVu Sans Mono"},
        // After a web-font family, the first one does too: it answers what the web font lacks.
        {"PingFang SC", "en", "DejaVu Sans"},
        // The others are reached only by what that one lacks, which on these pages is Chinese.
        {"Microsoft YaHei", "en", "Noto Sans CJK SC"},
        {"Segoe UI", "en", "Noto Sans CJK SC"},
        {"Helvetica Neue", "en", "Noto Sans CJK SC"},
        {"Geist Mono", "en", "Noto Sans Mono CJK SC"},
        {"Consolas", "en", "Noto Sans Mono CJK SC"},
    };
    // No rule: before the web font's family, which the walk must reach; and named by two stacks
    // that go on differently.
    for (const char* family : {"Inter Variable", "-apple-system", "BlinkMacSystemFont"})
        EXPECT_FALSE(look_up(*c->page, family, "en").taken) << family;
    for (const auto& c_ : cases) {
        SCOPED_TRACE(fmt::format("{} ({})", c_.family, c_.language));
        const auto answer = look_up(*c->page, c_.family, c_.language);
        EXPECT_TRUE(answer.taken);
        EXPECT_EQ(answer.drawn, c_.drawn);
        // Without the page's configuration, the machine's own does not take it.
        EXPECT_FALSE(look_up(*c->machine, c_.family, c_.language).taken);
    }
    for (const char* language : {"en", "zh-cn", "zh-tw"})
        expect_drawn_as_before(*c->page, *c->machine, language);
}

// A machine that has a font of the stacks: it is the one drawn, as before, wherever the stack
// names it.
TEST(PageFonts, AnInstalledFontOfTheStacksIsTheOneDrawn) {
    struct Case {
        std::vector<std::string> installed;
        const char* family;
        const char* language;
        const char* drawn;
    };
    const Case cases[] = {
        {{"Inter"}, "Inter", "en", "Inter"},
        // Asked for where it is not the first, the family is looked up in the page's language; it
        // still wins.
        {{"Inter"}, "Inter", "zh-cn", "Inter"},
        {{"PingFang SC"}, "Inter", "en", "PingFang SC"},
        {{"PingFang SC"}, "PingFang SC", "en", "PingFang SC"},
        {{"PingFang SC"}, "Microsoft YaHei", "zh-cn", "Noto Sans CJK SC"},
        {{"Inter", "PingFang SC"}, "Inter", "zh-cn", "Inter"},
        {{"Inter", "PingFang SC"}, "PingFang SC", "en", "PingFang SC"},
        {{"Inter", "PingFang SC"}, "Segoe UI", "en", "Noto Sans CJK SC"},
    };
    for (const auto& c_ : cases) {
        SCOPED_TRACE(fmt::format("{} ({}), with {}", c_.family, c_.language,
                                 fmt::join(c_.installed, " and ")));
        auto c = configurations(Machine{c_.installed, ""});
        ASSERT_TRUE(c->page->loaded());
        const auto answer = look_up(*c->page, c_.family, c_.language);
        EXPECT_TRUE(answer.taken);
        EXPECT_EQ(answer.drawn, c_.drawn);
        expect_drawn_as_before(*c->page, *c->machine, c_.language);
    }
}

// The user's own rules for a family of the stacks hold as they did: here a strong alias that
// draws "Microsoft YaHei" in the Traditional Chinese face, which the interface stack walked on to
// before, for every character that no web font drew, since it comes before the generic family.
TEST(PageFonts, TheUsersOwnAliasesOfTheStacksFamiliesHold) {
    auto c = configurations(Machine{{},
                                    "<alias binding=\"strong\"><family>Microsoft YaHei</family>"
                                    "<prefer><family>Noto Sans CJK TC</family></prefer></alias>"});
    ASSERT_TRUE(c->page->loaded());
    for (const char* family : {"Inter", "PingFang SC", "Microsoft YaHei"}) {
        SCOPED_TRACE(family);
        const auto answer = look_up(*c->page, family, "en");
        EXPECT_TRUE(answer.taken);
        EXPECT_EQ(answer.drawn, "Noto Sans CJK TC");
    }
    for (const char* language : {"en", "zh-cn"})
        expect_drawn_as_before(*c->page, *c->machine, language);
}

// A family before a web-font family answers only with a font of the families between the two:
// with none of those installed, the walk goes on to the web font as before.
TEST(PageFonts, AFamilyBeforeAWebFontsFamilyAnswersOnlyWithTheFamiliesBetween) {
    const PageFonts fonts{{{{"Absent One", "Inter", "Web Family", "Absent Two"}, "sans-serif"}},
                          {"Web Family"},
                          "zh-cn"};
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "Inter installed" : "Inter not installed");
        auto c = configurations(
            Machine{installed ? std::vector<std::string>{"Inter"} : std::vector<std::string>{}, ""},
            this_program(), fonts);
        ASSERT_TRUE(c->page->loaded());
        const auto first = look_up(*c->page, "Absent One", "en");
        EXPECT_EQ(first.taken, installed);
        if (installed) {
            EXPECT_EQ(first.drawn, "Inter");
        }
        // The web font's family and the one after it answer in the user's language.
        EXPECT_EQ(look_up(*c->page, "Web Family", "en").drawn, "DejaVu Sans");
        EXPECT_EQ(look_up(*c->page, "Absent Two", "en").drawn, "DejaVu Sans");
        for (const char* language : {"en", "zh-cn"})
            expect_drawn_as_before(*c->page, *c->machine, language, fonts);
    }
}

// The rules are for the page's process alone: another program that reads the configuration
// looks the families up as the machine's configuration has them.
TEST(PageFonts, AnotherProgramLooksTheFamiliesUpAsBefore) {
    auto c = configurations({}, "some-other-program");
    ASSERT_TRUE(c->page->loaded());
    for (const auto& family : interface_stack().families)
        EXPECT_FALSE(look_up(*c->page, family, "en").taken) << family;
    EXPECT_EQ(look_up(*c->page, "sans-serif", "zh-cn").drawn, "Noto Sans CJK SC");
}

TEST(PageFonts, IncludesTheUsersConfigurationOrFontconfigsOwn) {
    const fs::path own = "/home/ana/.cache/brivel/fonts.conf";
    EXPECT_EQ(included_font_configuration(nullptr, own), "fonts.conf");
    EXPECT_EQ(included_font_configuration("", own), "fonts.conf");
    EXPECT_EQ(included_font_configuration("/home/ana/my fonts.conf", own),
              "/home/ana/my fonts.conf");
    EXPECT_EQ(included_font_configuration(own.c_str(), own), "fonts.conf");
    const auto text = page_font_configuration(page_fonts(), "/a & b/<c>.conf", kPageProcessName);
    EXPECT_NE(text.find("<include ignore_missing=\"no\">/a &amp; b/&lt;c&gt;.conf</include>"),
              std::string::npos)
        << text;
}

// The environment variables that the tests change, put back as they were.
class SavedEnvironment {
public:
    SavedEnvironment() {
        for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_SYSROOT"})
            if (const char* value = std::getenv(name))
                m_values.emplace_back(name, std::string(value));
            else
                m_values.emplace_back(name, std::nullopt);
    }
    ~SavedEnvironment() {
        for (const auto& [name, value] : m_values)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_values;
};

std::optional<std::string> environment_value(UserProgramEnvironment& environment,
                                             const std::string& name) {
    std::optional<std::string> value;
    for (char** entry = environment.get(); *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with(name + "=")) {
            EXPECT_FALSE(value) << "twice: " << name;
            value = std::string(text.substr(name.size() + 1));
        }
    }
    return value;
}

TEST(PageFonts, ThePagesProcessGetsTheConfigurationAndTheUsersProgramsTheUsersOwn) {
    SavedEnvironment saved;
    TempDir dir;
    const fs::path file = dir.path() / "cache" / "fonts.conf";
    ::unsetenv("FONTCONFIG_SYSROOT");
    struct Case {
        const char* label;
        std::optional<std::string> user;
        const char* included;
    };
    const Case cases[] = {
        {"the user has no FONTCONFIG_FILE", std::nullopt, "fonts.conf"},
        {"the user has one", "/etc/fonts/mine & more.conf", "/etc/fonts/mine &amp; more.conf"},
        {"it names the page's configuration", file.string(), "fonts.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.user)
            ::setenv("FONTCONFIG_FILE", c.user->c_str(), 1);
        else
            ::unsetenv("FONTCONFIG_FILE");
        auto used = use_page_font_configuration(file);
        ASSERT_TRUE(used.is_ok()) << used.error();
        ASSERT_NE(std::getenv("FONTCONFIG_FILE"), nullptr);
        EXPECT_EQ(fs::path(std::getenv("FONTCONFIG_FILE")), file);
        EXPECT_NE(read_text(file).find(
                      fmt::format("<include ignore_missing=\"no\">{}</include>", c.included)),
                  std::string::npos);
        const std::optional<std::string> user =
            c.user && fs::path(*c.user) != file ? c.user : std::nullopt;
        const char* user_file = user_fontconfig_file();
        EXPECT_EQ(user_file ? std::optional<std::string>(user_file) : std::nullopt, user);
        UserProgramEnvironment environment;
        EXPECT_EQ(environment_value(environment, "FONTCONFIG_FILE"), user);
        EXPECT_TRUE(environment_value(environment, "PATH") || !std::getenv("PATH"));
    }
}

TEST(PageFonts, AnUnchangedConfigurationIsNotWrittenAgain) {
    SavedEnvironment saved;
    TempDir dir;
    const fs::path file = dir.path() / "fonts.conf";
    ::unsetenv("FONTCONFIG_SYSROOT");
    ::unsetenv("FONTCONFIG_FILE");
    ASSERT_TRUE(use_page_font_configuration(file).is_ok());
    struct stat first {};
    ASSERT_EQ(::stat(file.c_str(), &first), 0);
    ::unsetenv("FONTCONFIG_FILE");
    ASSERT_TRUE(use_page_font_configuration(file).is_ok());
    struct stat second {};
    ASSERT_EQ(::stat(file.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    // A configuration of another text (of another version, or another user file) is replaced.
    write_text(file, "<fontconfig/>");
    ::unsetenv("FONTCONFIG_FILE");
    ASSERT_TRUE(use_page_font_configuration(file).is_ok());
    EXPECT_NE(read_text(file).find("<include"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PageFonts, WhereTheConfigurationCannotBeWrittenTheEnvironmentStaysAsItWas) {
    SavedEnvironment saved;
    TempDir dir;
    write_text(dir.path() / "a file", "");
    ::unsetenv("FONTCONFIG_SYSROOT");
    ::setenv("FONTCONFIG_FILE", "/etc/fonts/mine.conf", 1);
    EXPECT_TRUE(use_page_font_configuration(dir.path() / "a file" / "fonts.conf").is_error());
    EXPECT_STREQ(std::getenv("FONTCONFIG_FILE"), "/etc/fonts/mine.conf");
}

// Under FONTCONFIG_SYSROOT fontconfig reads every file below another root, where the page's
// configuration is not: it is left alone.
TEST(PageFonts, UnderAnotherFontconfigRootNothingIsChanged) {
    SavedEnvironment saved;
    TempDir dir;
    ::setenv("FONTCONFIG_SYSROOT", dir.path().c_str(), 1);
    ::unsetenv("FONTCONFIG_FILE");
    ASSERT_TRUE(use_page_font_configuration(dir.path() / "fonts.conf").is_ok());
    EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / "fonts.conf"));
}

}  // namespace
}  // namespace brivel::shell
