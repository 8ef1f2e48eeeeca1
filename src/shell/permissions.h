#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace brivel::shell {

// A glob over window labels ("*", "?" and bracketed sets are wildcards).
class WindowPattern {
public:
    explicit WindowPattern(std::string glob) : m_glob(std::move(glob)) {}
    bool matches(std::string_view label) const;
    const std::string& text() const { return m_glob; }

private:
    std::string m_glob;
};

WindowPattern main_window_pattern();

// One shell service operation ("fs" and "exists") and the windows it is granted to.
struct PermissionEntry {
    std::string service;
    std::string operation;
    std::vector<WindowPattern> windows;
};

struct PermissionTable {
    std::vector<PermissionEntry> entries;
    // URL patterns: "mailto:*", "https://host", "https://*.host/*", ...
    std::vector<std::string> url_open_scope;
    // Path patterns over the named folders: "$HOME/**", "$DOWNLOAD/**", ...
    std::vector<std::string> file_system_scope;
};

// The folders the path patterns name, as absolute paths; an empty one is unknown and matches
// nothing.
struct ScopeFolders {
    std::string home;
    std::string download;
    std::string desktop;
    std::string document;
};

struct ServiceName {
    std::string service;
    std::string operation;
};

// "fs|exists" names a shell service operation; a name without "|" is an application command.
std::optional<ServiceName> split_service_name(std::string_view name);

bool glob_match(std::string_view pattern, std::string_view text, bool slash_is_separator);

// Lexical normalisation of an absolute path: "." and empty segments go, ".." removes the
// segment before it and never climbs above "/". A relative path answers nothing.
std::optional<std::string> normalize_path(std::string_view path);

// Whether a symbolic link at the path's last component is followed: not when the operation
// creates or writes that entry itself, which then replaces the link rather than its target.
enum class LastLink { Followed, Kept };

// The absolute path as the system would find it, walked one component at a time: a symbolic
// link of the part that exists is followed where it stands (a dangling one to where its target
// would be), so a ".." after it climbs from the link's target and not from the link; the part
// that does not exist yet is kept as written. The answer holds no link, and no "." but at its
// end: a path that names a folder by its form keeps its "/" or "/." there, and a link before
// that end is followed, as the system follows it. A ".." after what is not a folder (a missing
// entry, a file) is kept with all that follows it: the system's walk stops there (ENOENT,
// ENOTDIR), and so does the walk of path_walk.h. Nothing for a relative path, a path holding
// U+0000, or links that loop.
std::optional<std::string> resolve_links(std::string_view path, LastLink last);

bool url_in_scope(const std::vector<std::string>& patterns, std::string_view url);
// Compares where the path ends, after normalize_path, with the patterns; the folders count by
// their real paths, so a path from resolve_links compares with them as the system would see it.
bool path_in_scope(const std::vector<std::string>& patterns, const ScopeFolders& folders,
                   std::string_view path);

// Decides whether the window may make this service call. On success answers the arguments the
// service must run with: a file-system path, given as the page holds it (path_text.h), comes
// back as the bytes it stands for with its links resolved (resolve_links), so the service acts
// on exactly the path that was checked, wherever a link pointed. The
// arguments are taken by value, so that a caller can hand over a large one without a copy.
Result<nlohmann::json> check_service_call(const PermissionTable& table, const ScopeFolders& folders,
                                          std::string_view window_label, const ServiceName& name,
                                          nlohmann::json arguments);

}  // namespace brivel::shell
