#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "downloads.h"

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

    fs::path written(const std::string& text) {
        auto path = download_temporary_path(m_dir, "b.json");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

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
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(KeepDownload, AFailedMoveSaysWhereAndKeepsTheWrittenFile) {
    auto file = written("kept");
    auto kept = keep_download(file, m_dir / "no such folder", "b.json");
    ASSERT_TRUE(kept.is_error());
    EXPECT_EQ(kept.error(),
              (m_dir / "no such folder" / "b.json").string() + ": No such file or directory");
    EXPECT_EQ(contents(file), "kept");
}

}  // namespace
}  // namespace brivel::shell
