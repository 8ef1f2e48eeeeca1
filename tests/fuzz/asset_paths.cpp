// Page requests of the application scheme, answered from the embedded files, and those of the
// asset protocol, which name a local file.
#include "app_context.h"
#include "assets.h"
#include "fuzz_support.h"
#include "path_text.h"

using namespace brivel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const shell::EmbeddedAssets assets = shell::embedded_assets();
    const std::string_view path = fuzz::text_of(data, size);
    auto asset = shell::resolve_asset(assets, path);
    // Every path is answered with a file of the table: a route gets the page.
    fuzz::expect(asset.is_ok());
    fuzz::expect(assets.contains(asset.value().key));
    fuzz::expect(asset.value().is_html == asset.value().key.ends_with(".html"));
    // The file a local-file request names is what its decoded text stands for.
    const std::string decoded =
        shell::percent_decode(path.starts_with('/') ? path.substr(1) : path);
    const auto local = shell::local_file_path(path);
    fuzz::expect(local.is_ok() == shell::path_of_text(decoded).is_ok());
    if (local.is_ok())
        fuzz::expect(shell::path_text(local.value()) == decoded || !decoded.starts_with("file:"));
    return 0;
}
