// The texts by which the page holds paths, and their way back to the paths' bytes.
#include <gtest/gtest.h>

#include <random>

#include "path_text.h"
#include "utf8.h"

namespace brivel::shell {
namespace {

// "张伟_简历.pdf" as an archive made on Chinese Windows names it (GBK). Its third and fourth
// bytes happen to be a UTF-8 character (U+03B0), which stands as itself.
const std::string kGbkName = "\xD5\xC5\xCE\xB0_\xBC\xF2\xC0\xFA.pdf";

TEST(PathText, WritesEachPathAsOneTextThatLeadsBackToIt) {
    struct Case {
        const char* label;
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        // Every path that is UTF-8 (and every name of one) is its own text, whatever it holds.
        {"UTF-8, absolute", "/home/ana/简历/张伟_简历.pdf", "/home/ana/简历/张伟_简历.pdf"},
        {"UTF-8 with what a URI would escape", "/a b/100%#?[x]\"\\.pdf", "/a b/100%#?[x]\"\\.pdf"},
        {"UTF-8 with a line feed and U+FFFD", "/a\nb/\xEF\xBF\xBD.pdf", "/a\nb/\xEF\xBF\xBD.pdf"},
        {"UTF-8, relative", "resumes/a.pdf", "resumes/a.pdf"},
        {"the empty path", "", ""},
        {"an absolute path that holds file:", "/file:///x.pdf", "/file:///x.pdf"},
        // A path that is not UTF-8 is its file URI; what can be read of it stays readable.
        {"GBK", "/home/ana/简历/" + kGbkName,
         "file:///home/ana/简历/%D5%C5\xCE\xB0_%BC%F2%C0%FA.pdf"},
        {"stray bytes", "/tmp/bad\xFF\xFE.pdf", "file:///tmp/bad%FF%FE.pdf"},
        {"a truncated character", "/tmp/\xE7\xAE.pdf", "file:///tmp/%E7%AE.pdf"},
        {"an encoded surrogate", "/tmp/\xED\xA0\x80.pdf", "file:///tmp/%ED%A0%80.pdf"},
        {"what a URI must escape, in a path that is not UTF-8",
         "/my cv/100%#?[1]\"<>\\^`{|}\x7F\x01\xFF.pdf",
         "file:///my%20cv/100%25%23%3F%5B1%5D%22%3C%3E%5C%5E%60%7B%7C%7D%7F%01%FF.pdf"},
        {"what a URI holds as it is", "/a-._~!$&'()*+,;=:@\xFF", "file:///a-._~!$&'()*+,;=:@%FF"},
        {"control characters beyond ASCII, and the first character after them",
         "/\xC2\x85\xC2\x9F\xC2\xA0\xFF", "file:///%C2%85%C2%9F\xC2\xA0%FF"},
        // Unlike a name: the page keeps the texts of earlier scans, which must still lead back.
        {"a bidirectional override and a line separator", "/\xE2\x80\xAE\xE2\x80\xA8\xFF",
         "file:///\xE2\x80\xAE\xE2\x80\xA8%FF"},
        {"a relative path that is not UTF-8", "resumes/\xFF.pdf", "file:resumes/%FF.pdf"},
        // A relative path that begins with file: is taken for no URI.
        {"a relative path that begins with file:", "file:x.pdf", "file:file:x.pdf"},
        {"a relative path that looks like a URI", "file:///etc/passwd", "file:file:///etc/passwd"},
        {"an absolute path that begins with two slashes", "//\xFF", "file:////%FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = path_text(c.path);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(is_valid_utf8(text));
        auto back = path_of_text(text);
        ASSERT_TRUE(back.is_ok()) << back.error();
        EXPECT_EQ(back.value(), c.path);
    }
}

TEST(PathText, AFileUriOtherThanTheApplicationsNamesNoPath) {
    const std::string refused[] = {
        // /etc/passwd is listed as itself, so no other text leads to it.
        "file:///etc/passwd",
        "file:///tmp/bad%ff.pdf",    // lower-case digits are not written
        "file:///tmp/b%61d%FF.pdf",  // nor is an escape of what stands as itself
        "file:///tmp/bad%F",
        "file:///tmp/bad%",
        "file:///tmp/bad%GG%FF",
        "file:///tmp/%00%FF.pdf",  // a NUL would cut the path short
        "file:///tmp%2F%FF.pdf",
        "file://host/tmp/%FF.pdf",
        "file:/tmp/%FF.pdf",
        "file:",
        "file:%2F%FF",
    };
    for (const auto& text : refused) {
        auto path = path_of_text(text);
        ASSERT_TRUE(path.is_error()) << text;
        EXPECT_EQ(path.error(),
                  "not a path: a text that begins with \"file:\" must be the file URI "
                  "of one, as the application writes it");
    }
    // The scheme's name is compared as written: a relative path that begins with FILE: is one.
    EXPECT_EQ(path_of_text("FILE:///x").value(), "FILE:///x");
}

TEST(PathText, EveryByteStringGoesThereAndBack) {
    std::mt19937 random(34);
    std::uniform_int_distribution<int> length(0, 12);
    // Mostly the bytes that make names and URIs: slashes, "%", "file:" and stray high bytes.
    const std::string alphabet = std::string("/%:filea.\xFF\xE7\xAE\x80\xD5\xC5 ", 16);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size());
    for (int i = 0; i < 20'000; ++i) {
        std::string path;
        for (int n = length(random); n > 0; --n) {
            const std::size_t at = pick(random);
            path += at == alphabet.size() ? std::string("file:") : std::string(1, alphabet[at]);
        }
        const std::string text = path_text(path);
        ASSERT_TRUE(is_valid_utf8(text)) << path;
        auto back = path_of_text(text);
        ASSERT_TRUE(back.is_ok()) << path;
        ASSERT_EQ(back.value(), path);
    }
}

TEST(PathText, NamesThatAreNotUtf8ReadAsWhatTheyHold) {
    const std::string right_to_left_override = "\xE2\x80\xAE";
    const std::string neighbours =
        "\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5"
        "\xE2\x81\xAA\xEE\x80\x80";
    const std::pair<std::string, std::string> cases[] = {
        {"bad\xFF.pdf", "bad%FF.pdf"},
        {"bad\xFE.pdf", "bad%FE.pdf"},
        {"100%\xFF.pdf", "100%25%FF.pdf"},
        {"my cv \xFF.pdf", "my cv %FF.pdf"},
        {"tab\t\x7F\xC2\x85\xFF.pdf", "tab%09%7F%C2%85%FF.pdf"},
        {kGbkName, "%D5%C5\xCE\xB0_%BC%F2%C0%FA.pdf"},
        // What reorders the name or breaks it in two is escaped, as the control characters are:
        // U+202E, then U+061C, U+200E and U+200F, then U+202A, U+2066, U+2069, U+2028 and U+2029.
        {right_to_left_override + "fdp.exe\xFF.pdf", "%E2%80%AEfdp.exe%FF.pdf"},
        {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xFF", "%D8%9C%E2%80%8E%E2%80%8F%FF"},
        {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xA8\xE2\x80\xA9\xFF",
         "%E2%80%AA%E2%81%A6%E2%81%A9%E2%80%A8%E2%80%A9%FF"},
        // Their neighbours show as themselves (U+061B, U+061D, U+200D, U+2010, U+2027, U+202F,
        // U+2065, U+206A), and so does a character of the private use area (U+E000).
        {neighbours + "\xFF", neighbours + "%FF"},
    };
    for (const auto& [name, read] : cases)
        EXPECT_EQ(escaped_name(name), read) << name;
}

}  // namespace
}  // namespace brivel::shell
