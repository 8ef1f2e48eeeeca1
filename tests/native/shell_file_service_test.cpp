#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "file_service.h"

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
    }
    void TearDown() override { fs::remove_all(m_dir); }

    Result<nlohmann::json> run(std::string_view operation, nlohmann::json arguments) {
        auto result = run_file_operation(operation, arguments);
        EXPECT_TRUE(result.has_value()) << operation;
        return result ? std::move(*result) : Result<nlohmann::json>(Error{"no such operation"});
    }
    std::string path(const char* name) const { return (m_dir / name).string(); }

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
    EXPECT_FALSE(std::any_of(fs::directory_iterator(m_dir), fs::directory_iterator(),
                             [](const auto& e) { return e.path().extension() == ".part"; }));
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
            EXPECT_EQ(read.error(), fmt::format("fs|{}: {}: not a regular file", operation, target));
        }
        EXPECT_EQ(run(operation, {{"path", path("absent")}}).error(),
                  fmt::format("fs|{}: {}: No such file or directory", operation, path("absent")));
    }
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
