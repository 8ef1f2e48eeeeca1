// What the update endpoint and the package host send: manifests, public keys, signature files
// and their trusted comments. The input is the manifest, key or comment text, or a package and
// its signature file after a line of its own that reads "--".
#include "fuzz_support.h"
#include "updater.h"

using namespace brivel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The development key, whose secret half was thrown away: nothing may verify against it.
    static const auto key = shell::read_public_key(BRIVEL_UPDATER_PUBKEY);
    fuzz::expect(key.is_ok());
    const std::string_view input = fuzz::text_of(data, size);

    auto manifest = shell::read_manifest(input, "0.1.2");
    if (manifest.is_ok() && manifest.value()) {
        fuzz::expect(!manifest.value()->url.empty());
        fuzz::expect(!manifest.value()->signature.empty());
    }
    (void)shell::read_public_key(input);

    // A trusted comment passes only with a tab-separated field that names the offered version.
    static const shell::UpdateManifest offer{"0.2.0", "", "", "https://brivel.example/brivel", ""};
    if (shell::check_trusted_comment(input, offer).is_ok())
        fuzz::expect(input.starts_with("version:") ||
                     input.find("\tversion:") != std::string_view::npos);

    const auto split = input.find("\n--\n");
    const std::string_view package = split == std::string_view::npos ? "" : input.substr(0, split);
    const std::string_view signature =
        split == std::string_view::npos ? input : input.substr(split + 4);
    fuzz::expect(shell::verify_signature(package, signature, key.value()).is_error());
    return 0;
}
