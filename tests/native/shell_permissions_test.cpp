#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "app_context.h"
#include "file_service.h"
#include "folder_listing.h"
#include "permissions.h"

namespace brivel::shell {
namespace {

namespace fs = std::filesystem;
using test::entry_names;
using test::file_contents;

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

// A folder made for one test, under its real path (no link on the way), removed afterwards.
class ScopeFolder {
public:
    ScopeFolder() {
        std::string made = (fs::temp_directory_path() / "brivel-scope-XXXXXX").string();
        EXPECT_NE(::mkdtemp(made.data()), nullptr);
        m_root = fs::canonical(made);
    }
    ~ScopeFolder() { fs::remove_all(m_root); }
    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

// Links under the home folder count where they point, as the system follows them one component
// at a time: to the folder outside or inside the scope, through chains, relative and absolute
// targets, dangling ones, and a ".." after a link, which climbs from where the link leads. Writes
// do not follow a link at the last step, so they replace that link instead of writing where it
// points. The service then acts on the path that was checked.
TEST(FileSystemScope, LinksCountWhereTheyPoint) {
    ScopeFolder scope;
    const fs::path& root = scope.root();
    fs::create_directories(root / "home/docs");
    fs::create_directories(root / "home/a/b");
    fs::create_directories(root / "outside");
    fs::create_directories(root / "elsewhere/dir");
    std::ofstream(root / "outside/secret") << "secret";
    std::ofstream(root / "elsewhere/passwd") << "elsewhere's passwd";
    std::ofstream(root / "home/passwd") << "home's passwd";
    std::ofstream(root / "home/docs/cv.txt") << "cv";
    std::ofstream(root / "home/a/file") << "a's file";
    fs::create_directory_symlink(root / "outside", root / "home/out");
    fs::create_directory_symlink(root / "elsewhere/dir", root / "home/else");
    fs::create_directory_symlink("docs", root / "home/in");
    fs::create_directory_symlink("a/b", root / "home/deep");
    fs::create_symlink("c2", root / "home/c1");
    fs::create_symlink(root / "outside", root / "home/c2");
    fs::create_symlink("c4", root / "home/c3");
    fs::create_symlink("in", root / "home/c4");
    fs::create_symlink("ch2", root / "home/ch1");
    fs::create_symlink("deep", root / "home/ch2");
    fs::create_symlink((root / "outside/../home/a").string(), root / "home/abs");
    fs::create_symlink("..", root / "home/up");
    fs::create_symlink("../outside/secret", root / "home/secret");
    fs::create_symlink(root / "outside/new.txt", root / "home/dangling");
    fs::create_symlink("docs/later.txt", root / "home/dangling-in");
    fs::create_symlink("a/b/missing", root / "home/gone");
    fs::create_symlink(root / "outside/missing", root / "home/gone-out");
    fs::create_symlink("loop", root / "home/loop");
    fs::create_directory_symlink("home", root / "home-link");

    struct Case {
        const char* operation;
        const char* path;     // under root, or with "{root}" where root goes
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
        // A ".." after a link climbs from the link's target, not from the link.
        {"read_text_file", "home/else/../passwd", nullptr},
        {"exists", "home/else/../passwd", nullptr},
        {"write_text_file", "home/else/../passwd", nullptr},
        {"read_text_file", "home/deep/../file", "home/a/file"},
        {"write_text_file", "home/deep/../new.txt", "home/a/new.txt"},
        {"exists", "home/deep/../file", "home/a/file"},
        {"read_dir", "home/deep/..", "home/a"},
        {"mkdir", "home/deep/../made", "home/a/made"},
        // Text alone would climb out of home here, where the links stay inside.
        {"read_text_file", "home/deep/../../a/file", "home/a/file"},
        {"read_text_file", "home/ch1/../file", "home/a/file"},
        {"read_text_file", "home/up/home/deep/../file", "home/a/file"},
        {"read_text_file", "home/abs/file", "home/a/file"},
        {"read_text_file", "home/abs/../passwd", "home/passwd"},
        // A dangling link leads to where its target would be, and ".." climbs from there.
        {"read_text_file", "home/gone/../file", "home/a/b/file"},
        {"read_text_file", "home/gone-out/../secret", nullptr},
        // ".." at the root stays at the root.
        {"read_text_file", "/../../..{root}/home/a/file", "home/a/file"},
        {"read_text_file", "/..{root}/home/deep/../../../../../..{root}/home/passwd",
         "home/passwd"},
    };
    const ScopeFolders folders{(root / "home-link").string(), "", "", ""};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.path);
        std::string requested = c.path;
        if (auto at = requested.find("{root}"); at != std::string::npos)
            while ((at = requested.find("{root}")) != std::string::npos)
                requested.replace(at, 6, root.string());
        else
            requested = (root / requested).string();
        nlohmann::json arguments = {{"path", requested}, {"contents", "written"}};
        auto checked = check_service_call(table(), folders, "main", {"fs", c.operation}, arguments);
        EXPECT_EQ(checked.is_ok(), c.checked != nullptr)
            << (checked ? checked.value()["path"].dump() : checked.error());
        if (checked.is_ok() != (c.checked != nullptr))
            continue;
        if (!checked) {
            EXPECT_EQ(checked.error(), fmt::format("fs|{} not allowed: path \"{}\" is outside "
                                                   "the file-system scope",
                                                   c.operation, requested));
            continue;
        }
        const fs::path target = root / c.checked;
        EXPECT_EQ(checked.value()["path"], target.string());
        if (checked.value()["path"] != target.string())
            continue;
        // The operation finds what the system finds at the path.
        auto done = run_file_operation(c.operation, checked.value());
        ASSERT_TRUE(done.has_value());
        const std::string_view operation = c.operation;
        if (operation == "read_text_file" && !fs::exists(target)) {
            EXPECT_TRUE(done->is_error());
        } else if (operation == "read_text_file") {
            ASSERT_TRUE(done->is_ok()) << done->error();
            EXPECT_EQ(done->value(), file_contents(target));
        } else if (operation == "exists") {
            ASSERT_TRUE(done->is_ok()) << done->error();
            EXPECT_EQ(done->value(), fs::exists(target));
        } else {
            ASSERT_TRUE(done->is_ok()) << done->error();
            if (operation == "write_text_file")
                EXPECT_EQ(file_contents(target), "written");
            else
                EXPECT_TRUE(fs::is_directory(target));
        }
    }
    // Nothing outside the scope was written, and the replaced links are files of their own now.
    EXPECT_EQ(entry_names(root / "outside"), std::vector<std::string>{"secret"});
    EXPECT_EQ(entry_names(root / "elsewhere"), (std::vector<std::string>{"dir", "passwd"}));
    EXPECT_TRUE(fs::is_empty(root / "elsewhere/dir"));
    EXPECT_FALSE(fs::is_symlink(root / "home/secret"));
    EXPECT_FALSE(fs::is_symlink(root / "home/dangling"));
    EXPECT_EQ(file_contents(root / "outside/secret"), "secret");
    EXPECT_EQ(file_contents(root / "elsewhere/passwd"), "elsewhere's passwd");
}

// The check and the operation look at the path at different times. A folder on the path that is
// swapped for a link to a folder outside in between is refused by the operation: it opens the
// checked path one component at a time and follows no link.
TEST(FileSystemScope, AFolderSwappedForALinkAfterTheCheckIsRefused) {
    ScopeFolder scope;
    const fs::path& root = scope.root();
    const fs::path home = root / "home";
    fs::create_directories(home / "docs/sub");
    fs::create_directories(root / "outside/sub");
    std::ofstream(home / "docs/cv.txt") << "cv";
    std::ofstream(root / "outside/cv.txt") << "outside";
    const ScopeFolders folders{home.string(), "", "", ""};
    struct Case {
        const char* operation;
        const char* path;  // under home/docs
    };
    const Case cases[] = {
        {"write_text_file", "cv.txt"}, {"write_file", "new.xlsx"}, {"read_text_file", "cv.txt"},
        {"read_file", "cv.txt"},       {"read_dir", "sub"},        {"mkdir", "made"},
        {"exists", "cv.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const std::string requested = (home / "docs" / c.path).string();
        auto checked =
            check_service_call(table(), folders, "main", {"fs", c.operation},
                               {{"path", requested}, {"contents", "written"}, {"data", "AAAA"}});
        ASSERT_TRUE(checked.is_ok()) << checked.error();
        fs::rename(home / "docs", home / "docs.real");
        fs::create_directory_symlink(root / "outside", home / "docs");
        auto done = run_file_operation(c.operation, checked.value());
        fs::remove(home / "docs");
        fs::rename(home / "docs.real", home / "docs");
        ASSERT_TRUE(done.has_value());
        if (std::string_view(c.operation) == "exists") {
            EXPECT_EQ(done->value(), false);
        } else {
            ASSERT_TRUE(done->is_error());
            EXPECT_EQ(done->error(), fmt::format("fs|{}: {}: Too many levels of symbolic links",
                                                 c.operation, requested));
        }
    }
    // The file itself swapped for a link: a read does not follow it either.
    for (const char* operation : {"read_text_file", "read_file"}) {
        SCOPED_TRACE(operation);
        const std::string requested = (home / "docs/cv.txt").string();
        auto checked =
            check_service_call(table(), folders, "main", {"fs", operation}, {{"path", requested}});
        ASSERT_TRUE(checked.is_ok()) << checked.error();
        fs::rename(home / "docs/cv.txt", home / "cv.txt.real");
        fs::create_symlink(root / "outside/cv.txt", home / "docs/cv.txt");
        auto done = run_file_operation(operation, checked.value());
        fs::remove(home / "docs/cv.txt");
        fs::rename(home / "cv.txt.real", home / "docs/cv.txt");
        ASSERT_TRUE(done.has_value() && done->is_error());
        EXPECT_EQ(done->error(), fmt::format("fs|{}: {}: Too many levels of symbolic links",
                                             operation, requested));
    }
    EXPECT_EQ(entry_names(root / "outside"), (std::vector<std::string>{"cv.txt", "sub"}));
    EXPECT_EQ(file_contents(root / "outside/cv.txt"), "outside");
    EXPECT_TRUE(fs::is_empty(root / "outside/sub"));
    EXPECT_EQ(entry_names(home / "docs"), (std::vector<std::string>{"cv.txt", "sub"}));
    EXPECT_EQ(file_contents(home / "docs/cv.txt"), "cv");
}

// The same race run flat out: one thread keeps swapping a folder of the home folder for a link to
// a folder outside and back, while the page's writes go to a file in that folder. Whatever the
// order the two threads meet in, nothing lands outside and no temporary file stays behind.
TEST(FileSystemScope, WritesRacingAFolderSwapNeverLandOutside) {
    constexpr int kWrites = 20000;
    ScopeFolder scope;
    const fs::path& root = scope.root();
    const fs::path home = root / "home";
    fs::create_directories(home / "docs");
    fs::create_directories(root / "outside");
    const ScopeFolders folders{home.string(), "", "", ""};
    std::atomic<bool> writing{true};
    std::thread swapper([&] {
        std::error_code ignored;
        while (writing.load()) {
            fs::rename(home / "docs", home / "docs.real", ignored);
            fs::create_directory_symlink(root / "outside", home / "docs", ignored);
            fs::remove(home / "docs", ignored);
            fs::rename(home / "docs.real", home / "docs", ignored);
        }
    });
    int written = 0;
    for (int i = 0; i < kWrites; ++i) {
        auto checked = check_service_call(
            table(), folders, "main", {"fs", "write_text_file"},
            {{"path", (home / "docs/export.json").string()}, {"contents", "written"}});
        if (checked.is_ok() && run_file_operation("write_text_file", checked.value())->is_ok())
            ++written;
    }
    writing.store(false);
    swapper.join();
    EXPECT_EQ(entry_names(root / "outside"), std::vector<std::string>{});
    // The folder is back in place once the swapper has stopped; it holds the export alone.
    std::vector<std::string> expected;
    if (written > 0)
        expected.push_back("export.json");
    EXPECT_EQ(entry_names(home / "docs"), expected);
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
