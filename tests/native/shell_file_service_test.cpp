#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "file_service.h"
#include "folder_listing.h"
#include "path_text.h"
#include "path_walk.h"
#include "sync_recorder.h"

namespace brivel::shell {
namespace {

namespace fs = std::filesystem;

class FileService : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("brivel-fs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The service acts on paths whose links have been resolved, as the scope check hands
        // them over; a link on the way is refused.
        m_dir = fs::canonical(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    Result<nlohmann::json> run(std::string_view operation, nlohmann::json arguments) {
        auto result = run_file_operation(operation, arguments);
        EXPECT_TRUE(result.has_value()) << operation;
        return result ? std::move(*result) : Result<nlohmann::json>(Error{"no such operation"});
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    // The folder's entries by name, temporary files included.
    std::vector<std::string> entries() const { return test::entry_names(m_dir); }
    std::string contents(const std::string& name) const {
        return test::file_contents(m_dir / name);
    }
    static unsigned mode_of(const std::string& file) {
        struct stat status {};
        EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
        return status.st_mode & 07777;
    }
    static ino_t inode_of(const fs::path& entry) {
        struct stat status {};
        EXPECT_EQ(::stat(entry.c_str(), &status), 0) << entry;
        return status.st_ino;
    }

    fs::path m_dir;
};

TEST_F(FileService, WritesAndReadsWholeFiles) {
    std::string bytes("\x00\x01\xff PK", 6);
    ASSERT_TRUE(
        run("write_file", {{"path", path("a.xlsx")}, {"data", base64_encode(bytes)}}).is_ok());
    EXPECT_EQ(run("read_file", {{"path", path("a.xlsx")}}).value(), base64_encode(bytes));
    ASSERT_TRUE(
        run("write_text_file", {{"path", path("b.json")}, {"contents", "{\"澜\":1}"}}).is_ok());
    EXPECT_EQ(run("read_text_file", {{"path", path("b.json")}}).value(), "{\"澜\":1}");
    EXPECT_EQ(run("exists", {{"path", path("b.json")}}).value(), true);
    EXPECT_EQ(run("exists", {{"path", path("none")}}).value(), false);
    ASSERT_TRUE(run("mkdir", {{"path", path("x/y")}, {"recursive", true}}).is_ok());
    auto listing = run("read_dir", {{"path", m_dir.string()}}).value();
    EXPECT_EQ(listing.size(), 3u);
    // Nothing but the written files is left behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.xlsx", "b.json", "x"}));
}

TEST_F(FileService, BadInputLeavesTheTargetUntouched) {
    ASSERT_TRUE(run("write_text_file", {{"path", path("keep.json")}, {"contents", "old"}}).is_ok());
    auto bad = run("write_file", {{"path", path("keep.json")}, {"data", "not base64!"}});
    ASSERT_TRUE(bad.is_error());
    EXPECT_EQ(bad.error(), "fs|write_file: invalid base64 data");
    EXPECT_TRUE(run("write_text_file", {{"path", path("keep.json")}, {"contents", 3}}).is_error());
    EXPECT_EQ(run("read_text_file", {{"path", path("keep.json")}}).value(), "old");
    auto missing_folder =
        run("write_text_file", {{"path", path("no/such/dir.json")}, {"contents", "x"}});
    ASSERT_TRUE(missing_folder.is_error());
    EXPECT_TRUE(run("read_file", {{"path", path("absent")}}).is_error());
    EXPECT_FALSE(run_file_operation("remove", {{"path", path("keep.json")}}).has_value());
}

// Both writes of the page, the bytes of a workbook and the text of a backup.
const std::pair<const char*, nlohmann::json> kWrites[] = {
    {"write_file", {{"data", base64_encode("PK\x03\x04 sheet")}}},
    {"write_text_file", {{"contents", "{\"_version\":\"v0.1.0-beta\"}"}}},
};

nlohmann::json write_arguments(const nlohmann::json& data, const std::string& path) {
    nlohmann::json arguments = data;
    arguments["path"] = path;
    return arguments;
}

// A replaced file keeps who may read it: a backup the user made private stays private, an
// executable stays executable. Only the read, write and execute bits pass: content the page
// wrote does not run as the file's owner or group. A new file gets the mode the user's umask
// gives.
TEST_F(FileService, AReplacedFileKeepsItsPermissionBits) {
    const test::SyncsSkipped syncs;
    const mode_t umask_before = ::umask(027);
    const std::pair<unsigned, unsigned> modes[] = {
        {0600, 0600},  {0640, 0640},  {0755, 0755},  {0400, 0400},
        {04755, 0755}, {02750, 0750}, {01644, 0644}, {07777, 0777},
    };
    for (const auto& [operation, data] : kWrites) {
        for (const auto& [mode, kept] : modes) {
            SCOPED_TRACE(fmt::format("{} over a {:o} file", operation, mode));
            const auto file = path(fmt::format("kept-{:o}", mode));
            std::ofstream(file) << "old";
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);
            ASSERT_EQ(mode_of(file), mode);
            auto written = run(operation, write_arguments(data, file));
            ASSERT_TRUE(written.is_ok()) << written.error();
            EXPECT_EQ(mode_of(file), kept);
            EXPECT_NE(contents(fs::path(file).filename()), "old");
        }
        const auto fresh = path(std::string("new-") + operation);
        ASSERT_TRUE(run(operation, write_arguments(data, fresh)).is_ok());
        EXPECT_EQ(mode_of(fresh), 0640u) << operation;
    }
    ::umask(umask_before);
}

// The modes the temporary files had the moment they were made.
std::vector<unsigned>& modes_made() {
    static std::vector<unsigned> modes;
    return modes;
}

void note_mode_made(int fd) {
    struct stat status {};
    modes_made().push_back(::fstat(fd, &status) == 0 ? status.st_mode & 07777 : 07777);
}

// While a write is under way, its new content is open to no one the finished file keeps out:
// from the moment the temporary file is made until its content is complete and on the disk,
// just before it takes the name, it has the owner's read and write bits of the finished file and
// nothing more, whatever the umask, for a file replaced and a new one alike.
TEST_F(FileService, ATemporaryFileIsNeverWiderThanTheFileItBecomes) {
    watch_temporary_files(note_mode_made);
    const mode_t umask_before = ::umask(0);
    // The modes seen at the two ends of the write, against the finished file's.
    auto expect_private_while_written = [&](const std::string& file,
                                            const test::SyncRecorder& syncs) {
        const unsigned owners = mode_of(file) & 0600;
        ASSERT_EQ(modes_made().size(), 1u);
        EXPECT_EQ(modes_made().front(), owners) << "as it was made";
        ASSERT_FALSE(syncs.seen().empty());
        const test::SyncSeen& complete = syncs.seen().front();
        ASSERT_FALSE(complete.folder);
        EXPECT_EQ(complete.content, contents(fs::path(file).filename()));
        EXPECT_EQ(complete.mode, owners) << "with its content complete";
    };
    for (const mode_t mask : {0000, 0022, 0027, 0077}) {
        ::umask(mask);
        for (const auto& [operation, data] : kWrites) {
            for (unsigned mode : {0600u, 0640u, 0644u, 0666u, 0755u, 0400u, 04755u}) {
                SCOPED_TRACE(fmt::format("{} over a {:o} file, umask {:o}", operation, mode, mask));
                const auto file = path(fmt::format("replaced-{:o}", mode));
                std::ofstream(file) << "old";
                ASSERT_EQ(::chmod(file.c_str(), mode), 0);
                modes_made().clear();
                const test::SyncRecorder syncs(file);
                ASSERT_TRUE(run(operation, write_arguments(data, file)).is_ok());
                expect_private_while_written(file, syncs);
            }
            SCOPED_TRACE(fmt::format("{} of a new file, umask {:o}", operation, mask));
            const auto fresh = path(fmt::format("new-{:o}", mask));
            fs::remove(fresh);
            modes_made().clear();
            const test::SyncRecorder syncs(fresh);
            ASSERT_TRUE(run(operation, write_arguments(data, fresh)).is_ok());
            EXPECT_EQ(mode_of(fresh), 0666u & ~mask);
            expect_private_while_written(fresh, syncs);
        }
    }
    ::umask(umask_before);
    watch_temporary_files(nullptr);
}

// The new content reaches the disk before it takes the file's name, and the name reaches it
// after: a crash of the system soon after an export leaves the old file or the new one under
// the name, never an empty or a partial one.
TEST_F(FileService, NewContentReachesTheDiskBeforeItTakesTheName) {
    for (const auto& [operation, data] : kWrites) {
        for (const bool replacing : {true, false}) {
            SCOPED_TRACE(fmt::format("{} of a {} file", operation, replacing ? "replaced" : "new"));
            const auto file = path(fmt::format("{}-{}", operation, replacing));
            if (replacing)
                std::ofstream(file) << "old";
            const test::SyncRecorder syncs(file);
            ASSERT_TRUE(run(operation, write_arguments(data, file)).is_ok());
            const std::string written = contents(fs::path(file).filename());
            const auto& seen = syncs.seen();
            ASSERT_EQ(seen.size(), 2u);
            // First the new content, whole, while the name still holds what it held before...
            EXPECT_FALSE(seen[0].folder);
            EXPECT_EQ(seen[0].inode, inode_of(file));
            EXPECT_EQ(seen[0].content, written);
            EXPECT_EQ(seen[0].target, replacing ? std::optional<std::string>("old") : std::nullopt);
            // ...then the folder, once the name is the new content's.
            EXPECT_TRUE(seen[1].folder);
            EXPECT_EQ(seen[1].inode, inode_of(m_dir));
            EXPECT_EQ(seen[1].target, written);
        }
    }
}

// The descriptors of the process that stand for files of `folder` that have lost their names.
std::vector<std::string> unnamed_files_held(const fs::path& folder) {
    std::vector<std::string> held;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ignored)) {
        const auto target = fs::read_symlink(entry.path(), ignored).string();
        if (target.starts_with(folder.string() + "/") && target.ends_with(" (deleted)"))
            held.push_back(target);
    }
    return held;
}

// A large file that a write replaces is let go of once the new content has its name, whether it
// is let go at once or, as here, a moment later: the process keeps nothing of it.
TEST_F(FileService, AReplacedFileIsLetGo) {
    const std::string large(3 << 20, 'x');
    const auto file = path("backup.json");
    for (const auto& [operation, data] : kWrites) {
        SCOPED_TRACE(operation);
        for (int i = 0; i < 3; ++i) {
            std::ofstream(file) << large;
            ASSERT_TRUE(run(operation, write_arguments(data, file)).is_ok());
            EXPECT_NE(contents("backup.json"), large);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!unnamed_files_held(m_dir).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(unnamed_files_held(m_dir), std::vector<std::string>{});
}

// A sync that fails is a failed write, since the disk may not hold what was written: before the
// rename the old file keeps its name and content; after it the new content has the name, but
// the caller still learns that it may not last. Either way no temporary file is left. A sync
// interrupted by a signal has not failed: it is made again.
TEST_F(FileService, AFailedSyncIsAFailedWrite) {
    const struct {
        const char* what;
        int file_failure;
        int folder_failure;
        const char* error;  // null: the write succeeds
        const char* kept;   // what the name holds afterwards
        bool once = false;  // only the first sync of the kind fails
    } cases[] = {
        {"the file's sync fails", EIO, 0, "Input/output error", "old"},
        {"the disk is full as the file is synced", ENOSPC, 0, "No space left on device", "old"},
        {"the file cannot be synced", EINVAL, 0, "Invalid argument", "old"},
        {"the folder's sync fails", 0, EIO, "Input/output error", "new"},
        // A file system that cannot sync a folder has nothing more to give.
        {"the folder cannot be synced", 0, EINVAL, nullptr, "new"},
        {"the file's sync is interrupted", EINTR, 0, nullptr, "new", true},
        {"the folder's sync is interrupted", 0, EINTR, nullptr, "new", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = path("backup.json");
        std::ofstream(file) << "old";
        test::SyncRecorder syncs(file);
        syncs.fail_files_with(c.file_failure, c.once);
        syncs.fail_folders_with(c.folder_failure, c.once);
        auto written = run("write_text_file", {{"path", file}, {"contents", "new"}});
        if (c.error) {
            ASSERT_TRUE(written.is_error());
            EXPECT_EQ(written.error(), fmt::format("fs|write_text_file: {}: {}", file, c.error));
        } else {
            EXPECT_TRUE(written.is_ok()) << written.error();
        }
        EXPECT_EQ(contents("backup.json"), c.kept);
        EXPECT_EQ(entries(), std::vector<std::string>{"backup.json"});
        // The interrupted sync was made again, and the other one once.
        if (c.once) {
            EXPECT_EQ(syncs.seen().size(), 3u);
        }
    }
}

// A folder that may be written but not read cannot be opened to be synced; a write into it has
// done all it can and is saved, new or replacing. The system lets root read any folder, so the
// write is made by a child that is not root.
TEST_F(FileService, AWriteIntoAFolderThatMayNotBeReadIsSaved) {
    constexpr uid_t kNobody = 65534;
    const fs::path folder = m_dir / "drop box";
    fs::create_directory(folder);
    std::ofstream(folder / "replaced.json") << "old";
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
        for (const auto& entry : {folder, folder / "replaced.json"})
            ASSERT_EQ(::chown(entry.c_str(), kNobody, kNobody), 0) << entry;
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::string said;
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            said = "could not become nobody";
        } else if (::open(folder.c_str(), O_RDONLY | O_DIRECTORY) >= 0) {
            said = "the folder may be read";
        } else {
            for (const char* name : {"new.json", "replaced.json"}) {
                auto written = run_file_operation(
                    "write_text_file", {{"path", (folder / name).string()}, {"contents", "new"}});
                said += fmt::format("{}: {}; ", name,
                                    !written           ? "no such operation"
                                    : written->is_ok() ? "saved"
                                                       : written->error());
            }
        }
        [[maybe_unused]] auto sent = ::write(pipe_ends[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string heard;
    char chunk[512];
    for (ssize_t count; (count = ::read(pipe_ends[0], chunk, sizeof chunk)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        ASSERT_GT(count, 0);
        heard.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(heard, "new.json: saved; replaced.json: saved; ");
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(test::file_contents(folder / "new.json"), "new");
    EXPECT_EQ(test::file_contents(folder / "replaced.json"), "new");
    EXPECT_EQ(test::entry_names(folder), (std::vector<std::string>{"new.json", "replaced.json"}));
}

// A name may take all 255 bytes the file system allows, in ASCII or in Chinese (three bytes a
// character), and still be written: the temporary file beside it has a short name of its own.
TEST_F(FileService, NamesOfTheFullLengthCanBeWritten) {
    std::string chinese;
    for (int i = 0; i < 85; ++i)
        chinese += "简";
    for (const std::string& name : {std::string(250, 'a') + ".json", chinese}) {
        ASSERT_EQ(name.size(), 255u);
        for (const auto& [operation, data] : kWrites) {
            SCOPED_TRACE(operation);
            auto written = run(operation, write_arguments(data, path(name)));
            ASSERT_TRUE(written.is_ok()) << written.error();
            EXPECT_EQ(run(operation == std::string("write_file") ? "read_file" : "read_text_file",
                          {{"path", path(name)}})
                          .value(),
                      data.begin().value());
        }
    }
    EXPECT_EQ(entries().size(), 2u);
}

// A write that fails after its temporary file was made (the disk takes no more, the target is
// a folder) leaves the folder as it was: no temporary file, the old file untouched.
TEST_F(FileService, AFailedWriteLeavesNoTemporaryFile) {
    std::ofstream(path("backup.json")) << "old";
    fs::create_directory(path("folder.json"));

    auto onto_folder = run("write_text_file", {{"path", path("folder.json")}, {"contents", "x"}});
    ASSERT_TRUE(onto_folder.is_error());
    EXPECT_EQ(onto_folder.error(),
              fmt::format("fs|write_text_file: {}: Is a directory", path("folder.json")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"backup.json", "folder.json"}));

    // A file-size limit stands in for a full disk: the write fails part-way with EFBIG.
    struct rlimit limit_before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit_before), 0);
    auto signal_before = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = limit_before;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto too_large = run("write_text_file",
                         {{"path", path("backup.json")}, {"contents", std::string(4096, 'x')}});
    ::setrlimit(RLIMIT_FSIZE, &limit_before);
    ::signal(SIGXFSZ, signal_before);
    ASSERT_TRUE(too_large.is_error());
    EXPECT_EQ(too_large.error(),
              fmt::format("fs|write_text_file: {}: File too large", path("backup.json")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"backup.json", "folder.json"}));
    EXPECT_EQ(contents("backup.json"), "old");
}

// Whatever the page sends or the disk holds, an operation answers an error text; it never
// throws out of its task (which would end the application) and never answers success for a
// read that did not happen.
TEST_F(FileService, OddInputAndOddEntriesAreErrorsNotCrashes) {
    fs::create_directory(m_dir / "folder");
    fs::create_symlink("loop", m_dir / "loop");
    EXPECT_TRUE(run("mkdir", {{"path", path("y")}, {"recursive", "yes"}}).is_error());
    EXPECT_FALSE(fs::exists(m_dir / "y"));
    for (const char* operation : {"read_file", "read_text_file"})
        EXPECT_TRUE(run(operation, {{"path", path("folder")}}).is_error()) << operation;
    auto listing = run("read_dir", {{"path", m_dir.string()}});
    ASSERT_TRUE(listing.is_ok()) << listing.error();
    EXPECT_EQ(listing.value().size(), 2u);
}

// A named pipe without a writer would hold a read for ever, and a device like /dev/zero has no
// end to read to: only regular files are read.
TEST_F(FileService, OnlyRegularFilesAreRead) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    for (const char* operation : {"read_file", "read_text_file"}) {
        for (const std::string& target : {path("pipe"), std::string("/dev/zero")}) {
            auto read = run(operation, {{"path", target}});
            ASSERT_TRUE(read.is_error()) << operation << " " << target;
            EXPECT_EQ(read.error(),
                      fmt::format("fs|{}: {}: not a regular file", operation, target));
        }
        EXPECT_EQ(run(operation, {{"path", path("absent")}}).error(),
                  fmt::format("fs|{}: {}: No such file or directory", operation, path("absent")));
    }
}

// A name that is not UTF-8 is listed as its text, as the scan writes the path of such a file: the
// file URI of a relative path. No two entries are listed alike (so a name that is UTF-8 and
// begins with "file:" is written as a URI too), and the folder's path, a "/" and the name that a
// listed text stands for are the path by which the other operations reach that entry.
TEST_F(FileService, ListsEachNameAsTheTextThatLeadsBackToIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xD5\xC5\xCE\xB0.json", "file:%D5%C5\xCE\xB0.json"},  // "张伟" in GBK
        {"bad\xFF.json", "file:bad%FF.json"},
        {"file:bad%FF.json", "file:file:bad%25FF.json"},
        {"张伟.json", "张伟.json"},
        {"my cv #1.json", "my cv #1.json"},
    };
    std::map<std::string, std::string> expected;  // the listed name and the content of its file
    for (const auto& [name, listed] : cases) {
        std::ofstream(m_dir / name) << "content of " << listed;
        expected[listed] = "content of " + listed;
    }
    auto listing = run("read_dir", {{"path", m_dir.string()}});
    ASSERT_TRUE(listing.is_ok()) << listing.error();
    // Every name can be written as JSON as it is: none reaches the page as U+FFFD.
    EXPECT_NO_THROW((void)listing.value().dump());
    std::map<std::string, std::string> listed;
    for (const auto& entry : listing.value()) {
        const std::string name = entry["name"];
        EXPECT_EQ(entry["isFile"], true) << name;
        auto bytes = path_of_text(name);
        ASSERT_TRUE(bytes.is_ok()) << name;
        auto read = run("read_text_file", {{"path", path(bytes.value())}});
        ASSERT_TRUE(read.is_ok()) << read.error();
        listed[name] = read.value();
    }
    EXPECT_EQ(listed, expected);
}

// An error text names a path that is not UTF-8 by its text, as the page holds it: its bytes would
// reach the page as U+FFFD, which says neither which file failed nor leads back to it.
TEST_F(FileService, AnErrorNamesAPathThatIsNotUtf8ByItsText) {
    // The expected texts are written with the folder as it is: it must need no escape in a URI.
    ASSERT_EQ(m_dir.string().find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-._"),
              std::string::npos);
    ASSERT_EQ(::mkfifo(path("pipe\xFF").c_str(), 0600), 0);
    const std::string uri = "file://" + m_dir.string();
    struct Case {
        const char* operation;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"read_file", path("\xD5\xC5.json"), uri + "/%D5%C5.json: No such file or directory"},
        {"read_text_file", path("pipe\xFF"), uri + "/pipe%FF: not a regular file"},
        {"write_text_file", path("\xFE/a b.json"),
         uri + "/%FE/a%20b.json: No such file or directory"},
        {"read_dir", path("\xFE"), uri + "/%FE: No such file or directory"},
        {"mkdir", path("\xFE/\xFF"), uri + "/%FE/%FF: No such file or directory"},
    };
    for (const auto& c : cases) {
        auto done = run(c.operation, {{"path", c.path}, {"contents", "x"}});
        ASSERT_TRUE(done.is_error()) << c.operation;
        EXPECT_EQ(done.error(), fmt::format("fs|{}: {}", c.operation, c.error));
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"pipe\xFF"});
}

TEST(Base64, RoundTripsEveryLength) {
    std::string bytes;
    for (int length = 0; length < 9; ++length) {
        auto decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded.is_ok());
        EXPECT_EQ(decoded.value(), bytes);
        bytes += static_cast<char>(0xf0 + length);
    }
    EXPECT_EQ(base64_encode("Ma"), "TWE=");
    for (const char* bad : {"TWE", "T=WE", "TW===", "@@@@"})
        EXPECT_TRUE(base64_decode(bad).is_error()) << bad;
}

}  // namespace
}  // namespace brivel::shell
