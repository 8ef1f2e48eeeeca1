/*
 * Answers the web view's requests from files. resolve_asset maps a page path to a key of the
 * embedded table, trying fallbacks so that client routes get the root page, and
 * brotli-decompresses the hit on every call. content_type_for picks a type by extension from a
 * fixed table. local_file_path and percent_decode turn asset-protocol paths into local path text,
 * and page_address builds the address at which a window opens.
 */
#include "assets.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <array>
#include <memory>

#include "path_text.h"

namespace brivel::shell {

namespace {

// Answers a hex digit's value, or -1 for any other character, which lets the caller tell a
// malformed escape from a good one.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the '%': in "%41" (size 3) 0 + 2 < 3 holds and it decodes to
        // 4*16+1 = 65, 'A', while the "%4" at the end of "a%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

Result<std::string> local_file_path(std::string_view request_path) {
    // Only one leading '/' is dropped before decoding, so "//x" keeps a '/' at its start.
    if (request_path.starts_with('/'))
        request_path.remove_prefix(1);
    return path_of_text(percent_decode(request_path));
}

std::string_view local_file_policy(std::string_view content_type) {
    return content_type == "application/pdf" ? "sandbox allow-scripts allow-same-origin"
                                             : "sandbox";
}

std::string content_type_for(std::string_view file_name) {
    struct Type {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr std::array kTypes{
        Type{".html", "text/html"},        Type{".js", "text/javascript"},
        Type{".mjs", "text/javascript"},   Type{".css", "text/css"},
        Type{".svg", "image/svg+xml"},     Type{".json", "application/json"},
        Type{".png", "image/png"},         Type{".jpg", "image/jpeg"},
        Type{".jpeg", "image/jpeg"},       Type{".gif", "image/gif"},
        Type{".webp", "image/webp"},       Type{".ico", "image/vnd.microsoft.icon"},
        Type{".woff", "font/woff"},        Type{".woff2", "font/woff2"},
        Type{".ttf", "font/ttf"},          Type{".otf", "font/otf"},
        Type{".wasm", "application/wasm"}, Type{".txt", "text/plain"},
        Type{".pdf", "application/pdf"},   Type{".map", "application/json"},
    };
    auto dot = file_name.rfind('.');
    auto slash = file_name.rfind('/');
    // The dot only counts if it comes after the last slash: "v1.2/readme" has no extension and
    // answers octet-stream.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string extension(file_name.substr(dot));
        // The extension is lowercased, so "LOGO.PNG" matches ".png".
        for (auto& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& type : kTypes)
            if (type.extension == extension)
                return std::string(type.content_type);
    }
    return "application/octet-stream";
}

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return Error{"brotli: out of memory"};
    std::vector<std::uint8_t> out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::array<std::uint8_t, 64 * 1024> chunk;
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        auto state = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                   &available_out, &next_out, nullptr);
        // Decoded bytes are kept before the state is tested, since every state, including success,
        // may have written some.
        out.insert(out.end(), chunk.data(), next_out);
        if (state == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
        if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        // All input was handed over in the first call, so asking for more means the stream ended
        // early.
        if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return Error{"brotli: truncated data"};
        return Error{fmt::format(
            "brotli: {}", BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())))};
    }
}

Result<Asset> resolve_asset(const EmbeddedAssets& assets, std::string_view request_path) {
    std::string_view trimmed = request_path;
    // One trailing slash is dropped, so "/docs/" is looked up like "/docs".
    if (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    std::string path = percent_decode(trimmed);
    // A request for "/" trims to empty and names the root page.
    std::string name =
        path.empty() ? "index.html" : (path.starts_with('/') ? path.substr(1) : path);

    // Tried in order: "/settings" looks up "/settings", "/settings.html", "/settings/index.html",
    // then "/index.html". The last one answers any route, so the not-found error comes only when
    // the table has no "/index.html".
    const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                      "/index.html"};
    for (const auto& key : candidates) {
        auto hit = assets.find(key);
        if (hit == assets.end())
            continue;
        BRIVEL_TRY(auto bytes, brotli_decompress(hit->second));
        // is_html and the content type follow the key that was found, not the requested name.
        Asset asset{std::move(bytes), key, key.ends_with(".html"), content_type_for(key)};
        return asset;
    }
    return Error{fmt::format("asset not found: {}", request_path)};
}

std::string page_address(std::string_view origin, std::string_view page) {
    constexpr std::string_view index = "index.html";
    // "docs/index.html" opens at "origin/docs/" and "index.html" at "origin/"; the required "/"
    // keeps "myindex.html" whole.
    if (page == index || page.ends_with("/" + std::string(index)))
        page.remove_suffix(index.size());
    return fmt::format("{}/{}", origin, page);
}

}  // namespace brivel::shell
