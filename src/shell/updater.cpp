/*
 * Checks an update endpoint for a newer version, downloads the offered package, verifies its
 * minisign signature and trusted comment, and writes it over the running executable.
 * UpdateService::check fetches and parses the JSON manifest and keeps the offer under a number
 * from m_offer_number. download takes that number, fetches the package through http_get, and
 * checks it with verify_signature and check_trusted_comment before keeping it as the verified
 * package. install writes that package over the executable through replace_executable. A newer
 * check makes the handle of an older offer fail in both download and install. m_mutex guards the
 * offer, its number and the verified package.
 */
#include "updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "file_service.h"
#include "path_walk.h"

namespace brivel::shell {
namespace {

// Answers larger than these are refused rather than held in memory.
constexpr std::size_t kMaxPackageBytes = 512u * 1024 * 1024;
// The manifest limit is 1 MiB; check stops the transfer as soon as the body would pass it.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
// Lines one and three of a minisign signature file start with these; the trusted prefix includes
// its space, so the comment text begins right after it.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kSupersededDownloadText =
    "updater_error: a newer check replaced this update";
constexpr std::string_view kUnreadableCommentText =
    "signature_error: the trusted comment is not a list of tab-separated fields with lower-case "
    "names, so it names no version";
constexpr std::string_view kNoVersionText =
    "signature_error: the trusted comment names no version; the package must be signed with a "
    "field version:X.Y.Z";

// Only digits, with no sign and no leading zero: "0" and "42" parse, while "", "07", "4a" and "+1"
// do not. A number past 64 bits also fails in from_chars.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Always answers at least one part: "a..b" gives "a", "" and "b", and an empty text gives one
// empty part. On the last part end is npos, so substr takes the rest.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Splits on "\n" and drops one trailing "\r", so CRLF text reads the same; empty lines are
// dropped, which lets callers count lines exactly.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (auto line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again: "{{a}}" with "x{{a}}" gives "x{{a}}".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Demands exactly `size` bytes, so the fixed offsets that verify_signature reads later stay inside
// the buffer.
Result<std::string> decode_line(std::string_view line, std::size_t size, std::string_view what) {
    auto bytes = base64_decode(line);
    if (!bytes || bytes.value().size() != size)
        return Error{fmt::format("signature_error: malformed {}", what)};
    return std::move(bytes).value();
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// One GET; the body goes to `on_chunk`, the announced length (or -1) to `on_start`.
struct Fetch {
    // Called once, before the first chunk, with the length libcurl reports; it is never called
    // when the body is empty.
    std::function<void(long long length)> on_start;
    // Answering false stops the transfer, which http_get then reports as a net_error.
    std::function<bool(std::string_view chunk)> on_chunk;
    bool started = false;
    CURL* curl = nullptr;
};

// fetch.curl must be set before the transfer starts, for the length query. Answering fewer bytes
// than were handed over (here 0) makes libcurl abort the transfer with a write error.
std::size_t write_chunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto& fetch = *static_cast<Fetch*>(user);
    if (!fetch.started) {
        fetch.started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(fetch.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        fetch.on_start(length);
    }
    return fetch.on_chunk({data, size * count}) ? size * count : 0;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
}

// Whether an address is an https one; a scheme is read without regard to case.
bool is_https(std::string_view url) {
    return starts_with_ignoring_case(url, "https://");
}

// Answers the HTTP status, or "net_error: ..." when no answer came. Only `roots` (the built-in
// ones when null) vouch for an https server. With `https_only`, neither the address nor a
// redirect may use plain http.
Result<long> http_get(const std::string& url, bool https_only, Fetch& fetch, long timeout_seconds,
                      std::shared_ptr<const TrustStore> roots) {
    // libcurl's global set-up runs once, on the first call, and its outcome is kept; if it failed,
    // every later call answers that the client cannot start.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!roots)
        roots = built_in_trust_store();
    if (!roots)
        return Error{"net_error: the built-in root certificates do not parse"};
    CURL* curl = initialised ? curl_easy_init() : nullptr;
    if (!curl)
        return Error{"net_error: the HTTP client cannot start"};
    // write_chunk reaches the handle through fetch to ask for the content length.
    fetch.curl = curl;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // An https-only request is never taken off TLS, where anyone on the way could answer it, by
    // its address or by a redirect.
    const char* protocols = https_only ? "https" : "http,https";
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    trust_only(curl, *roots);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // At most five hops; one more ends the transfer as an error.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    // Keeps libcurl's timeouts from relying on signals, which matters when transfers run on
    // several threads at once.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_chunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetch);
    // Any HTTP status counts as an answer here, so a 404 comes back as the value 404 and the
    // caller decides; only a failed transfer is an error.
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK)
        return Error{fmt::format("net_error: {}", message[0] ? message : curl_easy_strerror(code))};
    return status;
}

// Drops one leading lower-case "v", so "v1.2.0" becomes "1.2.0"; "V1.2.0" is kept and then fails
// to parse.
std::string_view without_v(std::string_view version) {
    if (version.starts_with('v'))
        version.remove_prefix(1);
    return version;
}

// The last segment of the package address's path, percent-decoded: the file as it was signed.
std::string package_file_name(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        auto path = url.find('/');
        // An address with no path after its host has no file name, so the answer is empty.
        url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
    }
    // Without any "/", rfind answers npos and npos + 1 wraps to 0, so the whole text is the name.
    auto name = url.substr(url.rfind('/') + 1);
    std::string decoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        int value = 0;
        // Only a "%" followed by two hex digits is decoded; "%zz", "%4z" or a "%" near the end is
        // kept as written.
        if (name[i] == '%' && i + 2 < name.size() &&
            std::from_chars(name.data() + i + 1, name.data() + i + 3, value, 16).ptr ==
                name.data() + i + 3) {
            decoded += static_cast<char>(value);
            i += 2;
        } else {
            decoded += name[i];
        }
    }
    return decoded;
}

