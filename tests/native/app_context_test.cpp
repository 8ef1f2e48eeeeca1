/*
 * Checks the record that build_app_context builds from an empty argument against the values the
 * build is configured with: identity, updater settings, the main window's size and flags, and the
 * permission table. The record is built once, on first use, and every test reads that same
 * instance.
 */
#include "app_context.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "file_service.h"

namespace brivel::shell {
namespace {

// The record as the build generates it from config/ and the build settings.
const AppContext& context() {
    // A function-local static is built on the first call only, and C++ makes that first build safe
    // even if tests run on several threads.
    static const AppContext built = build_app_context({});
    return built;
}

TEST(AppContext, IdentityAndUpdater) {
    const auto& c = context();
    EXPECT_EQ(c.product_name, "brivel");
    EXPECT_EQ(c.package_version, "0.1.2");
    EXPECT_EQ(c.version.major, 0u);
    EXPECT_EQ(c.version.minor, 1u);
    EXPECT_EQ(c.version.patch, 2u);
    EXPECT_EQ(c.bundle_identifier, BRIVEL_BUNDLE_ID);
    EXPECT_EQ(c.package_description, "澜溪选人 - AI Resume Screening");
    // The size is counted in bytes, not characters: four CJK characters at three UTF-8 bytes each
    // make 12, and " - AI Resume Screening" makes 22, so the check pins down the encoding as well
    // as the text.
    EXPECT_EQ(c.package_description.size(), 34u);
    EXPECT_EQ(c.dev_url, "http://localhost:5173/");
    EXPECT_EQ(c.frontend_dist, "../client/dist");
    EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png", "icons/icon.icns",
                                                        "icons/icon.ico"}));
    EXPECT_EQ(c.window_icon.width, 32);
    EXPECT_EQ(c.window_icon.height, 32);
    // 4096 is 32 × 32 pixels at four bytes each (red, green, blue, alpha).
    EXPECT_EQ(c.window_icon.rgba.size(), 4096u);
    EXPECT_EQ(c.asset_protocol_scope, std::vector<std::string>{"**/*"});
    EXPECT_TRUE(c.content_security_policy.empty());
    EXPECT_EQ(c.updater_endpoint,
              std::string(BRIVEL_API_BASE) + "/updates/{{target}}/{{arch}}/{{current_version}}");
    // A minisign public-key file of two lines: the comment naming the key id, then the key.
    ASSERT_EQ(c.updater_public_key.size(), 152u);
    auto key_file = base64_decode(c.updater_public_key);
    ASSERT_TRUE(key_file.is_ok());
    EXPECT_TRUE(key_file.value().starts_with("untrusted comment: minisign public key "));
    // Two newlines, because each of the two lines ends with one.
    EXPECT_EQ(std::count(key_file.value().begin(), key_file.value().end(), '\n'), 2);
}

TEST(AppContext, MainWindow) {
    const auto& w = context().main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_TRUE(w.create_at_start);
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "澜溪选人");
    EXPECT_EQ(w.inner_size.width, 1100);
    EXPECT_EQ(w.inner_size.height, 640);
    EXPECT_EQ(w.min_inner_size.width, 900);
    EXPECT_EQ(w.min_inner_size.height, 560);
    EXPECT_TRUE(w.centered && w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_TRUE(w.decorations && w.visible && w.focus && w.shadow && w.javascript);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top ||
                 w.always_on_bottom || w.content_protected || w.skip_taskbar || w.incognito ||
                 w.zoom_hotkeys || w.browser_extensions);
}

TEST(AppContext, EveryPermissionIsForTheWindowMainOnly) {
    const auto& table = context().window_permissions;
    // Only a lower bound, so adding permissions to the table does not break the test.
    EXPECT_GT(table.entries.size(), 100u);
    for (const auto& entry : table.entries) {
        // Streams the entry's service and operation after a failure, so the message names the
        // entry that is not limited to one window.
        ASSERT_EQ(entry.windows.size(), 1u) << entry.service << "|" << entry.operation;
        EXPECT_EQ(entry.windows[0].text(), "main");
    }
    EXPECT_EQ(table.url_open_scope.size(), 5u);
    EXPECT_EQ(table.file_system_scope, (std::vector<std::string>{"$HOME/**", "$DOWNLOAD/**",
                                                                 "$DESKTOP/**", "$DOCUMENT/**"}));
}

}  // namespace
}  // namespace brivel::shell
