#include "permissions.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "path_text.h"
#include "path_walk.h"

namespace brivel::shell {

namespace {

// Matches one bracketed set at the start of `pattern` ("[abc]", "[a-z]", "[!0-9]") against
// `c`. Answers the length of the set, or 0 when it is not a well-formed set.
std::size_t match_set(std::string_view pattern, char c, bool& matched) {
    std::size_t i = 1;
    bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate)
        ++i;
    bool hit = false;
    std::size_t first = i;
    while (i < pattern.size() && (pattern[i] != ']' || i == first)) {
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            hit = hit || (pattern[i] <= c && c <= pattern[i + 2]);
            i += 3;
        } else {
            hit = hit || pattern[i] == c;
            ++i;
        }
    }
    if (i >= pattern.size())
        return 0;
    matched = hit != negate;
    return i + 1;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct UrlParts {
    std::string scheme;
    bool hierarchical = false;
    std::string authority;
    std::string rest;  // path, query and fragment; for an opaque URL everything after ":"
};

std::optional<UrlParts> split_url(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = lower(url.substr(0, colon));
    auto after = url.substr(colon + 1);
    if (after.starts_with("//")) {
        after.remove_prefix(2);
        auto end = after.find_first_of("/?#");
        parts.hierarchical = true;
        parts.authority = lower(after.substr(0, end));
        parts.rest = end == std::string_view::npos ? "" : std::string(after.substr(end));
    } else {
        parts.rest = std::string(after);
    }
    return parts;
}

// A host of letters, digits, dots and dashes only: no user name, port or percent escape that
// could make a host pattern match something other than the host.
bool plain_host(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

bool url_matches(std::string_view pattern, const UrlParts& url) {
    auto wanted = split_url(pattern);
    if (!wanted || wanted->scheme != url.scheme || wanted->hierarchical != url.hierarchical)
        return false;
    if (url.hierarchical &&
        (!plain_host(url.authority) || !glob_match(wanted->authority, url.authority, false)))
        return false;
    return glob_match(wanted->rest, url.rest, false);
}

std::string expand_folder_variable(std::string_view pattern, const ScopeFolders& folders,
                                   std::string_view& rest) {
    struct Variable {
        std::string_view name;
        const std::string& folder;
    };
    const Variable variables[] = {{"$HOME", folders.home},
                                  {"$DOWNLOAD", folders.download},
                                  {"$DESKTOP", folders.desktop},
                                  {"$DOCUMENT", folders.document}};
    for (const auto& variable : variables) {
        if (pattern.starts_with(variable.name) &&
            (pattern.size() == variable.name.size() || pattern[variable.name.size()] == '/')) {
            rest = pattern.substr(variable.name.size());
            return variable.folder;
        }
    }
    rest = pattern;
    return "";
}

// The target of a link, read into a buffer that grows until the target fits: the size lstat
// gives is 0 for the links /proc shows (/proc/self, /proc/self/cwd, /proc/self/fd/N), and a
// link may be changed between the two looks. Nothing when it is not a link (any more).
std::optional<std::string> read_link(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const auto length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The operations that create or write the entry the path names.
LastLink last_link_of(std::string_view operation) {
    for (std::string_view writes : {"mkdir", "write_file", "write_text_file"})
        if (operation == writes)
            return LastLink::Kept;
    return LastLink::Followed;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, bool slash_is_separator) {
    // Iterative matching with one back-tracking point per star kind, as in most shells.
    std::size_t p = 0, t = 0;
    std::size_t star_p = std::string_view::npos, star_t = 0;
    bool star_crosses = false;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                bool double_star = p + 1 < pattern.size() && pattern[p + 1] == '*';
                star_crosses = double_star || !slash_is_separator;
                p += double_star ? 2 : 1;
                star_p = p;
                star_t = t;
                continue;
            }
            if (pc == '[') {
                bool matched = false;
                std::size_t length = match_set(pattern.substr(p), text[t], matched);
                if (length != 0 && matched && !(slash_is_separator && text[t] == '/')) {
                    p += length;
                    ++t;
                    continue;
                }
            } else if ((pc == '?' && !(slash_is_separator && text[t] == '/')) || pc == text[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        if (star_p != std::string_view::npos && (star_crosses || text[star_t] != '/')) {
            t = ++star_t;
            p = star_p;
            continue;
        }
        return false;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool WindowPattern::matches(std::string_view label) const {
    return glob_match(m_glob, label, false);
}

WindowPattern main_window_pattern() {
    return WindowPattern("main");
}

std::optional<ServiceName> split_service_name(std::string_view name) {
    auto bar = name.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    return ServiceName{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

std::optional<std::string> normalize_path(std::string_view path) {
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> segments;
    for (auto segment : path_components(path)) {
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string normalized;
    for (auto segment : segments) {
        normalized += '/';
        normalized += segment;
    }
    return normalized.empty() ? "/" : normalized;
}

std::optional<std::string> resolve_links(std::string_view path, LastLink last) {
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    // As many links as the system follows in one path before it gives up with ELOOP.
    constexpr int kMaxLinks = 40;
    // The components still to walk, the next one at the back. A text that names a folder by its
    // form leaves a mark after its last component: "" for a "/" at its end, "." for a "/." there.
    // ".." needs none, as what it leads to is a folder, or the walk stops before it.
    std::vector<std::string> pending;
    auto push_components = [&pending](std::string_view text) {
        const std::string_view named = without_trailing_slashes(text);
        const auto last_step = named.substr(named.rfind('/') + 1);
        if (last_step == ".")
            pending.emplace_back(".");
        else if (last_step != ".." && named.size() != text.size())
            pending.emplace_back("");
        const auto components = path_components(text);
        pending.insert(pending.end(), components.rbegin(), components.rend());
    };
    push_components(path);
    // Every prefix walked so far is a real path: no link in it, so ".." may simply drop a
    // component, as long as that component is a folder.
    std::string resolved;
    bool at_folder = true;  // what `resolved` names is a folder (the root is one)
    // Past a ".." after what is not a folder (a missing entry, a file), the system's walk has
    // stopped, with ENOENT or ENOTDIR; the rest is kept as written and the walk stops there too.
    bool stopped = false;
    std::string ending;
    int links = 0;
    while (!pending.empty()) {
        std::string component = std::move(pending.back());
        pending.pop_back();
        if (component.empty() || component == ".") {
            // Anywhere but at the end, what follows says as much.
            if (pending.empty())
                ending = component.empty() ? "/" : "/.";
            continue;
        }
        if (stopped || (component == ".." && !at_folder)) {
            stopped = true;
            resolved += "/" + component;
            continue;
        }
        if (component == "..") {
            resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
            continue;
        }
        std::string candidate = resolved + "/" + component;
        struct stat status {};
        // What is not there (or cannot be looked at) is taken as written; the operation itself
        // then meets the same absence.
        const bool found = ::lstat(candidate.c_str(), &status) == 0;
        const bool is_link = found && S_ISLNK(status.st_mode);
        if (!is_link || (pending.empty() && last == LastLink::Kept)) {
            resolved = std::move(candidate);
            at_folder = found && S_ISDIR(status.st_mode);
            continue;
        }
        if (++links > kMaxLinks)
            return std::nullopt;
        auto target = read_link(candidate);
        if (!target)
            return std::nullopt;  // gone or changed while we looked: refuse rather than guess
        if (target->starts_with('/'))
            resolved.clear();
        at_folder = true;  // the folder that holds the link, or the root
        push_components(*target);
    }
    return resolved.empty() ? "/" : resolved + ending;
}

bool url_in_scope(const std::vector<std::string>& patterns, std::string_view url) {
    bool printable =
        std::all_of(url.begin(), url.end(), [](unsigned char c) { return c > 0x20 && c != 0x7f; });
    auto parts = split_url(url);
    if (!printable || !parts)
        return false;
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return url_matches(pattern, *parts); });
}

bool path_in_scope(const std::vector<std::string>& patterns, const ScopeFolders& folders,
                   std::string_view path) {
    // Where the path ends: a ".." that the walk would stop before still counts, so that no path
    // passes by its text alone.
    const auto normalized = normalize_path(path);
    if (!normalized)
        return false;
    const std::string_view resolved_path = *normalized;
    for (const auto& pattern : patterns) {
        std::string_view rest;
        std::string folder = expand_folder_variable(pattern, folders, rest);
        if (pattern.starts_with('$') && folder.empty())
            continue;  // a folder this machine does not have
        auto base = normalize_path(folder.empty() ? std::string(rest) : folder);
        if (base && !folder.empty())
            base = resolve_links(*base, LastLink::Followed);
        if (!base)
            continue;
        if (folder.empty()) {
            if (glob_match(*base, resolved_path, true))
                return true;
            continue;
        }
        // "$FOLDER/**" holds the folder itself and everything beneath it.
        if (rest == "/**" || rest == "/**/*") {
            if (resolved_path == *base || (resolved_path.starts_with(*base) &&
                                           (*base == "/" || resolved_path[base->size()] == '/')))
                return true;
            continue;
        }
        if (glob_match(*base + std::string(rest), resolved_path, true))
            return true;
    }
    return false;
}

Result<nlohmann::json> check_service_call(const PermissionTable& table, const ScopeFolders& folders,
                                          std::string_view window_label, const ServiceName& name,
                                          nlohmann::json arguments) {
    auto full_name = fmt::format("{}|{}", name.service, name.operation);
    bool granted = std::any_of(table.entries.begin(), table.entries.end(), [&](const auto& entry) {
        return entry.service == name.service && entry.operation == name.operation &&
               std::any_of(entry.windows.begin(), entry.windows.end(),
                           [&](const WindowPattern& p) { return p.matches(window_label); });
    });
    if (!granted)
        return Error{fmt::format("{} not allowed on window \"{}\"", full_name, window_label)};

    nlohmann::json checked =
        arguments.is_object() ? std::move(arguments) : nlohmann::json::object();
    if (name.service == "fs") {
        auto path = checked.find("path");
        if (path == checked.end() || !path->is_string())
            return Error{fmt::format("{} needs a path", full_name)};
        auto requested = path->get<std::string>();
        // The page holds a path that is not UTF-8 as its file URI; the scope is judged, and the
        // service acts, on the bytes that it stands for.
        auto bytes = path_of_text(requested);
        if (bytes.is_error())
            return Error{fmt::format("{} not allowed: path \"{}\" is {}", full_name, requested,
                                     bytes.error())};
        auto resolved = resolve_links(bytes.value(), last_link_of(name.operation));
        if (!resolved || !path_in_scope(table.file_system_scope, folders, *resolved))
            return Error{fmt::format("{} not allowed: path \"{}\" is outside the file-system scope",
                                     full_name, requested)};
        *path = *resolved;
    } else if (name.service == "opener") {
        auto url = checked.find("url");
        if (url == checked.end() || !url->is_string())
            return Error{fmt::format("{} needs a url", full_name)};
        if (!url_in_scope(table.url_open_scope, url->get<std::string>()))
            return Error{fmt::format("{} not allowed: URL \"{}\" is outside the URL scope",
                                     full_name, url->get<std::string>())};
    }
    return checked;
}

}  // namespace brivel::shell
