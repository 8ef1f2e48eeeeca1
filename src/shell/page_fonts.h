#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace brivel::shell {

// The page's style sheet names font families that most machines lack (the interface stack's
// "Inter Variable", "PingFang SC", "Segoe UI", ...; the monospace stack's "JetBrains Mono",
// Menlo, ...). WebKitGTK asks fontconfig for each family of a stack, for every text size and
// weight, until one answers; a family that is not installed answers nothing, and each such
// question took it about as long as a successful one, over a hundred of them at the first paint.
// So the page's process is given a font configuration of the application's own: the user's
// configuration, unchanged, and around it rules for the stacks' families alone, by which a family
// that the machine lacks answers at once with what the rest of its stack would have given. An
// installed family still answers for itself, and a family that the page loads from the web-font
// service is still reached.

// One font stack of the page's style sheet: the families it names, in order, and the generic
// family it ends with.
struct FontStack {
    std::vector<std::string> families;
    std::string generic;
};

// What the rules are made from.
struct PageFonts {
    // The interface stack, the monospace one and the crash page's.
    std::vector<FontStack> stacks;
    // The families that the page's web-font link asks the font service for.
    std::vector<std::string> web_families;
    // The page's language as fontconfig names languages ("zh-cn").
    std::string language;
};

// The families of a CSS font-family value, in order, without their quotes.
std::vector<std::string> css_font_families(std::string_view value);

// The page's fonts, as its style sheet, its crash page and its page have them.
const PageFonts& page_fonts();

// The program whose font lookups the rules are for: the page's web process.
inline constexpr std::string_view kPageProcessName = "WebKitWebProcess";

// The text of the font configuration: the configuration file `included` (looked up as
// fontconfig looks up its main file: a name without a folder in its configuration folder), and
// rules for the program `program` alone. A family of a stack gets them when every stack that names
// it follows it alike (fontconfig cannot tell which stack a lookup is for), and when its stack
// names more families after it before the next web-font family (whose web font the walk through
// the stack must still reach):
// - before the included configuration, when a lookup asks for the family first: those families,
//   in order and bound as strongly as the family itself, so that an installed one of them is
//   chosen before any other font and the user's own aliases of them take effect as they would
//   when the page asked for them; then, where no web-font family comes after it, the stack's
//   generic family. That is the generic family of the page's language when an earlier family of
//   the stack, not a web-font one, ends its rule with the generic family: that one answers every
//   character that the generic family of the user's language draws, and only the others, in these
//   pages Chinese, come on to this family. Otherwise it is the generic family of the user's
//   language;
// - after it, when the font chosen for such a lookup is not of the family (and, where the rule
//   ends before a web-font family, is of one of the families it names): the family's name on
//   the font, so that WebKit takes it for the family asked for.
std::string page_font_configuration(const PageFonts& fonts, std::string_view included,
                                    std::string_view program);

// The configuration that the page's configuration includes: the file that FONTCONFIG_FILE names
// (`fontconfig_file`, null when the variable is unset), unless that is `own_file` itself (a start
// by this application, after an update say), or fontconfig's main file.
std::string included_font_configuration(const char* fontconfig_file,
                                        const std::filesystem::path& own_file);

// Writes the page's font configuration to `file` (when it holds another text) and names it in
// FONTCONFIG_FILE, which the web processes take from this one. Called once, before any other
// thread runs, since it changes the environment. Nothing is done where FONTCONFIG_SYSROOT is set,
// under which fontconfig reads every configuration file below another root. A failure leaves the
// environment as it was, and the page then looks its fonts up as before.
Result<void> use_page_font_configuration(const std::filesystem::path& file);

// The user's own value of FONTCONFIG_FILE, as it was before the page's configuration took its
// place: null when it was unset.
const char* user_fontconfig_file();

// The environment for a program of the user's that the application starts (the opener, the file
// manager, the browser, the application itself again): this process's own, with FONTCONFIG_FILE
// as the user had it, so that the page's font configuration reaches no other program. As an
// array for posix_spawn and the like, which lives as long as this object.
class UserProgramEnvironment {
public:
    UserProgramEnvironment();
    char** get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

}  // namespace brivel::shell