// A field name of a trusted comment: a lower-case ASCII letter, then lower-case letters, digits,
// "_" and "-".
bool is_field_name(std::string_view name) {
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    return !name.empty() && lower(name.front()) &&
           std::all_of(name.begin(), name.end(), [&lower](char c) {
               return lower(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
           });
}

}  // namespace

// Build metadata after "+" is dropped first, and then everything after the first "-" is the
// pre-release, which must not be empty. In the MayOmitZeros form, "1.2-rc.1+b7" gives 1.2.0 with
// pre-release "rc.1"; the Full form refuses it for lacking a third part.
std::optional<VersionNumber> parse_version_number(std::string_view text, VersionForm form) {
    if (auto plus = text.find('+'); plus != std::string_view::npos)
        text = text.substr(0, plus);
    VersionNumber version;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.prerelease = std::string(text.substr(dash + 1));
        if (version.prerelease.empty())
            return std::nullopt;
        text = text.substr(0, dash);
    }
    auto parts = split(text, '.');
    // More than three parts never parse; fewer are padded with "0", but only where the form allows
    // it.
    if (parts.size() > 3 || (parts.size() < 3 && form == VersionForm::Full))
        return std::nullopt;
    parts.resize(3, "0");
    auto major = parse_number(parts[0]);
    auto minor = parse_number(parts[1]);
    auto patch = parse_number(parts[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

// Answers -1, 0 or 1. Major, minor and patch decide first, and only equal triples look at the
// pre-release.
int compare_versions(const VersionNumber& a, const VersionNumber& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y)
            return x < y ? -1 : 1;
    // A pre-release comes before its release; identifiers compare numerically when both are
    // numbers, else as text, and a shorter list that is a prefix comes first.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
    // Identifiers compare in turn: "rc.2" comes before "rc.10" because 2 < 10 numerically, and a
    // numeric identifier comes before a textual one, so "1" precedes "alpha". A numeral with a
    // leading zero fails parse_number and so compares as text.
    auto left = split(a.prerelease, '.');
    auto right = split(b.prerelease, '.');
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        auto x = parse_number(left[i]);
        auto y = parse_number(right[i]);
        if (x && y) {
            if (*x != *y)
                return *x < *y ? -1 : 1;
        } else if (x || y) {
            return x ? -1 : 1;
        } else if (int order = left[i].compare(right[i]); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    // When all shared identifiers are equal, the shorter list comes first, so "rc" precedes
    // "rc.1".
    return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
    std::string url(endpoint);
    url = replace_all(std::move(url), "{{target}}", target);
    url = replace_all(std::move(url), "{{arch}}", arch);
    return replace_all(std::move(url), "{{current_version}}", current_version);
}

// Chosen at compile time from the target's predefined macros, so it names the architecture the
// program was built for.
std::string_view build_architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
    return "unknown";
#endif
}

// Answers an empty optional when the offered version is not newer than `current`. It answers an
// error for text that is not a JSON object, for a member that is not text, or for a version that
// does not parse.
Result<std::optional<UpdateManifest>> read_manifest(std::string_view body,
                                                    std::string_view current) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object())
        return Error{"manifest_error: the update manifest is not a JSON object"};
    // A member that is missing or null reads as empty text; any other non-string kind is an error,
    // so "version": 2 is refused.
    auto text = [&json](const char* name) -> std::optional<std::string> {
        auto member = json.find(name);
        if (member == json.end() || member->is_null())
            return std::string();
        if (!member->is_string())
            return std::nullopt;
        return member->get<std::string>();
    };
    UpdateManifest manifest;
    for (auto [name, field] : {std::pair{"version", &manifest.version},
                               {"pub_date", &manifest.date},
                               {"notes", &manifest.body},
                               {"url", &manifest.url},
                               {"signature", &manifest.signature}}) {
        auto value = text(name);
        if (!value)
            return Error{fmt::format("manifest_error: `{}` is not a text", name)};
        *field = std::move(*value);
    }
    // The offered version may carry a leading "v", but the current one may not; both are read in
    // parse_version_number's default form.
    auto offered = parse_version_number(without_v(manifest.version));
    if (!offered)
        return Error{fmt::format("manifest_error: invalid version `{}`", manifest.version)};
    auto running = parse_version_number(current);
    if (!running)
        return Error{fmt::format("manifest_error: invalid current version `{}`", current)};
    // An equal or older offer is no update, which check reports as null.
    if (compare_versions(*offered, *running) <= 0)
        return std::optional<UpdateManifest>{};
    // url and signature are demanded only once the offer is newer, so a manifest for the current
    // version may leave them out.
    if (manifest.url.empty() || manifest.signature.empty())
        return Error{"manifest_error: the update has no `url` or no `signature`"};
    return std::optional<UpdateManifest>{std::move(manifest)};
}

