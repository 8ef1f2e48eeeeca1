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

// The Content-Security-Policy of a local file served by the asset protocol. Any file of the
// machine may be asked for, and none is the application's own: a page, an SVG image or anything
// else that could hold script is sandboxed with no script at all. The web view's PDF viewer
// draws with scripts of its own in the document's origin, so a PDF keeps those two.
std::string_view local_file_policy(std::string_view content_type);

// Decodes %XX escapes; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view text);

// The path that a request of the asset protocol names, as bytes, before its links are followed:
// the request's path is "/" and the percent-encoded text of a path as the page holds it
// (path_text.h), or the percent-encoded bytes of the path themselves. Fails with a short text
// when that text begins with "file:" but is no file URI of the application's.
Result<std::string> local_file_path(std::string_view request_path);

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace brivel::shell
