/*
 * Tests setup_app_menu against fakes: FakeApp keeps the menu bar and the menu handler it is given,
 * and FakeWindow records each event emitted on it. describe flattens a submenu to text lines so
 * that a whole submenu is compared in one assertion. The tests check the three submenus' layout,
 * and that the handler emits the update event to the main window only for the exact item id and
 * not at all when no window is found.
 */
#include <gtest/gtest.h>

#include "app.h"

namespace brivel {
namespace {

using shell::StandardItem;

// emit never fails and keeps the events in the order they were sent, so a test can count and
// inspect them afterwards.
struct FakeWindow final : shell::Window {
    std::string m_label = "main";
    std::vector<std::pair<std::string, nlohmann::json>> emitted;
    const std::string& label() const override { return m_label; }
    Result<void> emit(std::string_view event, const nlohmann::json& payload) override {
        emitted.emplace_back(std::string(event), payload);
        return {};
    }
};

struct FakeApp final : shell::AppHandle {
    shell::AppContext m_context;
    std::optional<shell::MenuBar> menu;
    MenuHandler handler;
    FakeWindow window;
    bool has_window = true;

    const shell::AppContext& context() const override { return m_context; }
    Result<void> set_menu(shell::MenuBar bar) override {
        menu = std::move(bar);
        return {};
    }
    void on_menu_event(MenuHandler h) override { handler = std::move(h); }
    // Clearing has_window makes every lookup return null, which lets a test stand for a window
    // that has been closed.
    shell::Window* get_window(std::string_view label) override {
        return has_window && label == window.label() ? &window : nullptr;
    }
};

// One line per entry: "-" for a separator, "[Title]" for a standard item with the platform's
// title, "Title" otherwise, "#id" after the application's own items.
std::vector<std::string> describe(const shell::Submenu& submenu) {
    std::vector<std::string> lines;
    for (const auto& entry : submenu.entries) {
        if (std::holds_alternative<shell::MenuSeparator>(entry)) {
            lines.push_back("-");
        } else if (const auto* own = std::get_if<shell::MenuAction>(&entry)) {
            // An application item always shows its id, for example "Check for Updates...
            // #check_for_updates", with " disabled" added when it is switched off.
            lines.push_back(own->title + " #" + own->id + (own->enabled ? "" : " disabled"));
        } else {
            const auto& standard = std::get<shell::StandardMenuItem>(entry);
            // A standard item without a title prints its enum value in brackets, the same text
            // item() builds, so expected lines can be written with item(). A standard item with a
            // title prints the title alone, which is how "About Brivel" shows without an id.
            lines.push_back(standard.title.empty()
                                ? "[" + std::to_string(static_cast<int>(standard.item)) + "]"
                                : standard.title);
        }
    }
    return lines;
}

std::string item(StandardItem standard) {
    return "[" + std::to_string(static_cast<int>(standard)) + "]";
}

TEST(AppMenu, ThreeSubmenusInOrder) {
    FakeApp app;
    ASSERT_TRUE(setup_app_menu(app).is_ok());
    ASSERT_TRUE(app.menu);
    const auto& submenus = app.menu->submenus;
    ASSERT_EQ(submenus.size(), 3u);
    EXPECT_EQ(submenus[0].title, "Brivel");
    EXPECT_EQ(
        describe(submenus[0]),
        (std::vector<std::string>{"About Brivel", "Check for Updates... #check_for_updates", "-",
                                  item(StandardItem::Services), "-", item(StandardItem::Hide),
                                  item(StandardItem::HideOthers), item(StandardItem::ShowAll), "-",
                                  item(StandardItem::Quit)}));
    EXPECT_EQ(submenus[1].title, "Edit");
    EXPECT_EQ(describe(submenus[1]),
              (std::vector<std::string>{item(StandardItem::Undo), item(StandardItem::Redo), "-",
                                        item(StandardItem::Cut), item(StandardItem::Copy),
                                        item(StandardItem::Paste), item(StandardItem::SelectAll)}));
    EXPECT_EQ(submenus[2].title, "Window");
    EXPECT_EQ(
        describe(submenus[2]),
        (std::vector<std::string>{item(StandardItem::Minimize), item(StandardItem::CloseWindow),
                                  "-", item(StandardItem::ToggleFullScreen)}));
}

TEST(AppMenu, CheckForUpdatesEmitsEveryTime) {
    FakeApp app;
    ASSERT_TRUE(setup_app_menu(app).is_ok());
    ASSERT_TRUE(app.handler);
    // Ids are matched exactly: "about" and "Check_for_updates" emit nothing, so two of these four
    // calls emit.
    app.handler(app, {"check_for_updates"});
    app.handler(app, {"about"});
    app.handler(app, {"Check_for_updates"});
    app.handler(app, {"check_for_updates"});
    ASSERT_EQ(app.window.emitted.size(), 2u);
    for (const auto& [event, payload] : app.window.emitted) {
        EXPECT_EQ(event, "menu://check-for-updates");
        EXPECT_TRUE(payload.is_null());
    }
    // With no window to find, the event is dropped and the handler reports nothing, so the count
    // stays at two.
    app.has_window = false;
    app.handler(app, {"check_for_updates"});
    EXPECT_EQ(app.window.emitted.size(), 2u);
}

}  // namespace
}  // namespace brivel

// The unit test links start-up without a backend: nothing here builds a real application.
namespace brivel::shell {
// Returns null only to satisfy the linker; no test in this file asks for an application builder.
std::unique_ptr<AppBuilder> make_app_builder() {
    return nullptr;
}
}  // namespace brivel::shell
