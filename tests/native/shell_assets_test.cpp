/*
 * Tests how request paths resolve against a table of brotli-compressed embedded files. Each case
 * checks which key answers, whether it is HTML, its content type and its decompressed text, plus
 * the errors when the page is missing or its data is corrupt. Table builds the EmbeddedAssets map
 * that resolve_asset reads. A further test checks that each page_address result carries a path
 * that resolves back to its own page.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <list>

#include "assets.h"

namespace brivel::shell {
namespace {

// A table like the generated one: each file's bytes compressed with brotli.
class Table {
public:
    void add(std::string key, std::string_view text) {
        // The buffer is sized to the encoder's worst case plus 16 spare bytes. size goes in as
        // that capacity and comes back as the compressed length, which resize then trims to. 5 is
        // the quality.
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
        std::size_t size = out.size();
        ASSERT_TRUE(BrotliEncoderCompress(
            5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
        out.resize(size);
        m_storage.push_back(std::move(out));
        // m_storage is a list, so earlier buffers keep their address while more are added after
        // the entry here is taken from back().
        m_assets[std::move(key)] = m_storage.back();
    }
    void add_raw(std::string key, std::vector<std::uint8_t> bytes) {
        m_storage.push_back(std::move(bytes));
        m_assets[std::move(key)] = m_storage.back();
    }
    const EmbeddedAssets& assets() const { return m_assets; }

private:
    std::list<std::vector<std::uint8_t>> m_storage;
    EmbeddedAssets m_assets;
};

std::string text_of(const Asset& asset) {
    // Builds text from the decompressed bytes so content can be compared as a string.
    return {asset.bytes.begin(), asset.bytes.end()};
}

TEST(ResolveAsset, AnswersFilesAndFallsBackToThePage) {
    Table table;
    table.add("/index.html", "<html>page</html>");
    table.add("/assets/index-4f2a.js", "console.log(1)");
    table.add("/assets/index-9c1d.css", "body{}");
    table.add("/favicon.svg", "<svg/>");
    table.add("/my file.txt", "spaced");
    table.add("/guide.html", "guide");
    table.add("/docs/index.html", "docs");

    struct Case {
        const char* path;
        const char* key;
        bool is_html;
        const char* content_type;
    };
    // Paths that match no stored file fall back to /index.html, as do a path without a leading
    // slash and an undecodable escape like "%zz". "/guide" tries the .html suffix, "/docs" and
    // "/docs/" find the folder's index.html, and "%20" decodes to a space before lookup.
    const Case cases[] = {
        {"/", "/index.html", true, "text/html"},
        {"", "/index.html", true, "text/html"},
        {"/index.html", "/index.html", true, "text/html"},
        {"/index.html/", "/index.html", true, "text/html"},
        {"/favorites", "/index.html", true, "text/html"},
        {"/batch/B00001", "/index.html", true, "text/html"},
        {"/evaluation/E00001", "/index.html", true, "text/html"},
        {"/evaluation/E00001/", "/index.html", true, "text/html"},
        {"/assets/index-4f2a.js", "/assets/index-4f2a.js", false, "text/javascript"},
        {"/assets/index-9c1d.css", "/assets/index-9c1d.css", false, "text/css"},
        {"/favicon.svg", "/favicon.svg", false, "image/svg+xml"},
        {"/my%20file.txt", "/my file.txt", false, "text/plain"},
        {"/guide", "/guide.html", true, "text/html"},
        {"/docs", "/docs/index.html", true, "text/html"},
        {"/docs/", "/docs/index.html", true, "text/html"},
        {"/assets/missing.js", "/index.html", true, "text/html"},
        {"index.html", "/index.html", true, "text/html"},
        {"/%zz", "/index.html", true, "text/html"},
    };
    for (const auto& c : cases) {
        auto asset = resolve_asset(table.assets(), c.path);
        ASSERT_TRUE(asset.is_ok()) << c.path << ": " << asset.error();
        EXPECT_EQ(asset.value().key, c.key) << c.path;
        EXPECT_EQ(asset.value().is_html, c.is_html) << c.path;
        EXPECT_EQ(asset.value().content_type, c.content_type) << c.path;
    }
    EXPECT_EQ(text_of(resolve_asset(table.assets(), "/").value()), "<html>page</html>");
    EXPECT_EQ(text_of(resolve_asset(table.assets(), "/my%20file.txt").value()), "spaced");
}

TEST(ResolveAsset, FailsOnlyWithoutThePage) {
    Table table;
    table.add("/assets/app.js", "x");
    EXPECT_TRUE(resolve_asset(table.assets(), "/assets/app.js").is_ok());
    // With no /index.html stored, nothing can fall back, so each path but a stored file's fails
    // with the path in its message.
    for (const char* path : {"/", "/favorites", "/missing.js"}) {
        auto asset = resolve_asset(table.assets(), path);
        ASSERT_TRUE(asset.is_error());
        EXPECT_EQ(asset.error(), std::string("asset not found: ") + path);
    }
}

// The window opens its page at an address whose path the page's router sees: the root for the
// root's index.html. Each address is answered with the page itself.
TEST(PageAddress, OpensAnIndexPageAtItsFolder) {
    Table table;
    table.add("/index.html", "root");
    table.add("/docs/index.html", "docs");
    table.add("/guide.html", "guide");
    table.add("/myindex.html", "mine");
    // Only a file named exactly index.html opens at its folder: "docs/index.html" becomes
    // "/docs/", while "myindex.html" keeps its own name.
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "brivel://localhost/"},
        {"docs/index.html", "brivel://localhost/docs/"},
        {"guide.html", "brivel://localhost/guide.html"},
        {"myindex.html", "brivel://localhost/myindex.html"},
    };
    for (const auto& [page, address] : cases) {
        EXPECT_EQ(page_address("brivel://localhost", page), address) << page;
        // Drops the origin, leaving the path the page's router sees, such as "/docs/".
        std::string path = std::string(address).substr(std::string_view("brivel://localhost").size());
        auto asset = resolve_asset(table.assets(), path);
        ASSERT_TRUE(asset.is_ok()) << path;
        EXPECT_EQ(asset.value().key, "/" + std::string(page)) << path;
    }
}

TEST(ResolveAsset, CorruptDataIsAnErrorNotACrash) {
    Table table;
    // These bytes are not a valid brotli stream, so resolving "/" must return an error prefixed
    // "brotli: ".
    table.add_raw("/index.html", {0x1b, 0xff, 0x00, 0x12, 0x34});
    auto asset = resolve_asset(table.assets(), "/");
    ASSERT_TRUE(asset.is_error());
    EXPECT_TRUE(asset.error().starts_with("brotli: ")) << asset.error();
}

}  // namespace
}  // namespace brivel::shell