// Accepts a minisign public key file with or without its "untrusted comment:" line, or that whole
// file base64-encoded on one line.
Result<MinisignPublicKey> read_public_key(std::string_view text) {
    std::string file(text);
    // Text longer than 60 characters without the comment marker is taken to be the base64-encoded
    // file and is decoded first. A bare key line of 42 bytes is 56 base64 characters, so it is
    // left alone.
    if (file.find(kUntrustedPrefix) == std::string::npos && file.size() > 60) {
        auto decoded = base64_decode(lines_of(file).empty() ? "" : lines_of(file).front());
        if (!decoded)
            return Error{"signature_error: the updater public key is not base64"};
        file = std::move(decoded).value();
    }
    auto lines = lines_of(file);
    if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return Error{"signature_error: malformed updater public key"};
    auto bytes = base64_decode(lines.front());
    // The key decodes to 42 bytes: "Ed", then the key id from offset 2 and the Ed25519 key from
    // offset 10.
    if (!bytes || bytes.value().size() != 42 || !bytes.value().starts_with("Ed"))
        return Error{"signature_error: malformed updater public key"};
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes.value().data() + 2, key.key_id.size());
    std::memcpy(key.key.data(), bytes.value().data() + 10, key.key.size());
    return key;
}

// Answers the trusted comment text once both signatures check. The file must be exactly four
// non-empty lines: the untrusted comment, the signature, the trusted comment, and the signature
// over the trusted comment.
Result<std::string> verify_signature(std::string_view package, std::string_view signature_file,
                                     const MinisignPublicKey& key) {
    if (sodium_init() < 0)
        return Error{"signature_error: the signature library cannot start"};
    auto lines = lines_of(signature_file);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix))
        return Error{"signature_error: malformed signature file"};
    // The signature line decodes to 74 bytes: a two-byte algorithm, the key id from offset 2, and
    // the 64-byte signature from offset 10.
    BRIVEL_TRY(auto signature, decode_line(lines[1], 74, "signature"));
    BRIVEL_TRY(auto global_signature, decode_line(lines[3], 64, "trusted comment signature"));
    std::string_view algorithm(signature.data(), 2);
    if (algorithm != "Ed" && algorithm != "ED")
        return Error{"signature_error: unknown signature algorithm"};
    // The key id is compared before any cryptography, so a package signed with another key gets a
    // message of its own.
    if (std::memcmp(signature.data() + 2, key.key_id.data(), key.key_id.size()) != 0)
        return Error{"signature_error: the package was signed with another key"};
    auto* detached = bytes_of(signature) + 10;

    // "ED" signs the package's BLAKE2b-512 digest, "Ed" the package itself.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    std::string_view message = package;
    if (algorithm == "ED") {
        crypto_generichash(digest.data(), digest.size(), bytes_of(package), package.size(), nullptr,
                           0);
        message = {reinterpret_cast<const char*>(digest.data()), digest.size()};
    }
    if (crypto_sign_verify_detached(detached, bytes_of(message), message.size(), key.key.data()) !=
        0)
        return Error{"signature_error: the package does not match its signature"};

    // The global signature covers the 64 signature bytes followed by the trusted comment text,
    // which binds the comment to this very package.
    std::string trusted(reinterpret_cast<const char*>(detached), 64);
    trusted += lines[2].substr(kTrustedPrefix.size());
    if (crypto_sign_verify_detached(bytes_of(global_signature), bytes_of(trusted), trusted.size(),
                                    key.key.data()) != 0)
        return Error{"signature_error: the trusted comment does not match its signature"};
    return std::string(lines[2].substr(kTrustedPrefix.size()));
}

