#include <gtest/gtest.h>

#include "app_context.h"
#include "permissions.h"

namespace brivel::shell {
namespace {

const ScopeFolders kFolders{"/home/ana", "/home/ana/Downloads", "/home/ana/Desktop",
                            "/data/ana/Documents"};

// The table exactly as the build generates it from config/.
const PermissionTable& table() {
    static const AppContext context = build_app_context({});
    return context.window_permissions;
}

Result<nlohmann::json> call(std::string_view label, std::string service, std::string operation,
                            nlohmann::json arguments) {
    return check_service_call(table(), kFolders, label, {std::move(service), std::move(operation)},
                              arguments);
}

TEST(UrlScope, MailtoAndTheMakersDomainOnly) {
    const std::string domain = BRIVEL_WEB_DOMAIN;
    struct Case {
        std::string url;
        bool allowed;
    };
    const Case cases[] = {
        {"mailto:feedback@" + domain + "?subject=%E5%8F%8D%E9%A6%88%20v0.1.0", true},
        {"https://" + domain, true},
        {"https://" + domain + "/", true},
        {"https://" + domain + "/about/team?x=1", true},
        {"https://www." + domain, true},
        {"https://docs.eu." + domain + "/guide", true},
        {"HTTPS://WWW." + domain + "/", true},
        {"tel:+8613800000000", false},
        {"http://" + domain, false},
        {"https://example.org/", false},
        {"https://" + domain + ".evil.test/", false},
        {"https://evil" + domain + "/", false},
        {"https://evil.test/." + domain, false},
        {"https://evil.test?." + domain, false},
        {"https://user@" + domain + "/", false},
        {"https://" + domain + ":8443/", false},
        {"https://" + domain + "/ x", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("main", "opener", "open_url", {{"url", c.url}}).is_ok(), c.allowed) << c.url;
}

TEST(FileSystemScope, TheUsersFoldersAfterNormalisation) {
    struct Case {
        const char* path;
        bool allowed;
        const char* checked;  // the path the service gets
    };
    const Case cases[] = {
        {"/home/ana/Downloads/batch.xlsx", true, "/home/ana/Downloads/batch.xlsx"},
        {"/home/ana/Desktop/export.json", true, "/home/ana/Desktop/export.json"},
        {"/data/ana/Documents/a/b.json", true, "/data/ana/Documents/a/b.json"},
        {"/home/ana", true, "/home/ana"},
        {"/home/ana/./x/../y.json", true, "/home/ana/y.json"},
        {"/home/ana//Downloads///z", true, "/home/ana/Downloads/z"},
        {"/tmp/export.json", false, nullptr},
        {"/home/ana/../etc/passwd", false, nullptr},
        {"/home/ana/Downloads/../../../etc/passwd", false, nullptr},
        {"/home/anabel/x", false, nullptr},
        {"/home", false, nullptr},
        {"home/ana/x", false, nullptr},
        {"", false, nullptr},
        {"/data/ana/Documents/../secret", false, nullptr},
    };
    for (const auto& c : cases) {
        auto checked = call("main", "fs", "write_text_file", {{"path", c.path}, {"contents", "x"}});
        ASSERT_EQ(checked.is_ok(), c.allowed) << c.path;
        if (c.allowed)
            EXPECT_EQ(checked.value()["path"], c.checked) << c.path;
        else
            EXPECT_EQ(checked.error(), std::string("fs|write_text_file not allowed: path \"") +
                                           c.path + "\" is outside the file-system scope");
    }
    EXPECT_FALSE(call("main", "fs", "exists", {{"path", 5}}).is_ok());
}

TEST(PermissionTable, OnlyTheWindowMainAndOnlyGrantedOperations) {
    const nlohmann::json in_scope = {{"path", "/home/ana/Downloads/a.xlsx"}, {"data", ""}};
    EXPECT_TRUE(call("main", "fs", "write_file", in_scope).is_ok());
    for (const char* label : {"other", "Main", "main ", "mai", "*", ""}) {
        auto refused = call(label, "fs", "write_file", in_scope);
        ASSERT_TRUE(refused.is_error()) << label;
        EXPECT_EQ(refused.error(),
                  std::string("fs|write_file not allowed on window \"") + label + "\"");
        EXPECT_TRUE(call(label, "app", "version", nlohmann::json::object()).is_error()) << label;
    }
    for (auto [service, operation] : {std::pair{"dialog", "open"},
                                      {"dialog", "save"},
                                      {"dialog", "message"},
                                      {"process", "restart"},
                                      {"process", "exit"},
                                      {"updater", "check"},
                                      {"app", "version"},
                                      {"event", "listen"}})
        EXPECT_TRUE(call("main", service, operation, nlohmann::json::object()).is_ok())
            << service << "|" << operation;
    for (auto [service, operation] : {std::pair{"dialog", "ask"},
                                      {"fs", "remove"},
                                      {"fs", "rename"},
                                      {"shell", "execute"},
                                      {"http", "fetch"}})
        EXPECT_TRUE(call("main", service, operation, {{"path", "/home/ana/x"}}).is_error())
            << service << "|" << operation;
}

TEST(WindowPattern, GlobOverLabels) {
    EXPECT_TRUE(main_window_pattern().matches("main"));
    EXPECT_FALSE(main_window_pattern().matches("main2"));
    EXPECT_TRUE(WindowPattern("win-*").matches("win-7"));
    EXPECT_TRUE(WindowPattern("win-?").matches("win-7"));
    EXPECT_FALSE(WindowPattern("win-?").matches("win-77"));
    EXPECT_TRUE(WindowPattern("win-[0-9]").matches("win-3"));
    EXPECT_FALSE(WindowPattern("win-[!0-9]").matches("win-3"));
}

TEST(ServiceName, SplitsAtTheBar) {
    auto name = split_service_name("fs|write_text_file");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->service, "fs");
    EXPECT_EQ(name->operation, "write_text_file");
    EXPECT_FALSE(split_service_name("scan_folder"));
}

}  // namespace
}  // namespace brivel::shell
