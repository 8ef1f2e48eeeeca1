#include "resume_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "assets.h"
#include "command_table.h"
#include "page_fonts.h"
#include "path_text.h"
#include "pdf_text.h"
#include "permissions.h"
#include "raw_pdf.h"
#include "regular_file.h"
#include "test_support.h"
#include "text_pdf.h"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "brivel-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(std::string_view name) const { return m_path + "/" + std::string(name); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

void write_file(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::uint64_t size_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return static_cast<std::uint64_t>(status.st_size);
}

Result<nlohmann::json> dispatch(std::string name, nlohmann::json arguments,
                                const CommandContext& context = default_command_context()) {
    std::promise<Result<nlohmann::json>> promise;
    auto answer = promise.get_future();
    shell::CommandCall call{std::move(name), std::move(arguments),
                            shell::Responder([&](Result<nlohmann::json> result) {
                                promise.set_value(std::move(result));
                            })};
    EXPECT_TRUE(dispatch_command(call, context));
    return answer.get();
}

// ---------------------------------------------------------------------------------------------
// Folder scan

struct Expected {
    std::string name;
    std::string path;
    std::uint64_t size_bytes;
};

class ScanFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string resumes = m_root / "resumes";
        fs::create_directories(resumes + "/x.pdf");
        fs::create_directories(resumes + "/inner");
        write_file(resumes + "/a.pdf", "aaaaa");
        write_file(resumes + "/B.PDF", "bbb");
        write_file(resumes + "/c.Pdf", "");
        write_file(resumes + "/notes.txt", "n");
        write_file(resumes + "/archive.pdf.bak", "z");
        write_file(resumes + "/.pdf", "hidden");
        write_file(resumes + "/pdf", "no dot");
        write_file(resumes + "/inner/deep.pdf", "deep");
        write_file(m_root / "one.pdf", "0123456789");
        fs::create_symlink("../one.pdf", resumes + "/linked.pdf");
        fs::create_symlink("inner", resumes + "/inner-link.pdf");
        fs::create_symlink("resumes", m_root / "resumes-link");

        // A folder whose own name says PDF, holding a file of the same name.
        fs::create_directories(m_root / "folder.pdf");
        write_file(m_root / "folder.pdf/folder.pdf", "ff");
        write_file(m_root / "folder.pdf/inside.pdf", "i");

        fs::create_directories(m_root / "broken");
        write_file(m_root / "broken/fine.pdf", "ok");
        fs::create_symlink("nowhere.pdf", m_root / "broken/gone.pdf");

        fs::create_directories(m_root / "odd");
        write_file(m_root / "odd/bad\xff\xfe.pdf", "x");
        write_file(m_root / "odd/\xe7\xae\x80\xe5\x8e\x86.pdf", "cv");  // 简历.pdf
    }

    // The listing of the folder "resumes" as seen through the path `folder`.
    std::vector<Expected> resumes_listing(const std::string& folder) const {
        return {
            {"B.PDF", folder + "/B.PDF", 3},
            {"a.pdf", folder + "/a.pdf", 5},
            {"c.Pdf", folder + "/c.Pdf", 0},
            {"inner-link.pdf", folder + "/inner-link.pdf", size_of(m_root / "resumes/inner")},
            {"linked.pdf", folder + "/linked.pdf", 10},
            {"x.pdf", folder + "/x.pdf", size_of(m_root / "resumes/x.pdf")},
        };
    }

    TempDir m_root;
};

TEST_F(ScanFolder, Cases) {
    const std::string root = m_root.path();
    struct Case {
        std::string label;
        std::string folder;
        std::vector<Expected> files;
        std::optional<std::string> error = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"own PDF entries, sorted by bytes", root + "/resumes", resumes_listing(root + "/resumes")},
        {"trailing slash joins with one slash", root + "/resumes/",
         resumes_listing(root + "/resumes")},
        {"a link to the folder is followed", root + "/resumes-link",
         resumes_listing(root + "/resumes-link")},
        {"the folder itself when its name says PDF, first among equals",
         root + "/folder.pdf",
         {{"folder.pdf", root + "/folder.pdf", size_of(root + "/folder.pdf")},
          {"folder.pdf", root + "/folder.pdf/folder.pdf", 2},
          {"inside.pdf", root + "/folder.pdf/inside.pdf", 1}}},
        {"a path to one PDF file", root + "/one.pdf", {{"one.pdf", root + "/one.pdf", 10}}},
        {"a path to a file that is no PDF", root + "/resumes/notes.txt", {}},
        {"a missing path", root + "/missing", {}},
        {"an empty path", "", {}},
        {"a path holding NUL", root + std::string("/resumes\0x", 10), {}},
        {"a name that is not UTF-8 is listed by what it holds, its path by its file URI",
         root + "/odd",
         {{"bad%FF%FE.pdf", "file://" + root + "/odd/bad%FF%FE.pdf", 1},
          {"\xe7\xae\x80\xe5\x8e\x86.pdf", root + "/odd/\xe7\xae\x80\xe5\x8e\x86.pdf", 2}}},
        {"a dangling PDF link fails the whole scan",
         root + "/broken",
         {},
         "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto scanned = scan_folder(c.folder);
        if (c.error) {
            ASSERT_TRUE(scanned.is_error());
            EXPECT_EQ(scanned.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(scanned.is_ok()) << scanned.error();
        const auto& files = scanned.value();
        ASSERT_EQ(files.size(), c.files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].name, c.files[i].name) << i;
            EXPECT_EQ(files[i].path, c.files[i].path) << i;
            EXPECT_EQ(files[i].size_bytes, c.files[i].size_bytes) << i;
        }
    }
}

