#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "downloads.h"
#include "folder_listing.h"
#include "own_mounts.h"
#include "sync_recorder.h"

namespace brivel::shell {
namespace {

namespace fs = std::filesystem;

TEST(Downloads, OfferedNamesBecomePlainNamesInsideTheFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"brivel-export-20261215.json", "brivel-export-20261215.json"},
        {"../../.config/autostart/x.desktop", "x.desktop"},
        {"reports\\2026\\简历 汇总.xlsx", "简历 汇总.xlsx"},
        {"/etc/passwd", "passwd"},
        {"a/..", "a"},
        {"..", "download"},
        {"./", "download"},
        {"", "download"},
        {"a..b.json", "a..b.json"},  // dots inside a name are no path step
    };
    for (const auto& [offered, plain] : cases)
        EXPECT_EQ(plain_download_name(offered), plain) << offered;
}

TEST(Downloads, NumberedNamesGoBeforeTheExtension) {
    EXPECT_EQ(numbered_download_name("brivel-export.json", 0), "brivel-export.json");
    EXPECT_EQ(numbered_download_name("brivel-export.json", 2), "brivel-export (2).json");
    EXPECT_EQ(numbered_download_name("README", 1), "README (1)");
    EXPECT_EQ(numbered_download_name(".profile", 1), ".profile (1)");
}

// A numbered name stays within the 255 bytes a name may take: the stem gives way, and is cut
// before a whole character, never inside one.
TEST(Downloads, NumberedNamesOfLongNamesStayWithinTheNameLimit) {
    const std::string han = "简";  // 3 bytes
    std::string han_stem;
    for (int i = 0; i < 83; ++i)
        han_stem += han;  // 249 bytes
    const struct {
        std::string name;
        int n;
        std::string numbered;
    } cases[] = {
        // 255 bytes: " (1)" needs 4 more, which the stem's "1" and one character give.
        {han_stem + "1.json", 1, han_stem.substr(0, 246) + " (1).json"},
        // Room for 248 bytes of stem would end inside a character: the whole character goes.
        {han_stem + "1.js", 1, han_stem.substr(0, 246) + " (1).js"},
        {std::string(251, 'a'), 1, std::string(251, 'a') + " (1)"},
        {std::string(252, 'a'), 1, std::string(251, 'a') + " (1)"},
        {std::string(250, 'a') + ".json", 12, std::string(245, 'a') + " (12).json"},
        // An extension that takes the whole name is cut like a stem.
        {"a." + std::string(253, 'x'), 3, "a." + std::string(249, 'x') + " (3)"},
    };
    for (const auto& c : cases) {
        const auto numbered = numbered_download_name(c.name, c.n);
        EXPECT_EQ(numbered, c.numbered) << c.name;
        EXPECT_LE(numbered.size(), 255u) << c.name;
    }
}

class KeepDownload : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("brivel-downloads-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // A file written as a download's is, to be kept.
    fs::path written(const std::string& text) {
        auto path = m_dir / ".written";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::unique_ptr<DownloadFile> download(const std::string& name) {
        auto file = DownloadFile::create(m_dir, name);
        EXPECT_TRUE(file.is_ok()) << file.error();
        return file.is_ok() ? std::move(file).value() : nullptr;
    }
    std::vector<std::string> entries() const { return test::entry_names(m_dir); }
    static std::vector<std::string> entries_of(const fs::path& folder) {
        return test::entry_names(folder);
    }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
        out.close();
        ASSERT_TRUE(out) << path;
    }
    static std::string contents(const fs::path& path) { return test::file_contents(path); }

    fs::path m_dir;
};

TEST_F(KeepDownload, TakenNamesAreNeverReplaced) {
    std::ofstream(m_dir / "b.json") << "older";
    std::ofstream(m_dir / "b (1).json") << "older too";
    auto kept = keep_download(written("new"), m_dir, "b.json");
    ASSERT_TRUE(kept.is_ok()) << kept.error();
    EXPECT_EQ(kept.value(), m_dir / "b (2).json");
    EXPECT_EQ(contents(m_dir / "b (2).json"), "new");
    EXPECT_EQ(contents(m_dir / "b.json"), "older");
    EXPECT_EQ(contents(m_dir / "b (1).json"), "older too");
    // A dangling link counts as taken: the download must not be written where it points.
    fs::create_symlink(m_dir / "nowhere", m_dir / "c.json");
    kept = keep_download(written("next"), m_dir, "c.json");
    ASSERT_TRUE(kept.is_ok()) << kept.error();
    EXPECT_EQ(kept.value(), m_dir / "c (1).json");
    EXPECT_FALSE(fs::exists(m_dir / "nowhere"));
    // Nothing temporary is left behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"b (1).json", "b (2).json", "b.json",
                                                   "c (1).json", "c.json"}));
}