// Binds the verified trusted comment to the offer. Fields are tab-separated "name:value" pairs;
// version must occur once and equal the offered version, ignoring omitted zeros and a leading "v",
// and file, when present, must equal package_file_name of the offer's url. Example:
// "file:app.tar.gz\tversion:1.4" fits an offer of "v1.4.0" from ".../app.tar.gz".
Result<void> check_trusted_comment(std::string_view trusted_comment, const UpdateManifest& offer) {
    std::optional<std::string_view> signed_version;
    std::optional<std::string_view> signed_file;
    for (auto field : split(trusted_comment, '\t')) {
        auto colon = field.find(':');
        auto name = field.substr(0, colon);
        // A malformed name fails the whole comment, even on a field that would otherwise be
        // ignored; a trailing tab leaves an empty field, which fails too.
        if (!is_field_name(name))
            return Error{std::string(kUnreadableCommentText)};
        if (colon == std::string_view::npos)
            continue;  // a mark without a value, such as minisign's "hashed"
        // Fields other than version and file are read for their names only.
        auto* slot = name == "version" ? &signed_version : name == "file" ? &signed_file : nullptr;
        if (!slot)
            continue;
        // Two of them would leave it to the reader which one the signer meant.
        if (*slot)
            return Error{
                fmt::format("signature_error: the trusted comment names more than one {}", name)};
        *slot = field.substr(colon + 1);
    }
    if (!signed_version)
        return Error{std::string(kNoVersionText)};
    auto signed_parsed =
        parse_version_number(without_v(*signed_version), VersionForm::MayOmitZeros);
    auto offered_parsed = parse_version_number(without_v(offer.version), VersionForm::MayOmitZeros);
    // A version that does not parse on either side fails the same way as a mismatch.
    if (!signed_parsed || !offered_parsed || compare_versions(*signed_parsed, *offered_parsed) != 0)
        return Error{
            fmt::format("signature_error: the signature is for version {}, not the offered {}",
                        *signed_version, offer.version)};
    // Without a file field, the package name is not checked.
    if (signed_file) {
        auto offered_name = package_file_name(offer.url);
        if (*signed_file != offered_name)
            return Error{
                fmt::format("signature_error: the signature is for the file {}, not the offered {}",
                            *signed_file, offered_name)};
    }
    return {};
}

