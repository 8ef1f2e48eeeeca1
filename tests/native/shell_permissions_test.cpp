#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include "app_context.h"
#include "file_service.h"
#include "folder_listing.h"
#include "path_text.h"
#include "path_walk.h"
#include "permissions.h"
#include "sync_recorder.h"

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
        // The system stops at x, which is not there, and does not climb back from it.
        {"/home/ana/./x/../y.json", true, "/home/ana/x/../y.json"},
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
    const test::SyncsSkipped syncs;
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
        // A dangling link leads to where its target would be, where the system stops: nothing
        // is there to climb from.
        {"read_text_file", "home/gone/../file", "home/a/b/missing/../file"},
        {"read_text_file", "home/gone-out/../secret", nullptr},
        // A ".." the walk stops before counts where it would climb to all the same.
        {"write_text_file", "home/missing/../../outside/x.txt", nullptr},
        {"mkdir", "home/docs/cv.txt/../../../outside/made", nullptr},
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

// A path that is not UTF-8 reaches the page as its file URI (a folder named in GBK, as the
// folder dialog answers it) and comes back so: the scope and the service see the bytes it stands
// for, with the links among them followed where they lead.
TEST(FileSystemScope, APathThatIsNotUtf8IsJudgedByTheBytesItStandsFor) {
    ScopeFolder scope;
    const fs::path& root = scope.root();
    const std::string gbk_resumes = "\xBC\xF2\xC0\xFA";  // "简历" in GBK
    fs::create_directories(root / "home" / gbk_resumes);
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside/secret") << "secret";
    fs::create_directory_symlink(root / "outside", root / "home" / "\xCD\xE2");  // "外" in GBK
    const ScopeFolders folders{(root / "home").string(), "", "", ""};

    struct Case {
        const char* operation;
        std::string path;  // under root, as bytes
        bool allowed;
    };
    const Case cases[] = {
        {"write_text_file", "home/" + gbk_resumes + "/brivel-export.json", true},
        {"write_text_file", "home/" + gbk_resumes + "/\xFF.json", true},
        {"read_text_file", "home/\xCD\xE2/secret", false},
        {"write_text_file", "home/\xCD\xE2/x.json", false},
        {"write_text_file", "outside/\xFF.json", false},
        {"write_text_file", "home/" + gbk_resumes + "/../../outside/\xFF.json", false},
    };
    for (const auto& c : cases) {
        const std::string bytes = (root / c.path).string();
        const std::string text = path_text(bytes);
        SCOPED_TRACE(text);
        ASSERT_TRUE(text.starts_with("file:///")) << "the case's path is UTF-8";
        auto checked = check_service_call(table(), folders, "main", {"fs", c.operation},
                                          {{"path", text}, {"contents", "written"}});
        ASSERT_EQ(checked.is_ok(), c.allowed) << (checked ? "" : checked.error());
        if (!checked) {
            EXPECT_EQ(checked.error(), fmt::format("fs|{} not allowed: path \"{}\" is outside the "
                                                   "file-system scope",
                                                   c.operation, text));
            continue;
        }
        EXPECT_EQ(checked.value()["path"].get<std::string>(), bytes);
        auto done = run_file_operation(c.operation, checked.value());
        ASSERT_TRUE(done.has_value() && done->is_ok());
        EXPECT_EQ(file_contents(bytes), "written");
    }
    EXPECT_EQ(entry_names(root / "outside"), std::vector<std::string>{"secret"});

    // A text that begins with file: and is no file URI of the application's names no path, even
    // one in the scope: every path has one text, and the page holds no other.
    const std::string home_file = (root / "home/x.json").string();
    for (const std::string& text : {"file://" + home_file, "file://" + home_file + "%",
                                    "file://" + (root / "home").string() + "/%00%FF"}) {
        auto checked = check_service_call(table(), folders, "main", {"fs", "write_text_file"},
                                          {{"path", text}, {"contents", "written"}});
        ASSERT_TRUE(checked.is_error()) << text;
        EXPECT_EQ(checked.error(),
                  fmt::format("fs|write_text_file not allowed: path \"{}\" is not a path: a text "
                              "that begins with \"file:\" must be the file URI of one, as the "
                              "application writes it",
                              text));
    }
    EXPECT_FALSE(fs::exists(home_file));
}

