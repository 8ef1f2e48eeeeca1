// The scopes of the page's services, file-system paths and URLs, against the real permission
// table, and the texts by which the page holds paths and names.
#include <algorithm>
#include <cctype>

#include "app_context.h"
#include "assets.h"
#include "fuzz_support.h"
#include "path_text.h"
#include "permissions.h"
#include "utf8.h"

using namespace brivel;

namespace {

constexpr std::string_view kHome = "/home/ana";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// An absolute path in its plain form: no empty, "." or ".." component that a walk could climb
// with.
void expect_plain(const std::string& path) {
    fuzz::expect(path.starts_with('/'));
    fuzz::expect(path.find("//") == std::string::npos);
    fuzz::expect(!path.ends_with("/.") && !path.ends_with("/.."));
    fuzz::expect(path.find("/./") == std::string::npos);
    fuzz::expect(path.find("/../") == std::string::npos);
}

// What resolve_links answers: no empty or "." component but a "/" or "/." at its end, and where
// it ends (a ".." that the walk stops before taken as a climb) a plain path.
void expect_resolved(const std::string& path) {
    fuzz::expect(path.starts_with('/'));
    fuzz::expect(path.find("//") == std::string::npos);
    fuzz::expect(path.find("/./") == std::string::npos);
    const auto normalized = shell::normalize_path(path);
    fuzz::expect(normalized.has_value());
    if (normalized)
        expect_plain(*normalized);
}

bool under_home(std::string_view path) {
    return path.starts_with(kHome) && (path.size() == kHome.size() || path[kHome.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const shell::AppContext context = shell::build_app_context({});
    static const shell::ScopeFolders folders{std::string(kHome), "/home/ana/Downloads",
                                             "/home/ana/Desktop", "/home/ana/Documents"};
    const auto& table = context.window_permissions;
    const std::string_view input = fuzz::text_of(data, size);

    if (auto normalized = shell::normalize_path(input)) {
        const std::string& path = *normalized;
        expect_plain(path);
        fuzz::expect(shell::normalize_path(path) == normalized);
        // Every scope is a folder of the user's and what lies beneath it.
        if (shell::path_in_scope(table.file_system_scope, folders, path))
            fuzz::expect(under_home(path));
    }
    // The page's text of a path leads back to exactly that path, and a text that leads to a path
    // is the one text of that path.
    const std::string text = shell::path_text(input);
    fuzz::expect(is_valid_utf8(text));
    if (input.find('\0') == std::string_view::npos) {
        const auto back = shell::path_of_text(text);
        fuzz::expect(back.is_ok() && back.value() == input);
    }
    if (const auto path = shell::path_of_text(input); path.is_ok() && input.starts_with("file:")) {
        fuzz::expect(shell::path_text(path.value()) == input);
        fuzz::expect(path.value().find('\0') == std::string::npos);
    }

    // A name as the scan shows it where its bytes are not UTF-8: all of it shows as itself, and it
    // leads back to exactly those bytes, so that no two names read alike.
    const std::string name = shell::escaped_name(input);
    fuzz::expect(shell::shows_as_written(name));
    fuzz::expect(shell::percent_decode(name) == input);

    // What the scope is checked on and the service then opens, however the links lie.
    for (auto last : {shell::LastLink::Followed, shell::LastLink::Kept})
        if (auto resolved = shell::resolve_links(input, last))
            expect_resolved(*resolved);
    // Given as the text itself, and as the text of the bytes it holds.
    for (const std::string& given : {std::string(input), text}) {
        auto checked =
            shell::check_service_call(table, folders, "main", {"fs", "exists"}, {{"path", given}});
        if (checked.is_ok()) {
            const auto normalized =
                shell::normalize_path(checked.value()["path"].get<std::string>());
            fuzz::expect(normalized && under_home(*normalized));
        }
    }

    // Only mailto: and https addresses may be opened (a scheme's letters may be of either case).
    if (shell::url_in_scope(table.url_open_scope, input))
        fuzz::expect(starts_with_ignoring_case(input, "mailto:") ||
                     starts_with_ignoring_case(input, "https://"));

    const auto split = input.find('\n');
    if (split != std::string_view::npos)
        (void)shell::glob_match(input.substr(0, split), input.substr(split + 1), true);
    return 0;
}
