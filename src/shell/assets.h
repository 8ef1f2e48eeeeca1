#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_context.h"
#include "result.h"

namespace brivel::shell {

struct Asset {
    std::vector<std::uint8_t> bytes;  // decompressed
    std::string key;                  // the table key it was found under, with its leading "/"
    bool is_html = false;
    std::string content_type;
};

// Answers a page request of the application scheme from the embedded files: any path that is
// not a file (a route of the web client) is answered with the page, so a reload at any route
// shows the client again at that route.
Result<Asset> resolve_asset(const EmbeddedAssets& assets, std::string_view request_path);

// The address at which a window opens its page, a key of the embedded files without the leading
// "/". A folder's "index.html" opens at the folder's own path, the root page at "/": that path is
// answered with the same file, and the web client's router then sees the path it routes rather
// than the file's name.
std::string page_address(std::string_view origin, std::string_view page);

// The content type for a file name, by its extension.
std::string content_type_for(std::string_view file_name);

// Decodes %XX escapes; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view text);

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace brivel::shell
