#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "permissions.h"

namespace brivel::shell {

// The built web client: every file under its path with a leading "/", compressed with brotli.
// The bytes live in the executable's read-only data; the table only points at them.
using EmbeddedAssets = std::map<std::string, std::span<const std::uint8_t>, std::less<>>;

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct WindowConfig {
    std::string label;
    bool create_at_start = true;
    std::string page;  // a key of the embedded assets, without the leading "/"
    std::string title;
    WindowSize inner_size;
    WindowSize min_inner_size;
    bool centered = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    bool drag_drop_enabled = true;
    bool link_previews = true;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool incognito = false;
    bool javascript = true;
};

// Straight 8-bit RGBA rows, decoded from the icon file when the application was built.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;
};

// The application's configuration, built once before the event loop and read-only afterwards.
struct AppContext {
    std::string product_name;
    std::string package_version;
    SemanticVersion version;
    std::string bundle_identifier;
    std::string package_description;
    std::string package_authors;
    WindowConfig main_window;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    WindowIcon window_icon;
    std::vector<std::string> asset_protocol_scope;
    std::string content_security_policy;  // empty: pages are served as built
    std::string updater_endpoint;
    std::string updater_public_key;
    EmbeddedAssets embedded_assets;
    PermissionTable window_permissions;
};

// Both are generated from config/ when the application is built.
EmbeddedAssets embedded_assets();
AppContext build_app_context(EmbeddedAssets assets);

}  // namespace brivel::shell