// What the system answers for a path through the call each operation stands for: a write opens
// the file for writing, making it; a read opens it and reads; exists looks at what it leads to;
// mkdir makes the folder. Empty for success.
std::string system_answer(std::string_view operation, const std::string& path) {
    auto text = [](int error_number) {
        return std::error_code(error_number, std::generic_category()).message();
    };
    if (operation == "mkdir")
        return ::mkdir(path.c_str(), 0777) == 0 ? "" : text(errno);
    if (operation == "write_text_file" || operation == "read_text_file") {
        const bool writes = operation == "write_text_file";
        const int fd = writes ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                              : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return text(errno);
        char byte = 0;
        const auto count = writes ? 0 : ::read(fd, &byte, 1);
        const int error_number = errno;
        ::close(fd);
        return count < 0 ? text(error_number) : "";
    }
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? "" : text(errno);
}

int temporary_files_made = 0;

// The paths the system itself refuses, and the links it reads, answered as the system answers
// them, through the scope check and the service as the page's calls go. A refused write makes
// nothing, not even a temporary file it removes again: for "$HOME/." that would be made in the
// folder above the home folder. A write over a link replaces the link with a file and leaves
// the link's target as it was, which the system's own write would not.
TEST(FileSystemScope, PathsAreAnsweredAsTheSystemAnswersThem) {
    ScopeFolder scope;
    const fs::path& root = scope.root();
    const fs::path home = root / "home";
    fs::create_directories(home / "docs");
    std::ofstream(home / "a.txt") << "a";
    std::ofstream(home / "docs/cv.txt") << "cv";
    std::ofstream(home / "target.txt") << "target";
    fs::create_symlink("target.txt", home / "link.txt");
    // A target longer than a first guess at its size.
    std::string long_target;
    while (long_target.size() < 1000)
        long_target += "./";
    fs::create_symlink(long_target + "docs/cv.txt", home / "long.txt");
    const ScopeFolders folders{home.string(), "", "", ""};
    const std::string h = home.string();
    // The links /proc shows, which lstat gives the size 0: the working folder, an open file and
    // standard input lead to files in the home folder. All three are put back however the test
    // ends.
    struct ProcessState {
        fs::path working = fs::current_path();
        int input = ::dup(0);
        int cv = -1;
        ~ProcessState() {
            watch_temporary_files(nullptr);
            ::dup2(input, 0);
            ::close(input);
            ::close(cv);
            fs::current_path(working);
        }
    } state;
    fs::current_path(home);
    const int cv = state.cv = ::open((home / "docs/cv.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(cv, 0);
    const int a = ::open((home / "a.txt").c_str(), O_RDONLY);
    ASSERT_EQ(::dup2(a, 0), 0);
    ::close(a);

    struct Case {
        const char* operation;
        std::string path;
        // The error text after the path, or empty for success; for exists, what makes it false.
        const char* error;
    };
    const Case cases[] = {
        {"write_text_file", h + "/.", "Is a directory"},
        {"write_text_file", h + "/docs", "Is a directory"},
        {"write_text_file", h + "/docs/", "Is a directory"},
        {"write_text_file", h + "/docs/..", "Is a directory"},
        {"write_text_file", h + "/a.txt/", "Is a directory"},
        {"write_text_file", h + "/missing/", "Is a directory"},
        {"write_text_file", h + "/missing/../b.txt", "No such file or directory"},
        {"write_text_file", h + "/missing/x/../../b.txt", "No such file or directory"},
        {"write_text_file", h + "/a.txt/../b.txt", "Not a directory"},
        {"write_text_file", h + "/a.txt/.", "Not a directory"},
        {"write_text_file", h + "/link.txt/../b.txt", "Not a directory"},
        {"read_text_file", h + "/a.txt/", "Not a directory"},
        {"read_text_file", h + "/docs/", "Is a directory"},
        {"read_text_file", h + "/docs/.", "Is a directory"},
        {"read_text_file", h + "/missing/../a.txt", "No such file or directory"},
        {"read_text_file", h + "/a.txt/../a.txt", "Not a directory"},
        {"exists", h + "/a.txt/", "Not a directory"},
        {"exists", h + "/missing/../a.txt", "No such file or directory"},
        // Even where the folders on the way may be made, none is made on a path that climbs: the
        // scope holds where it ends, not where it passes (new1 would be outside the home folder).
        {"mkdir", h + "/missing/../made", "No such file or directory"},
        {"mkdir", root.string() + "/new1/x/../../home/made", "No such file or directory"},
        {"mkdir", h + "/made/", ""},
        {"read_text_file", "/proc/self/root" + h + "/a.txt", ""},
        {"read_text_file", "/proc/self/cwd/docs/cv.txt", ""},
        {"read_text_file", fmt::format("/proc/self/fd/{}", cv), ""},
        {"read_text_file", "/dev/stdin", ""},
        {"exists", "/proc/self/cwd", ""},
        {"read_text_file", h + "/long.txt", ""},
        {"read_text_file", h + "/docs/../a.txt", ""},
        {"exists", h + "/docs/", ""},
        {"write_text_file", h + "/docs/../b.txt", ""},
        {"write_text_file", h + "/link.txt", ""},
    };
    watch_temporary_files(+[](int) { ++temporary_files_made; });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.path);
        const std::string_view operation = c.operation;
        const std::string_view error = c.error;
        // Only what fails can be asked of the system without changing what the service finds.
        if (!error.empty() || (operation != "write_text_file" && operation != "mkdir")) {
            EXPECT_EQ(system_answer(operation, c.path), error);
        }
        const auto entries_before = entry_names(home);
        temporary_files_made = 0;
        auto checked =
            check_service_call(table(), folders, "main", {"fs", c.operation},
                               {{"path", c.path}, {"contents", "written"}, {"recursive", true}});
        ASSERT_TRUE(checked.is_ok()) << checked.error();
        auto done = run_file_operation(operation, checked.value());
        ASSERT_TRUE(done.has_value());
        if (operation == "exists") {
            ASSERT_TRUE(done->is_ok()) << done->error();
            EXPECT_EQ(done->value(), error.empty());
        } else if (!error.empty()) {
            ASSERT_TRUE(done->is_error());
            EXPECT_EQ(done->error(),
                      fmt::format("fs|{}: {}: {}", operation,
                                  checked.value()["path"].get<std::string>(), error));
            EXPECT_EQ(temporary_files_made, 0);
            EXPECT_EQ(entry_names(home), entries_before);
        } else {
            ASSERT_TRUE(done->is_ok()) << done->error();
            if (operation == "read_text_file") {
                EXPECT_EQ(done->value(), file_contents(c.path));
            }
        }
    }
    EXPECT_EQ(entry_names(root), std::vector<std::string>{"home"});
    EXPECT_EQ(entry_names(home), (std::vector<std::string>{"a.txt", "b.txt", "docs", "link.txt",
                                                           "long.txt", "made", "target.txt"}));
    EXPECT_EQ(file_contents(home / "a.txt"), "a");
    EXPECT_EQ(file_contents(home / "b.txt"), "written");
    EXPECT_FALSE(fs::is_symlink(home / "link.txt"));
    EXPECT_EQ(file_contents(home / "link.txt"), "written");
    EXPECT_EQ(file_contents(home / "target.txt"), "target");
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
// order the two threads meet in, nothing lands outside and no temporary file stays behind. The
// race is between the walk to the folder and the swap; the writes' syncs take no part in it.
TEST(FileSystemScope, WritesRacingAFolderSwapNeverLandOutside) {
    constexpr int kWrites = 20000;
    const test::SyncsSkipped syncs;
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
