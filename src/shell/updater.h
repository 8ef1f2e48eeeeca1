#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "trust_store.h"

// The self-update: ask the update endpoint whether a newer version is offered, download its
// package, check the package's minisign signature and put it in place of the running
// executable. No package is ever installed without a signature that verifies against the
// configured public key.
namespace brivel::shell {

// A semantic version "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]".
struct VersionNumber {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string prerelease;
};

// Whether a version may leave out trailing zero parts: "1.2" and "1" for "1.2.0" and "1.0.0".
enum class VersionForm { Full, MayOmitZeros };

std::optional<VersionNumber> parse_version_number(std::string_view text,
                                                  VersionForm form = VersionForm::Full);
// Negative, zero or positive as `a` comes before, with or after `b` in precedence.
int compare_versions(const VersionNumber& a, const VersionNumber& b);

// The endpoint template with "{{target}}", "{{arch}}" and "{{current_version}}" filled.
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version);

// The processor architecture this executable was built for ("x86_64", "aarch64").
std::string_view build_architecture();

// What the update endpoint answers with 200: {"version", "pub_date", "notes", "url",
// "signature"}; the signature is the minisign signature file, as text or base64 of it.
struct UpdateManifest {
    std::string version;
    std::string date;
    std::string body;
    std::string url;
    std::string signature;
};

// The offered update, or nothing when the manifest's version is not newer than `current`.
Result<std::optional<UpdateManifest>> read_manifest(std::string_view body,
                                                    std::string_view current);

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key file (comment line and key line), the key line alone, or base64 of the key file.
Result<MinisignPublicKey> read_public_key(std::string_view text);

// Checks a minisign signature file (legacy or prehashed) and its trusted comment; answers the
// trusted comment, which the signature vouches for.
Result<std::string> verify_signature(std::string_view package, std::string_view signature_file,
                                     const MinisignPublicKey& key);

// A signature is only as good as what it is attached to: the trusted comment must name the
// offered version, so that an older signed package announced as a newer one is refused. The
// comment is a list of fields separated by single tabs; a field is a name of lower-case ASCII
// letters, digits, "_" and "-" (beginning with a letter), optionally followed by ":" and a value
// that runs to the next tab. Exactly one `version:` field must hold the offered version
// (compared as versions: "0.2" and "v0.2.0" agree with "0.2.0"); a `file:` field, where there is
// one, must name the offered package (the last segment of its address). Other fields, such as
// minisign's own "timestamp:…" and "hashed", mean nothing here. A comment that breaks this
// grammar names no version and is refused.
Result<void> check_trusted_comment(std::string_view trusted_comment, const UpdateManifest& offer);

// Puts the verified package in place of `executable`: written to a temporary file in the same
// folder, made executable, synced to the disk and renamed over it, then the folder synced, so
// that a failure, or a crash of the system, leaves the old one or the new one whole.
Result<void> replace_executable(const std::filesystem::path& executable, std::string_view package);

// The running executable's path, also after an update has replaced its file.
std::filesystem::path running_executable();

struct UpdaterConfig {
    std::string endpoint;
    std::string public_key;
    std::string current_version;
    std::string target = "linux";
    std::string arch{build_architecture()};
    // The roots the check and the download trust; null: the built-in ones.
    std::shared_ptr<const TrustStore> trust_store = nullptr;
};

// The page's download progress events, in order: {"event": "Started", "contentLength"?},
// {"event": "Progress", "chunkLength"}, {"event": "Finished"}.
using DownloadProgress = std::function<void(const nlohmann::json& event)>;

// One per application; its operations block and may run on any thread, also at the same time.
// Each check that finds an update makes a new offer with a handle of its own; only the latest
// offer can be downloaded and installed, so a newer check supersedes the download under way.
class UpdateService {
public:
    explicit UpdateService(UpdaterConfig config) : m_config(std::move(config)) {}

    // The offered update as the page sees it ({version, date, body, handle}), or null. An
    // https endpoint's offer must name an https package, or the check fails.
    Result<nlohmann::json> check();
    // Downloads the offer `handle` names and keeps it only when its signature verifies. Fails at
    // once, and stops a transfer under way, when a newer check has replaced that offer.
    Result<void> download(std::uint64_t handle, const DownloadProgress& progress);
    // Installs the verified package of the offer `handle` names.
    Result<void> install(std::uint64_t handle, const std::filesystem::path& executable);

private:
    std::mutex m_mutex;
    UpdaterConfig m_config;
    std::optional<UpdateManifest> m_offered;
    // The handle of the latest offer; read without the lock by a transfer under way.
    std::atomic<std::uint64_t> m_offer_number = 0;
    std::optional<std::string> m_verified_package;
    std::uint64_t m_verified_handle = 0;
};

}  // namespace brivel::shell
