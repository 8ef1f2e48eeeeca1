#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app_context.h"
#include "file_service.h"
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

// Links under the home folder count where they point: to the folder outside or inside the
// scope, through chains and "..", and dangling. Writes do not follow a link at the last step,
// so they replace that link instead of writing where it points.
TEST(FileSystemScope, LinksCountWhereTheyPoint) {
    namespace fs = std::filesystem;
    std::string made = (fs::temp_directory_path() / "brivel-scope-XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const fs::path root = fs::canonical(made);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{root};
    fs::create_directories(root / "home/docs");
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside/secret") << "secret";
    std::ofstream(root / "home/docs/cv.txt") << "cv";
    fs::create_directory_symlink(root / "outside", root / "home/out");
    fs::create_directory_symlink("docs", root / "home/in");
    fs::create_symlink("c2", root / "home/c1");
    fs::create_symlink(root / "outside", root / "home/c2");
    fs::create_symlink("c4", root / "home/c3");
    fs::create_symlink("in", root / "home/c4");
    fs::create_symlink("..", root / "home/up");
    fs::create_symlink("../outside/secret", root / "home/secret");
    fs::create_symlink(root / "outside/new.txt", root / "home/dangling");
    fs::create_symlink("docs/later.txt", root / "home/dangling-in");
    fs::create_symlink("loop", root / "home/loop");
    fs::create_directory_symlink("home", root / "home-link");

    struct Case {
        const char* operation;
        const char* path;     // under root
        const char* checked;  // the path the service gets, under root; null: refused
    };
    const Case cases[] = {
        {"read_text_file", "home/out/secret", nullptr},
        {"write_text_file", "home/out/x.txt", nullptr},
        {"mkdir", "home/out/new", nullptr},
        {"read_dir", "home/out", nullptr},
        {"write_text_file", "home/in/x.txt", "home/docs/x.txt"},
        {"read_text_file", "home/in/cv.txt", "home/docs/cv.txt"},
        {"read_dir", "home/in", "home/docs"},
        {"read_text_file", "home/c1/secret", nullptr},
        {"write_text_file", "home/c1/x.txt", nullptr},
        {"write_text_file", "home/c3/x.txt", "home/docs/x.txt"},
        {"read_text_file", "home/up/outside/secret", nullptr},
        {"read_text_file", "home/in/../../outside/secret", nullptr},
        {"read_text_file", "home/secret", nullptr},
        {"exists", "home/secret", nullptr},
        {"write_text_file", "home/secret", "home/secret"},
        {"exists", "home/dangling", nullptr},
        {"write_text_file", "home/dangling", "home/dangling"},
        {"read_text_file", "home/dangling-in", "home/docs/later.txt"},
        {"read_text_file", "home/loop", nullptr},
        {"write_text_file", "home/loop/x", nullptr},
        {"read_text_file", "home-link/docs/cv.txt", "home/docs/cv.txt"},
        {"write_text_file", "home/docs/new.txt", "home/docs/new.txt"},
    };
    const ScopeFolders folders{(root / "home-link").string(), "", "", ""};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.path);
        nlohmann::json arguments = {{"path", (root / c.path).string()}, {"contents", "written"}};
        auto checked = check_service_call(table(), folders, "main", {"fs", c.operation}, arguments);
        ASSERT_EQ(checked.is_ok(), c.checked != nullptr) << checked.error();
        if (!checked)
            continue;
        EXPECT_EQ(checked.value()["path"], (root / c.checked).string());
        if (std::string_view(c.operation) == "write_text_file") {
            EXPECT_TRUE(run_file_operation(c.operation, checked.value())->is_ok());
        }
    }
    // Nothing outside the scope was written, and the replaced links are files of their own now.
    EXPECT_EQ(fs::directory_iterator(root / "outside")->path().filename(), "secret");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::is_symlink(root / "home/secret"));
    EXPECT_FALSE(fs::is_symlink(root / "home/dangling"));
    std::ifstream secret(root / "outside/secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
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
