// Page requests of the application scheme, answered from the embedded files.
#include "app_context.h"
#include "assets.h"
#include "fuzz_support.h"

using namespace brivel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const shell::EmbeddedAssets assets = shell::embedded_assets();
    const std::string_view path = fuzz::text_of(data, size);
    auto asset = shell::resolve_asset(assets, path);
    // Every path is answered with a file of the table: a route gets the page.
    fuzz::expect(asset.is_ok());
    fuzz::expect(assets.contains(asset.value().key));
    fuzz::expect(asset.value().is_html == asset.value().key.ends_with(".html"));
    (void)shell::percent_decode(path);
    return 0;
}