TEST_F(KeepDownload, AFailedMoveSaysWhereAndKeepsTheWrittenFile) {
    auto file = written("kept");
    auto kept = keep_download(file, m_dir / "no such folder", "b.json");
    ASSERT_TRUE(kept.is_error());
    EXPECT_EQ(kept.error(),
              (m_dir / "no such folder" / "b.json").string() + ": No such file or directory");
    EXPECT_EQ(contents(file), "kept");
}

// 255 bytes, all a name may take: the download's temporary file must fit beside it.
std::string full_length_name() {
    std::string name;
    for (int i = 0; i < 83; ++i)
        name += "简";
    name += "1.json";
    return name;
}

TEST_F(KeepDownload, ANameOfTheFullLengthIsDownloaded) {
    const std::string name = full_length_name();
    ASSERT_EQ(name.size(), 255u);
    auto file = download(name);
    ASSERT_TRUE(file);
    write(file->temporary(), "{}");
    auto kept = file->keep();
    ASSERT_TRUE(kept.is_ok()) << kept.error();
    EXPECT_EQ(kept.value(), m_dir / name);
    EXPECT_EQ(contents(m_dir / name), "{}");
    EXPECT_EQ(entries(), std::vector<std::string>{name});
}

// However a download ends short of being kept, what it wrote goes: it failed or was cancelled
// (discarded), it was dropped unfinished, or its name could not be had.
TEST_F(KeepDownload, ADownloadThatIsNotKeptLeavesNoTemporaryFile) {
    {
        auto failed = download("failed.json");
        ASSERT_TRUE(failed);
        write(failed->temporary(), "part");
        failed->discard();
        EXPECT_EQ(entries(), std::vector<std::string>{});
    }
    {
        auto dropped = download("dropped.json");
        ASSERT_TRUE(dropped);
        write(dropped->temporary(), "part");
    }
    EXPECT_EQ(entries(), std::vector<std::string>{});

    // The name cannot be had: it is longer than a name may be.
    const std::string name = full_length_name() + "x";
    auto refused = download(name);
    ASSERT_TRUE(refused);
    write(refused->temporary(), "refused");
    auto kept = refused->keep();
    ASSERT_TRUE(kept.is_error());
    EXPECT_EQ(kept.error(), (m_dir / name).string() + ": File name too long");
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

// A taken name of the full length still leaves room for the number: the second copy is kept
// under a shorter name beside the first.
TEST_F(KeepDownload, ATakenNameOfTheFullLengthGetsANumberedNameThatFits) {
    const std::string name = full_length_name();
    write(m_dir / name, "first");
    auto second = download(name);
    ASSERT_TRUE(second);
    write(second->temporary(), "second");
    auto kept = second->keep();
    ASSERT_TRUE(kept.is_ok()) << kept.error();
    EXPECT_EQ(kept.value(), m_dir / numbered_download_name(name, 1));
    EXPECT_EQ(contents(m_dir / name), "first");
    EXPECT_EQ(contents(kept.value()), "second");
    EXPECT_EQ(entries().size(), 2u);
}

// WebKit makes the download's file with the mode the umask gives and writes to it at once, so
// the file is made where no one else can open it: in a folder of its own that only the user may
// enter, made before the file is, whatever the umask. The kept file has the mode it was made
// with, and the folder goes with the download.
TEST_F(KeepDownload, NoOneElseCanOpenADownloadWhileItIsWritten) {
    const mode_t umask_before = ::umask(0);
    auto file = download("backup.json");
    ::umask(umask_before);
    ASSERT_TRUE(file);
    const fs::path own = file->temporary().parent_path();
    EXPECT_EQ(own.parent_path(), m_dir);
    struct stat status {};
    ASSERT_EQ(::lstat(own.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_FALSE(fs::exists(file->temporary()));
    write(file->temporary(), "{}");
    ASSERT_EQ(::chmod(file->temporary().c_str(), 0644), 0);
    auto kept = file->keep();
    ASSERT_TRUE(kept.is_ok()) << kept.error();
    ASSERT_EQ(::stat(kept.value().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(entries(), std::vector<std::string>{"backup.json"});
}

// What was downloaded reaches the disk before it takes a name the user sees, and the name
// reaches it after: a crash of the system soon after leaves no empty or partial file under it.
TEST_F(KeepDownload, ADownloadReachesTheDiskBeforeItTakesItsName) {
    auto file = download("backup.json");
    ASSERT_TRUE(file);
    write(file->temporary(), "{\"_version\":\"v0.1.0-beta\"}");
    struct stat written {};
    ASSERT_EQ(::stat(file->temporary().c_str(), &written), 0);
    const test::SyncRecorder syncs(m_dir / "backup.json");
    auto kept = file->keep();
    ASSERT_TRUE(kept.is_ok()) << kept.error();
    const auto& seen = syncs.seen();
    ASSERT_EQ(seen.size(), 2u);
    // First the downloaded file, whole, before the name is taken...
    EXPECT_FALSE(seen[0].folder);
    EXPECT_EQ(seen[0].inode, written.st_ino);
    EXPECT_EQ(seen[0].content, "{\"_version\":\"v0.1.0-beta\"}");
    EXPECT_EQ(seen[0].target, std::nullopt);
    // ...then the downloads folder, once the name is the download's.
    struct stat folder {};
    ASSERT_EQ(::stat(m_dir.c_str(), &folder), 0);
    EXPECT_TRUE(seen[1].folder);
    EXPECT_EQ(seen[1].inode, folder.st_ino);
    EXPECT_EQ(seen[1].target, "{\"_version\":\"v0.1.0-beta\"}");
}

// A sync that fails is a failed download, told like any other with the name it was to have:
// before the name is taken nothing is left behind; after it the file stands under its name,
// but the user learns that it may not last.
TEST_F(KeepDownload, AFailedSyncIsAFailedDownload) {
    const struct {
        const char* what;
        int file_failure;
        int folder_failure;
        std::vector<std::string> left;
    } cases[] = {
        {"the file's sync fails", EIO, 0, {}},
        {"the folder's sync fails", 0, EIO, {"backup.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir / "backup.json");
        auto file = download("backup.json");
        ASSERT_TRUE(file);
        write(file->temporary(), "{}");
        test::SyncRecorder syncs(m_dir / "backup.json");
        syncs.fail_files_with(c.file_failure);
        syncs.fail_folders_with(c.folder_failure);
        auto kept = file->keep();
        ASSERT_TRUE(kept.is_error());
        EXPECT_EQ(kept.error(), (m_dir / "backup.json").string() + ": Input/output error");
        EXPECT_EQ(entries(), c.left);
    }
}

// A downloads folder the download's own folder cannot be made in is a clear failure.
TEST_F(KeepDownload, ADownloadsFolderThatCannotBeWrittenIsAFailure) {
    auto refused = DownloadFile::create(m_dir / "no such folder", "b.json");
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error(), (m_dir / "no such folder").string() + ": No such file or directory");
}

// Fills the file system at `folder` until it takes no further entry.
void fill_up(const fs::path& folder) {
    for (int n = 0;; ++n) {
        const int fd = ::open((folder / fmt::format("filler-{}", n)).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC) << "filling " << folder;
            return;
        }
        ::close(fd);
    }
}

// A downloads folder that is read-only or full takes no folder of the download's own: the
// failure says so in the form of every other download failure, the folder and the system's
// reason, and leaves nothing there. Its owner cannot write a folder of mode 0500; the
// administrator can, so for the administrator the folder is a read-only file system instead.
// Either file system is mounted for the test alone.
TEST_F(KeepDownload, AReadOnlyOrFullDownloadsFolderIsAFailure) {
    const fs::path folder = m_dir / "Downloads";
    fs::create_directory(folder);
    struct Outcome {
        Result<std::unique_ptr<DownloadFile>> made = Error{"not tried"};
        std::vector<std::string> left;
    };
    auto try_download = [&] {
        Outcome outcome;
        outcome.made = DownloadFile::create(folder, "brivel-export-20261215.json");
        outcome.left = entries_of(folder);
        return outcome;
    };
    auto expect_refused = [&](const Outcome& outcome, const std::string& reason,
                              const std::vector<std::string>& left) {
        ASSERT_TRUE(outcome.made.is_error());
        EXPECT_EQ(outcome.made.error(), folder.string() + ": " + reason);
        EXPECT_EQ(outcome.left, left);
    };

    if (::geteuid() != 0) {
        SCOPED_TRACE("a folder of mode 0500");
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        const Outcome outcome = try_download();
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        expect_refused(outcome, "Permission denied", {});
    }
    const struct {
        const char* what;
        unsigned long flags;
        const char* options;
        bool filled;
        const char* reason;
    } cases[] = {
        {"a read-only file system", MS_RDONLY, "size=1m", false, "Read-only file system"},
        // The inodes run out before the blocks do: a folder takes no block on a tmpfs.
        {"a full file system", 0, "size=1m,nr_inodes=8", true, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> fillers;
        auto unavailable = test::in_own_mount_namespace([&] {
            ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", c.flags, c.options), 0)
                << std::strerror(errno);
            if (c.filled) {
                ASSERT_NO_FATAL_FAILURE(fill_up(folder));
            }
            fillers = entries_of(folder);
            expect_refused(try_download(), c.reason, fillers);
        });
        if (unavailable)
            GTEST_SKIP() << *unavailable << ", so no file system can be mounted for the test";
    }
}

}  // namespace
}  // namespace brivel::shell