TEST_F(ScanFolder, AnswersThroughTheTableWithMembersInOrder) {
    const std::string folder = m_root / "folder.pdf/";
    auto answer = dispatch("scan_folder", {{"folderPath", folder}, {"unused", 1}});
    ASSERT_TRUE(answer.is_ok()) << answer.error();
    EXPECT_EQ(answer.value().dump(),
              fmt::format(R"([{{"name":"folder.pdf","path":"{0}","size_bytes":{1}}},)"
                          R"({{"name":"folder.pdf","path":"{0}folder.pdf","size_bytes":2}},)"
                          R"({{"name":"inside.pdf","path":"{0}inside.pdf","size_bytes":1}}])",
                          folder, size_of(folder)));

    auto failed = dispatch("scan_folder", {{"folderPath", m_root / "broken"}});
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

// ---------------------------------------------------------------------------------------------
// Resume text from extracted text

TEST(ResumeText, DropsBlankLinesAndKeepsTheRest) {
    struct Case {
        const char* label;
        std::string extracted;
        std::string text;
    };
    const Case cases[] = {
        {"nothing", "", ""},
        {"only line feeds", "\n\n\n", ""},
        {"blank lines between", "a\n\nb\n", "a\nb"},
        {"spaces, tabs and ideographic spaces", "a\n   \n\t\t\n\u3000\u3000\n \t\u3000 \nb",
         "a\nb"},
        {"every other White_Space character",
         "a\n\v\f\r\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
         "\u2009\u200A\u2028\u2029\u202F\u205F\nb",
         "a\nb"},
        {"zero-width space and BOM are not white space", "\u200B\n\uFEFF", "\u200B\n\uFEFF"},
        {"indentation and trailing space kept", "  indented\n\tTabbed \n\u3000全角缩进 ",
         "  indented\n\tTabbed \n\u3000全角缩进 "},
        {"CR LF like LF", "第一行\r\n\r\n  第二行\r\n \r\nlast\r\n", "第一行\n  第二行\nlast"},
        {"a lone CR inside a line stays", "a\rb\nc", "a\rb\nc"},
        {"a CR at the very end stays", "a\nb\r", "a\nb\r"},
        {"a last line of only CR is blank", "a\n\r", "a"},
        {"CR CR LF drops one CR", "a\r\r\nb", "a\r\nb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resume_text_from_extracted(c.extracted), c.text) << c.label;
}

TEST(ResumeText, NextNonBlankLineYieldsLinesUnchanged) {
    TextLines lines("\n  one \r\n\u3000\r\ntwo\r");
    std::vector<std::string> seen;
    while (auto line = next_non_blank_line(lines))
        seen.emplace_back(*line);
    EXPECT_EQ(seen, (std::vector<std::string>{"  one ", "two\r"}));
    EXPECT_FALSE(next_non_blank_line(lines));
}

TEST(ResumeText, PiecesGiveWhatTheWholeTextGives) {
    // Pages arrive one by one; a piece may end anywhere, even between a CR and its LF.
    const std::string texts[] = {
        "第一行\r\n\r\n  第二行\r\n \r\nlast\r",
        "a\n\u3000\nb\r\r\nc\n\n",
        "\r\n\r\nonly\r",
    };
    for (const auto& text : texts) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            ResumeTextBuilder builder;
            builder.append(std::string_view(text).substr(0, cut));
            builder.append(std::string_view(text).substr(cut));
            EXPECT_EQ(std::move(builder).finish(), resume_text_from_extracted(text)) << cut;
        }
    }
}

TEST(ResumeText, CapsAtFiftyThousandBytesOnACharacterBoundary) {
    std::string chinese;
    for (int i = 0; i < 20'000; ++i)
        chinese += "简";  // three bytes each: 60,000 bytes
    const std::string capped = resume_text_from_extracted(chinese);
    EXPECT_EQ(capped.size(), 49'998u);
    EXPECT_EQ(capped, chinese.substr(0, 49'998));

    const std::string exact(50'000, 'a');
    EXPECT_EQ(resume_text_from_extracted(exact), exact);
    EXPECT_EQ(resume_text_from_extracted(exact + "b").size(), 50'000u);

    // The cut may fall in the middle of a four-byte character too.
    const std::string emoji = std::string(49'998, 'a') + "\U0001F600";
    EXPECT_EQ(resume_text_from_extracted(emoji), std::string(49'998, 'a'));

    // The limit counts the text after blank lines are gone and lines joined.
    std::string spaced;
    for (int i = 0; i < 10'000; ++i)
        spaced += "abcd\n \n";
    EXPECT_EQ(resume_text_from_extracted(spaced).size(), 49'999u);
}

// ---------------------------------------------------------------------------------------------
// PDF text extraction

std::string joined(const std::vector<fixtures::PageLines>& pages) {
    std::string text;
    for (const auto& page : pages) {
        for (const auto& line : page) {
            if (line.empty())
                continue;
            if (!text.empty())
                text += '\n';
            text += line;
        }
    }
    return text;
}

TEST(ExtractPdfText, ChineseResumeOverTwoPages) {
    TempDir dir;
    const std::vector<fixtures::PageLines> pages = {
        {"张伟 高级后端工程师", "", "工作经历：负责支付系统的设计与开发", "",
         "Skills: C++20, Go, PostgreSQL"},
        {"教育背景：计算机科学学士", "自我评价：责任心强，善于沟通"},
    };
    fixtures::write_text_pdf(dir / "resume.pdf", pages);

    auto text = extract_pdf_text(dir / "resume.pdf");
    ASSERT_TRUE(text.is_ok()) << text.error();
    EXPECT_EQ(text.value(), joined(pages));

    auto answer = dispatch("extract_pdf_text", {{"filePath", dir / "resume.pdf"}});
    ASSERT_TRUE(answer.is_ok()) << answer.error();
    EXPECT_EQ(answer.value(), nlohmann::json(joined(pages)));
}

TEST(ExtractPdfText, LongDocumentIsCutToTheLimit) {
    TempDir dir;
    // 400 lines of 50 three-byte characters, 50 lines a page: 60,400 bytes of text with the line
    // feeds. 331 whole lines and their line feeds take 49,981 bytes; six more characters fit.
    std::string line;
    for (int i = 0; i < 50; ++i)
        line += "字";
    std::vector<fixtures::PageLines> pages(8, fixtures::PageLines(50, line));
    fixtures::write_text_pdf(dir / "long.pdf", pages);

    auto text = extract_pdf_text(dir / "long.pdf");
    ASSERT_TRUE(text.is_ok()) << text.error();
    EXPECT_EQ(text.value().size(), 49'999u);
    EXPECT_EQ(text.value(), joined(pages).substr(0, 49'999));
}

TEST(ExtractPdfText, DocumentWithoutTextAnswersEmpty) {
    TempDir dir;
    fixtures::write_text_pdf(dir / "blank.pdf", {{}, {"   ", "\u3000\u3000"}});
    auto text = extract_pdf_text(dir / "blank.pdf");
    ASSERT_TRUE(text.is_ok()) << text.error();
    EXPECT_EQ(text.value(), "");
}

TEST(ExtractPdfText, Failures) {
    TempDir dir;
    std::string not_pdf;
    for (int i = 0; i < 200; ++i)
        not_pdf += "This is a plain text file, not a document.\n";
    write_file(dir / "notes.pdf", not_pdf);
    write_file(dir / "empty.pdf", "");
    fs::create_symlink("nowhere.pdf", dir / "dangling.pdf");
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string error;
        bool exact;
    };
    const Case cases[] = {
        {dir / "missing.pdf", "file_read_error:No such file or directory (os error 2)", true},
        {dir / "dangling.pdf", "file_read_error:No such file or directory (os error 2)", true},
        {dir.path(), "file_read_error:Is a directory (os error 21)", true},
        {"", "file_read_error:No such file or directory (os error 2)", true},
        {dir / std::string("a\0b", 3), "file_read_error:path contains a NUL character", true},
        {dir / "empty.pdf", "pdf_parse_error:not a PDF document", true},
        // Neither may hold the application up: a pipe without a writer, a device without end.
        {dir / "pipe.pdf", "file_read_error:not a regular file", true},
        {"/dev/zero", "file_read_error:not a regular file", true},
        {dir / "notes.pdf", "pdf_parse_error:", false},
    };
    for (const auto& c : cases) {
        // Poppler's own complaints must not reach the standard error stream.
        ::testing::internal::CaptureStderr();
        auto text = extract_pdf_text(c.path);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.path;
        ASSERT_TRUE(text.is_error()) << c.path;
        if (c.exact) {
            EXPECT_EQ(text.error(), c.error);
        } else {
            EXPECT_TRUE(text.error().starts_with(c.error)) << text.error();
            EXPECT_GT(text.error().size(), c.error.size()) << "the extractor's own text follows";
        }
    }
}

// A damaged document whose pages cannot be found is refused: answered as one without text, its
// resume would be scored as one that says nothing. Pages that hold no text are no damage.
TEST(ExtractPdfText, ADocumentWithoutPagesIsRefusedAndOneWithoutTextIsNot) {
    TempDir dir;
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>";
    const std::string refused =
        "pdf_parse_error:no page can be found in the document: its page "
        "tree is missing, broken or empty";
    struct Case {
        const char* label;
        std::string document;
        std::string answer;  // the text, or the beginning of the error
        const char* reader_says = nullptr;
    };
    const Case cases[] = {
        {"the catalog names a page tree that is not there",
         fixtures::raw_pdf({"<< /Type /Catalog /Pages 9 0 R >>", page}), refused,
         "Top-level pages object is wrong type (null)"},
        {"the catalog names no page tree", fixtures::raw_pdf({"<< /Type /Catalog >>"}), refused,
         "Top-level pages object is wrong type (null)"},
        {"the page tree is a number", fixtures::raw_pdf({catalog, "42", page}), refused,
         "Top-level pages object is wrong type (integer)"},
        {"the page tree has no kids",
         fixtures::raw_pdf({catalog, "<< /Type /Pages /Count 1 >>", page}), refused},
        {"its kid is not there",
         fixtures::raw_pdf({catalog, "<< /Type /Pages /Kids [7 0 R] /Count 1 >>", page}), refused},
        {"the page tree is its own kid",
         fixtures::raw_pdf({catalog, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}), refused},
        {"the page tree is empty",
         fixtures::raw_pdf({catalog, "<< /Type /Pages /Kids [] /Count 0 >>"}), refused},
        {"the page tree is empty but counts pages",
         fixtures::raw_pdf({catalog, "<< /Type /Pages /Kids [] /Count 3 >>"}), refused},
        {"a page without content",
         fixtures::raw_pdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page}), ""},
        {"pages of blank lines", fixtures::blank_pages_pdf(3), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir / "document.pdf";
        fixtures::write_bytes(path, c.document);
        auto text = extract_pdf_text(path);
        if (c.answer.empty()) {
            ASSERT_TRUE(text.is_ok()) << text.error();
            EXPECT_EQ(text.value(), "");
            continue;
        }
        ASSERT_TRUE(text.is_error()) << text.value();
        EXPECT_TRUE(text.error().starts_with(c.answer)) << text.error();
        if (c.reader_says) {
            EXPECT_NE(text.error().find(c.reader_says), std::string::npos) << text.error();
        }
    }
}

TEST(ExtractPdfText, EncryptedDocuments) {
    TempDir dir;
    const std::vector<fixtures::PageLines> pages = {{"机密简历 confidential"}};
    fixtures::write_text_pdf(dir / "plain.pdf", pages);
    // One that needs a password to open, and one that opens without one (only its owner's
    // rights are protected), as many exported resumes are.
    ASSERT_EQ(std::system(fmt::format("qpdf --encrypt user owner 256 -- '{0}/plain.pdf' "
                                      "'{0}/locked.pdf'",
                                      dir.path())
                              .c_str()),
              0);
    ASSERT_EQ(std::system(fmt::format("qpdf --encrypt '' owner 256 -- '{0}/plain.pdf' "
                                      "'{0}/restricted.pdf'",
                                      dir.path())
                              .c_str()),
              0);

    ::testing::internal::CaptureStderr();
    auto locked = extract_pdf_text(dir / "locked.pdf");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(locked.is_error());
    EXPECT_EQ(locked.error(), "pdf_parse_error:the document is encrypted and needs a password");

    auto restricted = extract_pdf_text(dir / "restricted.pdf");
    ASSERT_TRUE(restricted.is_ok()) << restricted.error();
    EXPECT_EQ(restricted.value(), "机密简历 confidential");
}

// ---------------------------------------------------------------------------------------------
// File check

TEST(CheckFileExists, Cases) {
    TempDir dir;
    write_file(dir / "a.pdf", "a");
    fs::create_symlink("a.pdf", dir / "link.pdf");
    fs::create_symlink("nowhere.pdf", dir / "dangling.pdf");
    const std::pair<std::string, bool> cases[] = {
        {dir / "a.pdf", true},
        {dir.path(), true},
        {dir.path() + "/", true},
        {dir / "link.pdf", true},
        {"", false},
        {dir / "dangling.pdf", false},
        {dir / "missing.pdf", false},
        {dir / "a.pdf/inside", false},
        {dir / std::string("a.pdf\0", 6), false},
    };
    for (const auto& [path, exists] : cases) {
        EXPECT_EQ(check_file_exists(path), exists) << path;
        auto answer = dispatch("check_file_exists", {{"filePath", path}});
        ASSERT_TRUE(answer.is_ok());
        EXPECT_EQ(answer.value(), nlohmann::json(exists)) << path;
    }
}

// ---------------------------------------------------------------------------------------------
// Open and reveal, with fake programs in place of the desktop's

// A program that writes each of its arguments on a line of `record`, then where its standard
// streams lead on a line of `record`.streams, the descriptors it holds in `record`.fds and its
// process id in `record`.pid, and ends with `status`.
std::string write_fake_program(const TempDir& dir, const std::string& name,
                               const std::string& record, int status) {
    const std::string program = dir / name;
    write_file(program, fmt::format("#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '{0}.tmp'\n"
                                    "s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                                    "printf '%s\\n' \"$s\" > '{0}.streams'\n"
                                    "ls /proc/$$/fd > '{0}.fds'\n"
                                    "echo $$ > '{0}.pid'\n"
                                    "mv '{0}.tmp' '{0}'\n"
                                    "exit {1}\n",
                                    record, status));
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// Reads the record of a fake program started by something that does not wait for it.
std::string wait_for_record(const std::string& record) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_file(record);
}

const std::string kOddPath = "/tmp/简历 $(touch nothing) 'quoted' -x.pdf";

TEST(OpenFile, WaitsForTheOpenerAndPassesThePathAsItIs) {
    TempDir dir;
    CommandContext context;
    context.files.open_program = write_fake_program(dir, "opener", dir / "record", 0);

    // A descriptor of the application's own, such as the connection of a service call under
    // way, must not live on in the opener and whatever it starts.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    const int own = ::fcntl(null_fd, F_DUPFD, 150);
    ::close(null_fd);
    ASSERT_GE(own, 150);

    const std::string odd_file = dir / "简历 $(touch nothing) 'quoted' -x.pdf";
    write_file(odd_file, "%PDF-1.4\n");
    auto answer = dispatch("open_file", {{"filePath", odd_file}, {"extra", true}}, context);
    ::close(own);
    ASSERT_TRUE(answer.is_ok()) << answer.error();
    EXPECT_EQ(answer.value(), nlohmann::json(nullptr));
    // Waited for: the record is complete when the command answers.
    EXPECT_EQ(read_file(dir / "record"), odd_file + "\n");
    EXPECT_EQ(read_file(dir / "record.streams"), "/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_EQ(("\n" + read_file(dir / "record.fds")).find(fmt::format("\n{}\n", own)),
              std::string::npos);
    EXPECT_TRUE(test::collected_within(std::stoi(read_file(dir / "record.pid")),
                                       std::chrono::milliseconds(0)));
}

TEST(OpenFile, Failures) {
    TempDir dir;
    const std::string failing = write_fake_program(dir, "failing", dir / "record", 3);
    const std::string missing = dir / "no-such-opener";
    const std::string resume = dir / "a.pdf";
    write_file(resume, "%PDF-1.4\n");
    const std::pair<std::string, std::string> cases[] = {
        {failing, fmt::format("open_file_error:Launcher \"{}\" \"{}\" failed with exit "
                              "status 3",
                              failing, resume)},
        {missing, "open_file_error:No such file or directory (os error 2)"},
        {"no-such-opener-on-the-search-path",
         "open_file_error:No such file or directory (os error 2)"},
    };
    for (const auto& [program, error] : cases) {
        FileCommandContext context{.open_program = program};
        auto opened = open_file(context, resume);
        ASSERT_TRUE(opened.is_error()) << program;
        EXPECT_EQ(opened.error(), error);
    }
    FileCommandContext context{.open_program = failing};
    auto with_nul = open_file(context, std::string("/tmp/a\0.pdf", 11));
    ASSERT_TRUE(with_nul.is_error());
    EXPECT_EQ(with_nul.error(), "open_file_error:path contains a NUL character");
}

// The application's process names the page's font configuration in FONTCONFIG_FILE; the opener,
// a program of the user's, gets the user's own value (or none) instead.
TEST(OpenFile, TheOpenerGetsTheUsersFontConfiguration) {
    TempDir dir;
    const std::string opener = dir / "opener";
    write_file(opener, fmt::format("#!/bin/sh\n"
                                   "printf '%s' \"${{FONTCONFIG_FILE-unset}}\" > '{0}.tmp'\n"
                                   "mv '{0}.tmp' '{0}'\n",
                                   dir / "record"));
    fs::permissions(opener, fs::perms::owner_all);
    const std::string resume = dir / "a.pdf";
    write_file(resume, "%PDF-1.4\n");
    const char* saved = std::getenv("FONTCONFIG_FILE");
    const std::optional<std::string> saved_value =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("FONTCONFIG_SYSROOT");
    for (const std::optional<std::string>& user :
         {std::optional<std::string>("/etc/fonts/mine.conf"), std::optional<std::string>()}) {
        SCOPED_TRACE(user.value_or("unset"));
        if (user)
            ::setenv("FONTCONFIG_FILE", user->c_str(), 1);
        else
            ::unsetenv("FONTCONFIG_FILE");
        ASSERT_TRUE(shell::use_page_font_configuration(dir / "fonts.conf").is_ok());
        ASSERT_STREQ(std::getenv("FONTCONFIG_FILE"), (dir / "fonts.conf").c_str());
        FileCommandContext context{.open_program = opener};
        auto opened = open_file(context, resume);
        ASSERT_TRUE(opened.is_ok()) << opened.error();
        EXPECT_EQ(read_file(dir / "record"), user.value_or("unset"));
    }
    if (saved_value)
        ::setenv("FONTCONFIG_FILE", saved_value->c_str(), 1);
    else
        ::unsetenv("FONTCONFIG_FILE");
}

// The openers would take a web address or an option as readily as a file: the page's text
// reaches them only as an absolute path, and open_file only for a file that is there.
TEST(Openers, RefuseWhatIsNotTheAbsolutePathOfAFile) {
    TempDir dir;
    FileCommandContext context{
        .open_program = write_fake_program(dir, "opener", dir / "open-record", 0),
        .reveal_program = write_fake_program(dir, "gdbus", dir / "dbus-record", 0)};
    const char* const not_absolute[] = {"https://example.com/resume.pdf",
                                        "--manual",
                                        "-R",
                                        "mailto:hr@example.com",
                                        "file:///etc/passwd",
                                        "resumes/a.pdf",
                                        "~/a.pdf",
                                        "",
                                        " /tmp/a.pdf"};
    for (std::string path : not_absolute) {
        SCOPED_TRACE(path);
        auto opened = open_file(context, path);
        ASSERT_TRUE(opened.is_error());
        EXPECT_EQ(opened.error(), "open_file_error:not an absolute path");
        auto revealed = reveal_in_folder(context, path);
        ASSERT_TRUE(revealed.is_error());
        EXPECT_EQ(revealed.error(), "open_folder_error:not an absolute path");
    }
    auto gone = open_file(context, dir / "gone.pdf");
    ASSERT_TRUE(gone.is_error());
    EXPECT_EQ(gone.error(), "open_file_error:No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "open-record"));
    EXPECT_FALSE(fs::exists(dir / "dbus-record"));
}

TEST(RevealInFolder, AsksTheFileManagerOverDBus) {
    TempDir dir;
    CommandContext context;
    context.files.reveal_program = write_fake_program(dir, "gdbus", dir / "dbus-record", 0);
    context.files.open_program = write_fake_program(dir, "opener", dir / "open-record", 0);

    auto answer = dispatch("reveal_in_folder", {{"filePath", kOddPath}}, context);
    ASSERT_TRUE(answer.is_ok()) << answer.error();
    EXPECT_EQ(answer.value(), nlohmann::json(nullptr));
    EXPECT_EQ(wait_for_record(dir / "dbus-record"),
              "call\n--session\n--dest\norg.freedesktop.FileManager1\n--object-path\n"
              "/org/freedesktop/FileManager1\n--method\n"
              "org.freedesktop.FileManager1.ShowItems\n"
              "['file:///tmp/%E7%AE%80%E5%8E%86%20%24%28touch%20nothing%29%20%27quoted%27%20-x."
              "pdf']\n''\n");
    // Its reply is of no use to anyone; errors still go where the application's go.
    std::istringstream streams(read_file(dir / "dbus-record.streams"));
    std::string standard_input, standard_output;
    std::getline(streams, standard_input);
    std::getline(streams, standard_output);
    EXPECT_EQ(standard_output, "/dev/null");

    // Collected once ended, and the opener was never needed. The program may still be running
    // once its record is complete: it is collected only when it is gone altogether.
    EXPECT_TRUE(test::collected_within(std::stoi(read_file(dir / "dbus-record.pid")),
                                       std::chrono::seconds(60)));
    EXPECT_FALSE(fs::exists(dir / "open-record"));
}

TEST(RevealInFolder, OpensTheParentFolderWhenTheFileManagerCannotShowIt) {
    TempDir dir;
    const std::string path = "/tmp/does-not-exist/resume.pdf";
    struct Case {
        const char* label;
        std::string reveal_program;
    };
    const Case cases[] = {
        {"the D-Bus call fails", write_fake_program(dir, "gdbus", dir / "dbus-record", 1)},
        {"no D-Bus tool at all", dir / "no-such-gdbus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(dir / "open-record");
        FileCommandContext context{
            .open_program = write_fake_program(dir, "opener", dir / "open-record", 0),
            .reveal_program = c.reveal_program};
        auto revealed = reveal_in_folder(context, path);
        ASSERT_TRUE(revealed.is_ok()) << revealed.error();
        EXPECT_EQ(wait_for_record(dir / "open-record"), "/tmp/does-not-exist\n");
    }
}

TEST(RevealInFolder, FailsOnlyWhenNothingCanBeStarted) {
    TempDir dir;
    CommandContext context;
    context.files.reveal_program = dir / "no-such-gdbus";
    context.files.open_program = dir / "no-such-opener";
    auto answer = dispatch("reveal_in_folder", {{"filePath", "/tmp/missing.pdf"}}, context);
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error(), "open_folder_error:No such file or directory (os error 2)");

    auto with_nul = reveal_in_folder(context.files, std::string("/tmp/a\0.pdf", 11));
    ASSERT_TRUE(with_nul.is_error());
    EXPECT_EQ(with_nul.error(), "open_folder_error:path contains a NUL character");
}

// ---------------------------------------------------------------------------------------------
// Names and paths that are not UTF-8

// The page's way to a local file: the asset protocol's address of a path, as the page's
// convertFileSrc makes it with encodeURIComponent.
std::string asset_request_path(std::string_view path) {
    std::string encoded = "/";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') ||
            std::string_view("-_.!~*'()").find(c) != std::string_view::npos)
            encoded += c;
        else
            encoded += fmt::format("%{:02X}", byte);
    }
    return encoded;
}

// What the asset protocol serves for the request: the file its path leads to.
std::string served_by_asset_protocol(const std::string& request_path) {
    auto requested = shell::local_file_path(request_path);
    EXPECT_TRUE(requested.is_ok()) << request_path;
    if (!requested)
        return {};
    auto resolved = shell::resolve_links(requested.value(), shell::LastLink::Followed);
    EXPECT_TRUE(resolved.has_value()) << request_path;
    const shell::RegularFile file = shell::open_resolved_regular_file(resolved.value_or(""));
    EXPECT_GE(file.fd, 0) << request_path;
    if (file.fd < 0)
        return {};
    std::string bytes(file.size, '\0');
    EXPECT_EQ(::read(file.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(file.fd);
    return bytes;
}

// "张伟_简历.pdf" and "李娜_简历.pdf" as an archive made on Chinese Windows names them (GBK), and
// "简历" so.
const std::string kGbkZhangWei = "\xD5\xC5\xCE\xB0_\xBC\xF2\xC0\xFA.pdf";
const std::string kGbkLiNa = "\xC0\xEE\xC4\xC8_\xBC\xF2\xC0\xFA.pdf";
const std::string kGbkResumes = "\xBC\xF2\xC0\xFA";

// Files as other systems leave them: names in GBK, names of stray bytes, and beside them names
// that are UTF-8 and read alike. Each is listed under a name of its own and a path that every
// file command follows to that file and no other.
TEST(ForeignNames, AreListedApartAndEveryFileCommandReachesTheirFiles) {
    TempDir root;
    // The expected texts are written with the folder as it is: it must need no escape in a URI.
    ASSERT_EQ(root.path().find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-._"),
              std::string::npos);
    const std::string mixed = root / "mixed";
    const std::string gbk_folder = root / kGbkResumes;
    fs::create_directories(mixed);
    fs::create_directories(gbk_folder);
    struct Listed {
        std::string name;
        std::string path;
        std::string raw_path;
    };
    const std::string uri = "file://" + root.path();
    std::vector<std::string> raw_files = {
        mixed + "/" + kGbkZhangWei, mixed + "/张伟_简历.pdf",        mixed + "/" + kGbkLiNa,
        mixed + "/bad\xFF.pdf",     mixed + "/bad\xFE.pdf",          mixed + "/bad%FE.pdf",
        gbk_folder + "/a.pdf",      gbk_folder + "/" + kGbkZhangWei,
    };
    // Pairs of names that are not UTF-8 and read alike: "张" in GBK and then "%FF" reads as "张"
    // and then the stray byte FF does. The system lists a folder in an order of its own; eight
    // pairs make it all but sure that it lists some pair the other way round.
    const std::string alike = root / "alike";
    fs::create_directories(alike);
    std::vector<Listed> alike_listed;
    for (const char letter : std::string_view("abcdefgh")) {
        const std::string gbk = fmt::format("{}/{}\xD5\xC5%FF.pdf", alike, letter);
        const std::string stray = fmt::format("{}/{}张\xFF.pdf", alike, letter);
        alike_listed.push_back({fmt::format("{}张%FF (2).pdf", letter),
                                fmt::format("{}/alike/{}张%FF.pdf", uri, letter), stray});
        alike_listed.push_back({fmt::format("{}张%FF.pdf", letter),
                                fmt::format("{}/alike/{}%D5%C5%25FF.pdf", uri, letter), gbk});
        raw_files.push_back(gbk);
        raw_files.push_back(stray);
    }
    std::map<std::string, std::string> text_of;  // the raw path's own text
    for (const auto& file : raw_files) {
        const std::string text = fmt::format("resume {}", text_of.size());
        fixtures::write_text_pdf(file, {{text}});
        text_of[file] = text;
    }

    struct Case {
        const char* label;
        std::string folder;  // as the page gives it
        std::vector<Listed> listed;
    };
    const Case cases[] = {
        {"a folder of names in GBK, in no encoding and in UTF-8",
         mixed,
         {
             // Taken by the UTF-8 name, so listed by what it holds.
             {"%D5%C5\xCE\xB0_%BC%F2%C0%FA.pdf", uri + "/mixed/%D5%C5\xCE\xB0_%BC%F2%C0%FA.pdf",
              mixed + "/" + kGbkZhangWei},
             {"bad%FE (2).pdf", uri + "/mixed/bad%FE.pdf", mixed + "/bad\xFE.pdf"},
             {"bad%FE.pdf", mixed + "/bad%FE.pdf", mixed + "/bad%FE.pdf"},
             {"bad%FF.pdf", uri + "/mixed/bad%FF.pdf", mixed + "/bad\xFF.pdf"},
             {"张伟_简历.pdf", mixed + "/张伟_简历.pdf", mixed + "/张伟_简历.pdf"},
             {"李娜_简历.pdf", uri + "/mixed/%C0%EE%C4%C8_%BC%F2%C0%FA.pdf",
              mixed + "/" + kGbkLiNa},
         }},
        {"a folder whose own name is GBK, given by its file URI",
         uri + "/%BC%F2%C0%FA",
         {
             {"a.pdf", uri + "/%BC%F2%C0%FA/a.pdf", gbk_folder + "/a.pdf"},
             {"张伟_简历.pdf", uri + "/%BC%F2%C0%FA/%D5%C5\xCE\xB0_%BC%F2%C0%FA.pdf",
              gbk_folder + "/" + kGbkZhangWei},
         }},
        // The first by its bytes reads as it is, the other is numbered, whatever the order of
        // the listing.
        {"names that read alike", alike, alike_listed},
    };

    TempDir fakes;
    CommandContext context;
    context.files.open_program = write_fake_program(fakes, "opener", fakes / "open-record", 0);
    context.files.reveal_program = write_fake_program(fakes, "gdbus", fakes / "dbus-record", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto answer = dispatch("scan_folder", {{"folderPath", c.folder}}, context);
        ASSERT_TRUE(answer.is_ok()) << answer.error();
        // Every text of the answer can be written as JSON as it is.
        EXPECT_NO_THROW((void)answer.value().dump());
        ASSERT_EQ(answer.value().size(), c.listed.size()) << answer.value().dump();
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            const auto& file = answer.value()[i];
            const auto& expected = c.listed[i];
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(file["name"], expected.name);
            EXPECT_EQ(file["path"], expected.path);
            const std::string path = file["path"];

            EXPECT_EQ(dispatch("check_file_exists", {{"filePath", path}}, context).value(), true);
            auto text = dispatch("extract_pdf_text", {{"filePath", path}}, context);
            ASSERT_TRUE(text.is_ok()) << text.error();
            EXPECT_EQ(text.value(), text_of[expected.raw_path]);
            EXPECT_EQ(served_by_asset_protocol(asset_request_path(path)),
                      read_file(expected.raw_path));

            fs::remove(fakes / "open-record");
            ASSERT_TRUE(dispatch("open_file", {{"filePath", path}}, context).is_ok());
            EXPECT_EQ(read_file(fakes / "open-record"), expected.raw_path + "\n");

            fs::remove(fakes / "dbus-record");
            ASSERT_TRUE(dispatch("reveal_in_folder", {{"filePath", path}}, context).is_ok());
            std::istringstream dbus(wait_for_record(fakes / "dbus-record"));
            std::string argument;
            for (int skipped = 0; skipped < 9; ++skipped)
                std::getline(dbus, argument);
            ASSERT_TRUE(argument.starts_with("['file://") && argument.ends_with("']")) << argument;
            EXPECT_EQ(shell::percent_decode(argument.substr(9, argument.size() - 11)),
                      expected.raw_path);
        }
    }
}

// GB18030 has a code for every character, so bytes that were never GBK can read as one that does
// not show as itself: such a reading is no reading, and the name is listed with those bytes
// escaped, under the same rules as a name that is not GB18030 at all. What GBK names read as,
// and what else shows as itself, is listed as it is read.
TEST(ForeignNames, AReadingThatHoldsWhatDoesNotShowIsEscaped) {
    TempDir folder;
    const std::string zhang = "\xD5\xC5";                           // "张" in GBK
    const std::string right_to_left_override = "\x81\x36\xA7\x31";  // U+202E in GB18030
    const std::pair<std::string, std::string> cases[] = {
        {"\x81\x30\x81\x30" + zhang + ".pdf", "%810%810%D5%C5.pdf"},  // U+0080
        {"\x81\x30\x84\x31" + zhang + ".pdf", "%810%841%D5%C5.pdf"},  // U+009F
        {"\t" + zhang + ".pdf", "%09%D5%C5.pdf"},
        {"\x7F" + zhang + ".pdf", "%7F%D5%C5.pdf"},
        // U+202E: read, the name would show as "张_fdp.jpg".
        {zhang + "_" + right_to_left_override + "gpj.pdf", "%D5%C5_%816%A71gpj.pdf"},
        {"\x81\x36\xA5\x31" + zhang + ".pdf", "%816%A51%D5%C5.pdf"},  // U+200F
        {"\x81\x31\x82\x38" + zhang + ".pdf", "%811%828%D5%C5.pdf"},  // U+061C
        {"\x81\x36\xA6\x35" + zhang + ".pdf", "%816%A65%D5%C5.pdf"},  // U+2028
        // U+2067, whose escaped name a file that is UTF-8 has already.
        {"\x81\x36\xAC\x33" + zhang + ".pdf", "%816%AC3%D5%C5 (2).pdf"},
        {"%816%AC3%D5%C5.pdf", "%816%AC3%D5%C5.pdf"},
        // Read as they were before.
        {zhang + ".pdf", "张.pdf"},
        {"100%" + zhang + ".pdf", "100%张.pdf"},
        {"\x81\x30\x84\x32" + zhang + ".pdf", "\xC2\xA0张.pdf"},      // U+00A0
        {"\x81\x36\xA7\x32" + zhang + ".pdf", "\xE2\x80\xAF张.pdf"},  // U+202F
        {"\xAA\xA1" + zhang + ".pdf", "\xEE\x80\x80张.pdf"},  // U+E000, a character of one's own
    };
    std::map<std::string, std::string> expected;  // the name's bytes and the name it is listed by
    for (const auto& [bytes, listed] : cases) {
        write_file(folder / bytes, "%PDF");
        expected[bytes] = listed;
    }
    auto scanned = scan_folder(folder.path());
    ASSERT_TRUE(scanned.is_ok()) << scanned.error();
    std::map<std::string, std::string> listed;
    for (const auto& file : scanned.value()) {
        auto path = shell::path_of_text(file.path);
        ASSERT_TRUE(path.is_ok()) << file.path;
        ASSERT_TRUE(path.value().starts_with(folder.path() + "/")) << file.path;
        listed[path.value().substr(folder.path().size() + 1)] = file.name;
    }
    EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace brivel