// Writes the package to a hidden temporary file beside the executable, makes it runnable and syncs
// it, then renames it over the executable and syncs the folder. Because the file is in the same
// folder, it stays on one file system, where rename replaces the name in one step.
Result<void> replace_executable(const std::filesystem::path& executable, std::string_view package) {
    auto fail = [](std::string_view what) {
        return Error{fmt::format("install_error: {}: {}", what, std::strerror(errno))};
    };
    std::string temporary =
        (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX"))
            .string();
    // mkstemp fills in the Xs inside `temporary` in place, so the string then holds the created
    // file's name for unlink.
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return fail("cannot create the new executable");
    // For failures while fd is open: builds the message from errno first, then closes and removes
    // the temporary file.
    auto abandon = [&](std::string_view what) {
        auto error = fail(what);
        close(fd);
        unlink(temporary.c_str());
        return error;
    };
    for (std::size_t written = 0; written < package.size();) {
        auto count = write(fd, package.data() + written, package.size() - written);
        // A write cut short by a signal is retried, and a partial write continues from `written`.
        // A write of 0 bytes counts as a failure, so the loop cannot spin.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return abandon("cannot write the new executable");
        written += static_cast<std::size_t>(count);
    }
    if (fchmod(fd, 0755) != 0)
        return abandon("cannot make the new executable runnable");
    // The new executable is on the disk before it takes the old one's name, so that a crash of
    // the system soon after cannot leave a partial one to be started.
    if (const int unsynced = sync_to_disk(fd); unsynced != 0) {
        // The nonzero answer is copied into errno so that fail's message names it.
        errno = unsynced;
        return abandon("cannot write the new executable");
    }
    // abandon is not used here, since it would close fd a second time.
    if (close(fd) != 0) {
        unlink(temporary.c_str());
        return fail("cannot write the new executable");
    }
    if (rename(temporary.c_str(), executable.c_str()) != 0) {
        // The error is built before unlink, which could change errno.
        auto error = fail("cannot replace the executable");
        unlink(temporary.c_str());
        return error;
    }
    // A bare file name has no parent path, so its folder is then the current one.
    const auto folder =
        executable.has_parent_path() ? executable.parent_path() : std::filesystem::path(".");
    // Syncing the folder makes the rename itself survive a crash of the system.
    if (const int unsynced = sync_folder_at(folder.string()); unsynced != 0) {
        errno = unsynced;
        return fail("cannot keep the new executable");
    }
    return {};
}

// Where /proc/self/exe points; empty when the link cannot be read.
std::filesystem::path running_executable() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // Once an update has been renamed over it, the kernel marks the old file's link.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

// The lock is never held across a request: a check asked for while a download runs goes out at
// once, and its offer replaces the one being downloaded.
Result<nlohmann::json> UpdateService::check() {
    std::string body;
    bool too_large = false;
    // No length is needed. A chunk is added only while the body stays within kMaxManifestBytes,
    // and a chunk that would pass it stops the transfer.
    Fetch fetch{[](long long) {},
                [&](std::string_view chunk) {
                    too_large = body.size() + chunk.size() > kMaxManifestBytes;
                    body += too_large ? std::string_view() : chunk;
                    return !too_large;
                }};
    auto url =
        fill_endpoint(m_config.endpoint, m_config.target, m_config.arch, m_config.current_version);
    // An https endpoint is fetched https-only, so no redirect can move it to plain http; a plain
    // endpoint may use either.
    auto status = http_get(url, is_https(url), fetch, 60, m_config.trust_store);
    // too_large is tested before the transfer's result, because stopping on purpose also makes
    // http_get fail.
    if (too_large)
        return Error{"manifest_error: the update manifest is too large"};
    BRIVEL_TRY(auto code, std::move(status));
    // 204 means there is no update for this target; any status other than 200 and 204 is an error.
    if (code == 204)
        return nlohmann::json(nullptr);
    if (code != 200)
        return Error{fmt::format("http_error: {}", code)};
    BRIVEL_TRY(auto manifest, read_manifest(body, m_config.current_version));
    if (!manifest)
        return nlohmann::json(nullptr);
    // An answer that came over TLS must not send the download where anyone on the way could
    // read or hold it up. A plain-http endpoint (a development build's loopback stand-in) was
    // never protected, and its package may be on either.
    if (is_https(url) && !is_https(manifest->url))
        return Error{fmt::format(
            "updater_error: the update package must be fetched over https, not from `{}`",
            manifest->url)};
    // Only version, date and notes go to the page; url and signature stay in m_offered.
    nlohmann::json offered{
        {"version", manifest->version}, {"date", manifest->date}, {"body", manifest->body}};
    std::lock_guard lock(m_mutex);
    m_offered = std::move(manifest);
    // The handle grows with each offer, so an older handle never matches again. A package verified
    // for an earlier offer is dropped, so install cannot use it.
    offered["handle"] = ++m_offer_number;
    m_verified_package.reset();
    return offered;
}

// The offer is copied under the lock, then fetched and verified without it, and stored only if its
// handle is still the latest when the lock is taken again.
Result<void> UpdateService::download(std::uint64_t handle, const DownloadProgress& progress) {
    std::unique_lock lock(m_mutex);
    if (!m_offered)
        return Error{"updater_error: no update has been offered"};
    // A handle from an older check is refused before anything is fetched.
    if (handle != m_offer_number)
        return Error{std::string(kSupersededDownloadText)};
    UpdateManifest offer = *m_offered;
    lock.unlock();

    // The configured key is parsed on each download, before the package is fetched, so a malformed
    // key fails without any network use.
    BRIVEL_TRY(auto key, read_public_key(m_config.public_key));
    std::string signature = offer.signature;
    // A signature without the comment marker is taken to be the base64 of the whole signature file
    // and is decoded.
    if (signature.find(kUntrustedPrefix) == std::string::npos) {
        auto decoded = base64_decode(signature);
        if (!decoded)
            return Error{"signature_error: malformed signature file"};
        signature = std::move(decoded).value();
    }
    std::string package;
    bool too_large = false;
    bool superseded = false;
    // Started carries contentLength only when the server announced one; a Progress event then
    // follows each stored chunk.
    Fetch fetch{[&progress](long long length) {
                    nlohmann::json event{{"event", "Started"}};
                    if (length >= 0)
                        event["contentLength"] = length;
                    progress(event);
                },
                [&](std::string_view chunk) {
                    // A newer offer makes this package useless: stop fetching it.
                    superseded = handle != m_offer_number;
                    too_large = package.size() + chunk.size() > kMaxPackageBytes;
                    if (too_large || superseded)
                        return false;
                    package += chunk;
                    progress({{"event", "Progress"}, {"chunkLength", chunk.size()}});
                    return true;
                }};
    // https_only follows the endpoint's scheme, not the package's. check already refused an http
    // package under an https endpoint, and this keeps the package's redirects on https too.
    auto status =
        http_get(offer.url, is_https(m_config.endpoint), fetch, 3600, m_config.trust_store);
    // The checks run in this order: a newer offer, then size, then transport failure, then status.
    // The stopping flags come first because stopping also makes http_get fail.
    if (superseded)
        return Error{std::string(kSupersededDownloadText)};
    if (too_large)
        return Error{"updater_error: the update package is too large"};
    BRIVEL_TRY(auto code, std::move(status));
    if (code != 200)
        return Error{fmt::format("http_error: {}", code)};
    // A 200 answer with no body is refused here rather than reaching the signature check.
    if (package.empty())
        return Error{"updater_error: the update package is empty"};
    // Finished is sent once all bytes are in and before verification, which may still fail.
    progress({{"event", "Finished"}});
    BRIVEL_TRY(auto trusted_comment, verify_signature(package, signature, key));
    if (auto bound = check_trusted_comment(trusted_comment, offer); !bound)
        return std::move(bound).release_error();

    // A check that arrived during the fetch has replaced the offer, and this package must not be
    // kept under the newer handle.
    lock.lock();
    if (handle != m_offer_number)
        return Error{std::string(kSupersededDownloadText)};
    m_verified_package = std::move(package);
    m_verified_handle = handle;
    return {};
}

// Installs only the package verified for this same handle. The lock is held while
// replace_executable writes, so a check cannot drop the package in the meantime.
Result<void> UpdateService::install(std::uint64_t handle, const std::filesystem::path& executable) {
    std::lock_guard lock(m_mutex);
    if (!m_verified_package || m_verified_handle != handle)
        return Error{"updater_error: no verified update to install"};
    return replace_executable(executable, *m_verified_package);
}

}  // namespace brivel::shell
