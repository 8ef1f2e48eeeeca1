/*
 * Tests the updater: version parsing and precedence, filling the endpoint template, reading
 * manifests, minisign signatures made with real keys from the minisign command, the check of the
 * signed trusted comment against the offer, and replacing the executable in a fixed order of
 * syncs. It also runs the update service end to end against local HTTP and HTTPS servers. The
 * service's flow is check, which fetches a manifest and hands out a numeric handle for a newer
 * offer, then download by that handle, which fetches, verifies and keeps the package while
 * reporting Started, Progress and Finished events, then install by the same handle. The TLS tests
 * pass a run-time authority as the service's trust store, and one binds it over libcurl's default
 * bundle in a private mount namespace.
 */
#include "updater.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "file_service.h"
#include "own_mounts.h"
#include "sync_recorder.h"
#include "test_support.h"
#include "trust_store.h"

using namespace brivel;
using namespace brivel::shell;
using brivel::test::read_file;
using brivel::test::TempDir;
using brivel::test::TestServer;

namespace {

void write_file(const std::string& path, const std::string& contents) {
    // The write is unchecked: a path that cannot be opened writes nothing and reports nothing.
    std::ofstream(path, std::ios::binary) << contents;
}

// What a release is signed with: minisign's own fields and the version, separated by tabs
// (written here as backslash-t, which the signing helper's printf turns into tabs).
const std::string kReleaseComment = "timestamp:1733000000\\tfile:package\\tversion:0.2.0";

// A minisign key pair made by the minisign command, without a password.
struct TestKey {
    TestKey(const TempDir& folder, const std::string& name)
        : dir(folder), secret(folder.file(name + ".key")), public_file(folder.file(name + ".pub")) {
        // -W makes a key without a password, so signing never prompts. EXPECT rather than ASSERT
        // lets the constructor finish, and every later signature then fails visibly instead.
        auto command = "minisign -G -W -p '" + public_file + "' -s '" + secret + "' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // The signature file for `contents`; `legacy` signs the bytes instead of their digest. The
    // trusted comment goes through printf; without one, minisign writes its own default.
    std::string sign(const std::string& contents, bool legacy = false,
                     const std::optional<std::string>& trusted_comment = kReleaseComment) const {
        // Each call overwrites package.bin and its .minisig in the folder, so the signature is
        // read back right after signing and two keys in one folder share these names.
        auto package = dir.file("package.bin");
        write_file(package, contents);
        // The comment is wrapped in printf inside $(...) so that its \t sequences become real
        // tabs. It therefore must not hold a single quote, and a percent sign would be read as a
        // printf format.
        auto command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret +
                       "' -m '" + package + "'" +
                       (trusted_comment ? " -t \"$(printf '" + *trusted_comment + "')\"" : "") +
                       " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return read_file(package + ".minisig");
    }

    // The whole .pub file: an untrusted-comment line, then the key line that ReadsTheKeyInEachForm
    // cuts out after the first newline.
    std::string public_text() const { return read_file(public_file); }

    // A reference, so a TestKey must not outlive its TempDir. The fixtures declare m_dir before
    // m_key because members are constructed in declaration order.
    const TempDir& dir;
    std::string secret;
    std::string public_file;
};

// The default url and signature serve tests that never fetch or verify the package. pub_date and
// notes are fixed so the offer's date and body can be compared.
std::string manifest_with(const std::string& version, const std::string& url = "http://127.0.0.1/p",
                          const std::string& signature = "c2ln") {
    return nlohmann::json{{"version", version},
                          {"pub_date", "2026-12-01T00:00:00Z"},
                          {"notes", "Faster scoring"},
                          {"url", url},
                          {"signature", signature}}
        .dump();
}

MinisignPublicKey key_of(const std::string& text) {
    // On failure this records a nonfatal failure with the reader's error and returns a default
    // key, so the test goes on and fails at its next check.
    auto key = read_public_key(text);
    EXPECT_TRUE(key) << (key ? "" : key.error());
    return key ? key.value() : MinisignPublicKey{};
}

}  // namespace

TEST(UpdaterVersions, CompareBySemanticPrecedence) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    // Each pair is compared both ways. The cases cover numeric fields compared as numbers (1.10
    // above 1.2), a pre-release below its release, a longer pre-release above its own prefix,
    // numeric identifiers below alphanumeric ones (1 below alpha), and alphanumeric identifiers in
    // character order (beta below rc).
    for (auto [lower, higher] :
         {Case{"0.1.2", "0.2.0"}, Case{"0.1.2", "0.1.10"}, Case{"0.9.9", "1.0.0"},
          Case{"1.0.0-alpha", "1.0.0"}, Case{"1.0.0-alpha", "1.0.0-alpha.1"},
          Case{"1.0.0-alpha.2", "1.0.0-alpha.10"}, Case{"1.0.0-1", "1.0.0-alpha"},
          Case{"1.0.0-beta", "1.0.0-rc"}}) {
        auto a = parse_version_number(lower);
        auto b = parse_version_number(higher);
        ASSERT_TRUE(a && b) << lower << " " << higher;
        EXPECT_LT(compare_versions(*a, *b), 0) << lower << " < " << higher;
        EXPECT_GT(compare_versions(*b, *a), 0) << higher << " > " << lower;
    }
    // Build metadata after + takes no part in the comparison, so 0.1.2+build.7 equals 0.1.2.
    EXPECT_EQ(
        compare_versions(*parse_version_number("0.1.2+build.7"), *parse_version_number("0.1.2")),
        0);
    // Refused are an empty version, fewer or more than three numbers, a leading zero, a
    // non-numeric part, an empty pre-release, and a leading dash.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.x.3", "1.2.3-", "-1.2.3"})
        EXPECT_FALSE(parse_version_number(bad)) << bad;
}

TEST(UpdaterEndpoint, FillsEveryPlaceholder) {
    EXPECT_EQ(fill_endpoint("http://127.0.0.1:9/updates/{{target}}/{{arch}}/{{current_version}}",
                            "linux", "x86_64", "0.1.2"),
              "http://127.0.0.1:9/updates/linux/x86_64/0.1.2");
    // Every occurrence of a placeholder is replaced, not only the first, as the doubled {{arch}}
    // shows.
    EXPECT_EQ(fill_endpoint("/{{arch}}/{{arch}}", "linux", "aarch64", "0.1.2"), "/aarch64/aarch64");
    EXPECT_NE(build_architecture(), "unknown");
}

TEST(UpdaterManifest, OffersOnlyANewerVersion) {
    // read_manifest answers with an error for a malformed manifest and, when it is well formed,
    // with an offer that is empty unless the version is newer than the current one.
    auto manifest = read_manifest(manifest_with("0.2.0"), "0.1.2");
    ASSERT_TRUE(manifest) << manifest.error();
    ASSERT_TRUE(manifest.value());
    EXPECT_EQ(manifest.value()->version, "0.2.0");
    // The manifest's pub_date and notes come back as the offer's date and body.
    EXPECT_EQ(manifest.value()->date, "2026-12-01T00:00:00Z");
    EXPECT_EQ(manifest.value()->body, "Faster scoring");

    // v0.1.0 is read despite its leading v and is older. 0.1.2-rc.1 is a pre-release of the
    // current version and so ranks below it.
    for (const char* same_or_older : {"0.1.2", "0.1.1", "v0.1.0", "0.1.2-rc.1"}) {
        auto answer = read_manifest(manifest_with(same_or_older), "0.1.2");
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_FALSE(answer.value()) << same_or_older;
    }
}

TEST(UpdaterManifest, RefusesMalformedManifests) {
    // The cases are, in order: not JSON, not an object, a version that is not a string, an
    // unparseable version, an empty url, an empty signature, and notes that are not a string. Each
    // error carries the same prefix.
    for (const std::string& body :
         {std::string("not json"), std::string("[1]"), std::string(R"({"version":2})"),
          manifest_with("two"), manifest_with("0.2.0", ""),
          manifest_with("0.2.0", "http://h/p", ""),
          std::string(R"({"version":"0.2.0","url":"http://h/p","signature":"c2ln","notes":[]})")}) {
        auto answer = read_manifest(body, "0.1.2");
        ASSERT_FALSE(answer) << body;
        EXPECT_TRUE(answer.error().starts_with("manifest_error: ")) << answer.error();
    }
}

TEST(UpdaterSignature, AcceptsOnlyAGoodSignatureFromTheConfiguredKey) {
    TempDir dir;
    TestKey key(dir, "release");
    TestKey other(dir, "other");
    const std::string package = "#!/bin/sh\necho new version\n";
    auto public_key = key_of(key.public_text());

    // Covers both minisign modes: the default signs a digest of the package, and legacy (-l) signs
    // the raw bytes. On success verify_signature answers with the trusted comment.
    for (bool legacy : {false, true}) {
        auto signature = key.sign(package, legacy, "brivel 0.2.0");
        auto good = verify_signature(package, signature, public_key);
        ASSERT_TRUE(good) << good.error();
        EXPECT_EQ(good.value(), "brivel 0.2.0");

        // A single appended byte is enough to break the match.
        auto tampered = verify_signature(package + "x", signature, public_key);
        ASSERT_FALSE(tampered);
        EXPECT_EQ(tampered.error(), "signature_error: the package does not match its signature");
    }

    // The other key signs with the default release comment. The error tells a wrong key apart from
    // a wrong package.
    auto wrong_key = verify_signature(package, other.sign(package), public_key);
    ASSERT_FALSE(wrong_key);
    EXPECT_EQ(wrong_key.error(), "signature_error: the package was signed with another key");

    // The trusted comment is signed too: changing it is caught.
    auto signature = key.sign(package, false, "brivel 0.2.0");
    auto at = signature.find("trusted comment: brivel");
    auto changed = signature;
    // "trusted comment: brivel" and "trusted comment: evil!!" are both 23 characters, so only the
    // comment's text changes and the layout stays readable.
    changed.replace(at, 23, "trusted comment: evil!!");
    EXPECT_FALSE(verify_signature(package, changed, public_key));

    // The malformed cases are an empty text, lines missing, a signature cut to 40 characters, and
    // a signature line that is not base64. Each is refused as malformed before any key check.
    for (const std::string& malformed :
         {std::string(), std::string("untrusted comment: x\nAAAA\n"), signature.substr(0, 40),
          std::string("untrusted comment: x\n!!!!\ntrusted comment: t\nAAAA\n")}) {
        auto answer = verify_signature(package, malformed, public_key);
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().starts_with("signature_error: malformed")) << answer.error();
    }
}

TEST(UpdaterSignature, TheTrustedCommentMustNameTheOfferedPackage) {
    // Only the version and the url count here. The file compared is the url's last segment with
    // %2B read as + and the query dropped, which gives brivel-0.2.0+linux.
    UpdateManifest offer{"0.2.0", "", "",
                         "https://dl.example.com/releases/brivel-0.2.0%2Blinux?t=1", "sig"};
    const std::string unreadable =
        "signature_error: the trusted comment is not a list of tab-separated fields with "
        "lower-case names, so it names no version";
    const std::string no_version =
        "signature_error: the trusted comment names no version; the package must be signed with "
        "a field version:X.Y.Z";
    struct Case {
        std::string comment;
        std::string error;  // empty: accepted
    };
    // A comment is a tab-separated list of fields. A name is lower case and starts with a letter,
    // a field without a colon (hashed) is allowed, and a value may hold colons and spaces.
    // Space-separated text reads as a single timestamp field, hence no version. An empty field, as
    // from a leading or trailing tab, makes the comment unreadable.
    const Case cases[] = {
        // The offered version, compared as a version, with or without the file it names.
        {"timestamp:1733000000\tfile:brivel-0.2.0+linux\tversion:0.2.0", ""},
        {"version:0.2.0", ""},
        {"version:v0.2.0", ""},
        {"version:0.2", ""},
        {"hashed\tversion:0.2.0\tnote_2-b:any text: even spaces\ttimestamp:1", ""},
        // No version: minisign's default, no fields at all, fields separated by spaces,
        // capitalised names, an empty field.
        {"timestamp:1733000000\tfile:brivel-0.2.0+linux\thashed", no_version},
        {"", unreadable},
        {"brivel 0.2.0", unreadable},
        {"timestamp:1733000000 file:brivel-0.2.0+linux version:0.2.0", no_version},
        {"Version:0.2.0", unreadable},
        {"timestamp:1733000000\tFile:brivel-0.2.0+linux\tVERSION:0.2.0", unreadable},
        // A name begins with a letter, even where the fields around it are sound.
        {"9lives:yes\tversion:0.2.0", unreadable},
        {"_note:x\tversion:0.2.0", unreadable},
        {"-\tversion:0.2.0", unreadable},
        {"-version:0.2.0", unreadable},
        {"version:0.2.0\t", unreadable},
        {"\tversion:0.2.0", unreadable},
        // Another version, or more than one.
        {"timestamp:1700000000\tfile:brivel-0.2.0+linux\tversion:0.1.5",
         "signature_error: the signature is for version 0.1.5, not the offered 0.2.0"},
        {"version:0.2.0-rc.1",
         "signature_error: the signature is for version 0.2.0-rc.1, not the offered 0.2.0"},
        {"version:0.2.1",
         "signature_error: the signature is for version 0.2.1, not the offered 0.2.0"},
        {"version:1.0", "signature_error: the signature is for version 1.0, not the offered 0.2.0"},
        {"version:latest",
         "signature_error: the signature is for version latest, not the offered 0.2.0"},
        {"version:0.2.0 file:brivel-0.2.0+linux",
         "signature_error: the signature is for version 0.2.0 file:brivel-0.2.0+linux, not the "
         "offered 0.2.0"},
        {"version:0.2.0\tversion:0.1.5",
         "signature_error: the trusted comment names more than one version"},
        // The offered version, but another file.
        {"timestamp:1700000000\tfile:brivel-0.1.5+linux\tversion:0.2.0",
         "signature_error: the signature is for the file brivel-0.1.5+linux, not the offered "
         "brivel-0.2.0+linux"},
        {"file:brivel-0.2.0+linux\tfile:brivel-0.1.5+linux\tversion:0.2.0",
         "signature_error: the trusted comment names more than one file"},
    };
    // An empty expected error means the comment is accepted. Errors are compared whole, so their
    // wording is part of what is tested.
    for (const auto& c : cases) {
        auto checked = check_trusted_comment(c.comment, offer);
        EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.comment;
    }
}

// A field name is lower-case all through: a capital letter anywhere in it, not only at its
// start, makes the comment unreadable, while the same name in lower case is read.
TEST(UpdaterSignature, AFieldNameWithACapitalAnywhereIsRefused) {
    // The url's last segment is brivel, which is why file:brivel in the cases matches the offer.
    UpdateManifest offer{"0.2.0", "", "", "https://dl.example.com/releases/brivel", "sig"};
    const std::string unreadable =
        "signature_error: the trusted comment is not a list of tab-separated fields with "
        "lower-case names, so it names no version";
    // Each comment with one capital, beside the same comment in lower case, which is accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"Version:0.2.0", "version:0.2.0"},
        {"vErsion:0.2.0", "version:0.2.0"},
        {"versioN:0.2.0", "version:0.2.0"},
        {"fiLe:brivel\tversion:0.2.0", "file:brivel\tversion:0.2.0"},
        {"file:brivel\tversion:0.2.0\thAshed", "file:brivel\tversion:0.2.0\thashed"},
        {"timestamP:1733000000\tversion:0.2.0", "timestamp:1733000000\tversion:0.2.0"},
        {"version:0.2.0\tnote_2-X:any", "version:0.2.0\tnote_2-x:any"},
    };
    // Each comment is checked beside its lower-case twin, so a refusal can come only from the
    // capital letter.
    for (const auto& [capitalised, lower] : cases) {
        auto refused = check_trusted_comment(capitalised, offer);
        EXPECT_EQ(refused ? "accepted" : refused.error(), unreadable) << capitalised;
        auto accepted = check_trusted_comment(lower, offer);
        EXPECT_TRUE(accepted) << lower << ": " << (accepted ? "" : accepted.error());
    }
}

TEST(UpdaterSignature, ReadsTheKeyInEachForm) {
    TempDir dir;
    TestKey key(dir, "release");
    // The three forms tested are the whole .pub text, its key line alone, and the whole text in
    // base64, which is the form the service's configuration carries.
    auto file = key.public_text();
    auto key_line = file.substr(file.find('\n') + 1);
    auto from_file = key_of(file);
    EXPECT_EQ(key_of(key_line).key, from_file.key);
    EXPECT_EQ(key_of(base64_encode(file)).key, from_file.key);
    EXPECT_EQ(key_of(base64_encode(file)).key_id, from_file.key_id);
    // The build's configured key is in the same form.
    EXPECT_TRUE(read_public_key(BRIVEL_UPDATER_PUBKEY));
    // Refused are an empty text, a key line that is not base64, and a short base64 text that holds
    // no key.
    for (const char* bad : {"", "untrusted comment: x\nnot base64!\n", "QUJD"})
        EXPECT_FALSE(read_public_key(bad)) << bad;
}

TEST(UpdaterInstall, ReplacesTheExecutableWholeAndRunnable) {
    TempDir dir;
    auto executable = dir.path() / "brivel";
    write_file(executable.string(), "old");
    // The mode 0755 is set whatever the old file's mode was. A folder with exactly one entry shows
    // that no temporary file is left behind.
    ASSERT_TRUE(replace_executable(executable, "new contents"));
    EXPECT_EQ(read_file(executable.string()), "new contents");
    struct stat info {};
    ASSERT_EQ(stat(executable.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A missing parent folder is an install error, not an exception.
    auto missing = replace_executable(dir.path() / "no-such-folder" / "brivel", "x");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("install_error: ")) << missing.error();
}

// The new executable reaches the disk before it takes the old one's name, and the name reaches
// it after; a sync that fails is a failed install, which leaves the old executable in place
// when it comes before the rename.
TEST(UpdaterInstall, TheNewExecutableReachesTheDiskBeforeItTakesTheName) {
    TempDir dir;
    auto executable = dir.path() / "brivel";
    struct stat folder {};
    // The folder's inode is noted so the second sync can be matched to the folder that holds the
    // executable.
    ASSERT_EQ(stat(dir.path().c_str(), &folder), 0);
    const struct {
        const char* what;
        int file_failure;
        int folder_failure;
        const char* error;  // null: installed
        const char* kept;   // what the executable's name holds afterwards
    } cases[] = {
        {"both syncs succeed", 0, 0, nullptr, "new contents"},
        {"the file's sync fails", EIO, 0,
         "install_error: cannot write the new executable: Input/output error", "old"},
        {"the folder's sync fails", 0, EIO,
         "install_error: cannot keep the new executable: Input/output error", "new contents"},
    };
    // Each case writes the old executable again and makes a new recorder. The recorder's
    // destructor at the end of the iteration restores the real sync.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(executable.string(), "old");
        test::SyncRecorder syncs(executable);
        syncs.fail_files_with(c.file_failure);
        syncs.fail_folders_with(c.folder_failure);
        auto replaced = replace_executable(executable, "new contents");
        EXPECT_EQ(replaced ? "" : replaced.error(), c.error ? c.error : "");
        EXPECT_EQ(read_file(executable.string()), c.kept);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        const auto& seen = syncs.seen();
        // A failed file sync stops the install before the rename and the folder sync, so only one
        // sync is seen. Otherwise there are two.
        ASSERT_EQ(seen.size(), c.file_failure ? 1u : 2u);
        EXPECT_FALSE(seen[0].folder);
        EXPECT_EQ(seen[0].content, "new contents");
        // The old content under the name while the new file is synced shows that the new file was
        // written under another name.
        EXPECT_EQ(seen[0].target, "old");
        if (seen.size() == 2) {
            EXPECT_TRUE(seen[1].folder);
            EXPECT_EQ(seen[1].inode, folder.st_ino);
            // The new content under the name while the folder is synced shows the rename came
            // first. This is why a failed folder sync still leaves the new executable in place.
            EXPECT_EQ(seen[1].target, "new contents");
        }
    }
}

class UpdaterServiceTest : public testing::Test {
protected:
    void SetUp() override {
        // The handler reads m_manifest and m_package when each request comes, so a test changes
        // the answer between calls. An empty manifest gives 204, and the text 503 gives that
        // status.
        m_server =
            TestServer::http([this](const httplib::Request& request, httplib::Response& response) {
                if (request.path == "/package") {
                    response.set_content(m_package, "application/octet-stream");
                } else if (m_manifest.empty()) {
                    response.status = 204;
                } else if (m_manifest == "503") {
                    response.status = 503;
                } else {
                    response.set_content(m_manifest, "application/json");
                }
            });
    }

    UpdateService service() const {
        // The endpoint template, the key as base64 of the .pub text, and current version 0.1.2,
        // which every manifest's version is compared against.
        return UpdateService(
            UpdaterConfig{m_server->base() + "/updates/{{target}}/{{arch}}/{{current_version}}",
                          base64_encode(m_key.public_text()), "0.1.2"});
    }

    TempDir m_dir;
    TestKey m_key{m_dir, "release"};
    std::string m_manifest;
    std::string m_package = std::string(100000, 'p');
    // Declared last, so the server is destroyed first and its handler threads stop before the
    // fields they read go away.
    std::unique_ptr<TestServer> m_server;
};

TEST_F(UpdaterServiceTest, AsksTheFilledEndpointAndReadsItsAnswer) {
    auto updates = service();
    // A 204 answer is no offer, which comes back as a JSON null rather than an error.
    auto none = updates.check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none.value().is_null());
    ASSERT_EQ(m_server->requests().size(), 1u);
    // The recorded path shows every placeholder filled, with target linux and the build's
    // architecture.
    EXPECT_EQ(m_server->requests()[0].path,
              "/updates/linux/" + std::string(build_architecture()) + "/0.1.2");

    m_manifest = manifest_with("0.1.2");
    EXPECT_TRUE(updates.check().value().is_null());

    m_manifest = "503";
    auto failed = updates.check();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "http_error: 503");

    m_manifest = manifest_with("0.2.0");
    auto offered = updates.check();
    ASSERT_TRUE(offered) << offered.error();
    // The first handle the service hands out is 1.
    EXPECT_EQ(offered.value(), (nlohmann::json{{"version", "0.2.0"},
                                               {"date", "2026-12-01T00:00:00Z"},
                                               {"body", "Faster scoring"},
                                               {"handle", 1}}));
}

TEST_F(UpdaterServiceTest, DownloadsReportsProgressAndInstallsOnlyAVerifiedPackage) {
    auto executable = m_dir.path() / "brivel";
    write_file(executable.string(), "old");
    auto updates = service();
    // Install with handle 1 before any check is refused, since no offer has been made.
    EXPECT_FALSE(updates.install(1, executable));

    m_manifest =
        manifest_with("0.2.0", m_server->base() + "/package", base64_encode(m_key.sign(m_package)));
    auto offered = updates.check();
    ASSERT_TRUE(offered);
    const auto handle = offered.value()["handle"].get<std::uint64_t>();
    std::vector<nlohmann::json> events;
    auto done = updates.download(
        handle, [&events](const nlohmann::json& event) { events.push_back(event); });
    ASSERT_TRUE(done) << done.error();
    // At least three events are expected: Started with the length, one or more Progress events,
    // and Finished. The chunk lengths between them must add up to the 100000 bytes.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (nlohmann::json{{"event", "Started"}, {"contentLength", 100000}}));
    EXPECT_EQ(events.back(), (nlohmann::json{{"event", "Finished"}}));
    std::size_t received = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        received += events[i]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, m_package.size());
    ASSERT_TRUE(updates.install(handle, executable));
    EXPECT_EQ(read_file(executable.string()), m_package);

    // A package that no longer matches its signature is never kept, so nothing is installed.
    write_file(executable.string(), "old");
    // The manifest still carries the signature of the untampered package. The new check therefore
    // offers a package that no longer matches, under a new handle.
    m_package += "tampered";
    auto again = updates.check().value()["handle"].get<std::uint64_t>();
    auto refused = updates.download(again, [](const nlohmann::json&) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "signature_error: the package does not match its signature");
    EXPECT_FALSE(updates.install(again, executable));
    // The earlier handle, whose download had succeeded, is refused too once a newer check has been
    // made.
    EXPECT_FALSE(updates.install(handle, executable));
    EXPECT_EQ(read_file(executable.string()), "old");
}

// A genuinely signed older package, replayed under the announcement of a newer version, is
// refused by what its trusted comment names.
TEST_F(UpdaterServiceTest, RefusesASignedOlderPackageAnnouncedAsNewer) {
    auto executable = m_dir.path() / "brivel";
    write_file(executable.string(), "old");
    auto updates = service();
    // The \t sequences become tabs through printf, and the file field matches the url's last
    // segment, package, so only the version is wrong.
    auto signature =
        m_key.sign(m_package, false, "timestamp:1700000000\\tfile:package\\tversion:0.1.5");
    m_manifest = manifest_with("0.2.0", m_server->base() + "/package", base64_encode(signature));
    auto handle = updates.check().value()["handle"].get<std::uint64_t>();
    auto refused = updates.download(handle, [](const nlohmann::json&) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "signature_error: the signature is for version 0.1.5, not the offered 0.2.0");
    EXPECT_FALSE(updates.install(handle, executable));
    EXPECT_EQ(read_file(executable.string()), "old");

    m_manifest = manifest_with("0.1.5", m_server->base() + "/package", base64_encode(signature));
    // A second service offered 0.1.5, which is newer than 0.1.2, accepts the same signature. This
    // shows the refusal above came from the version mismatch alone.
    auto current = UpdateService(
        UpdaterConfig{m_server->base() + "/updates/{{target}}/{{arch}}/{{current_version}}",
                      base64_encode(m_key.public_text()), "0.1.2"});
    auto honest = current.check().value()["handle"].get<std::uint64_t>();
    EXPECT_TRUE(current.download(honest, [](const nlohmann::json&) {}));
}

// Only a package whose signed trusted comment names the offered version is kept, however it was
// signed with the right key.
TEST_F(UpdaterServiceTest, KeepsOnlyAPackageSignedForTheOfferedVersion) {
    auto executable = m_dir.path() / "brivel";
    struct Case {
        const char* what;
        std::optional<std::string> comment;  // nothing: minisign's default
        std::string error;                   // empty: kept and installable
    };
    const std::string no_version =
        "signature_error: the trusted comment names no version; the package must be signed with "
        "a field version:X.Y.Z";
    const std::string unreadable =
        "signature_error: the trusted comment is not a list of tab-separated fields with "
        "lower-case names, so it names no version";
    // Each case's error is compared whole. The file in the last error is package, the last segment
    // of the package's url.
    const Case cases[] = {
        {"minisign's default", std::nullopt, no_version},
        {"no fields", "brivel 0.2.0", unreadable},
        {"fields separated by spaces", "timestamp:1733000000 file:package version:0.2.0",
         no_version},
        {"capitalised names", "Timestamp:1733000000\\tFile:package\\tVersion:0.2.0", unreadable},
        {"an older version", "timestamp:1700000000\\tfile:package\\tversion:0.1.5",
         "signature_error: the signature is for version 0.1.5, not the offered 0.2.0"},
        {"a newer version", "timestamp:1740000000\\tfile:package\\tversion:0.3.0",
         "signature_error: the signature is for version 0.3.0, not the offered 0.2.0"},
        {"another file", "file:brivel-0.1.5\\tversion:0.2.0",
         "signature_error: the signature is for the file brivel-0.1.5, not the offered package"},
        {"the offered version", kReleaseComment, ""},
        {"the offered version without its zero patch", "version:0.2", ""},
    };
    // One service serves every case, and each case's check replaces the previous handle.
    auto updates = service();
    for (const auto& c : cases) {
        write_file(executable.string(), "old");
        m_manifest = manifest_with("0.2.0", m_server->base() + "/package",
                                   base64_encode(m_key.sign(m_package, false, c.comment)));
        auto handle = updates.check().value()["handle"].get<std::uint64_t>();
        auto done = updates.download(handle, [](const nlohmann::json&) {});
        EXPECT_EQ(done ? "" : done.error(), c.error) << c.what;
        // Install succeeds exactly when the download was kept, and only then does the executable
        // hold the package.
        EXPECT_EQ(updates.install(handle, executable).is_ok(), c.error.empty()) << c.what;
        EXPECT_EQ(read_file(executable.string()) == m_package, c.error.empty()) << c.what;
    }
}

namespace {

// Runs `body` on a thread of its own whose mount namespace is its own too, with `ca_pem` bound
// over the CA bundle that libcurl reads by default: there, the machine's bundle holds the test
// authority, while the rest of the process and the machine keep the real one. Answers why not,
// when the machine gives no mount namespace (without privilege, or in a confined container).
std::optional<std::string> with_authority_in_machine_bundle(const std::string& ca_pem,
                                                            const std::function<void()>& body) {
    std::string bundle;
    // CURLINFO_CAINFO gives the bundle path that this libcurl reads when none is set. Without one
    // there is nothing to replace, and the test fails.
    if (CURL* curl = curl_easy_init()) {
        char* path = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &path) == CURLE_OK && path)
            bundle = path;
        curl_easy_cleanup(curl);
    }
    if (bundle.empty()) {
        ADD_FAILURE() << "this libcurl names no default CA bundle";
        return std::nullopt;
    }
    // The bind mount exists only in the thread's private namespace and goes with it. The helper
    // answers with a reason when no namespace can be made.
    auto unavailable = test::in_own_mount_namespace([&] {
        if (::mount(ca_pem.c_str(), bundle.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            ADD_FAILURE() << "cannot bind the test authority over " << bundle << ": "
                          << std::strerror(errno);
            return;
        }
        body();
    });
    if (unavailable)
        *unavailable +=
            ", so the machine's CA bundle cannot be made to hold the test authority "
            "and this test cannot see whether the updater reads it";
    return unavailable;
}

// What an easy handle left to libcurl's defaults answers for a GET of `url`.
CURLcode get_with_libcurl_defaults(const std::string& url) {
    CURL* curl = curl_easy_init();
    if (!curl)
        return CURLE_FAILED_INIT;
    // No CA or verification options are set, so the default bundle and full peer verification
    // apply.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The callback claims every byte as consumed, since a shorter count would make libcurl abort
    // the transfer. The + turns the lambda into a plain function pointer for the variadic setopt.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return code;
}

}  // namespace

// The check and the download over https, from servers whose certificates a test authority made
// at run time signed.
class UpdaterTlsTest : public testing::Test {
protected:
    void SetUp() override {
        m_certificates = test::make_test_certificates(m_dir);
        // The run-time authority becomes the trust store that service() passes in place of the
        // built-in roots. Passing nullptr there leaves the service with its built-in roots.
        auto roots = load_trust_store(m_certificates.ca_pem);
        ASSERT_TRUE(roots) << roots.error();
        m_roots = roots.value();
    }

    UpdateService service(const std::string& base, std::shared_ptr<const TrustStore> roots) const {
        UpdaterConfig config{base + "/updates/{{target}}/{{arch}}/{{current_version}}",
                             base64_encode(m_key.public_text()), "0.1.2"};
        config.trust_store = std::move(roots);
        return UpdateService(std::move(config));
    }

    // Signed for the version alone, since a redirected package is not signed under the name of
    // its first address.
    std::string manifest_for(const std::string& package_url) const {
        return manifest_with("0.2.0", package_url,
                             base64_encode(m_key.sign(m_package, false, "version:0.2.0")));
    }

    // m_dir comes first because the certificates' files and the key's files live in it.
    TempDir m_dir;
    test::TestCertificates m_certificates;
    std::shared_ptr<const TrustStore> m_roots;
    TestKey m_key{m_dir, "release"};
    std::string m_package = std::string(20000, 'p');
};

TEST_F(UpdaterTlsTest, TrustsOnlyTheBuiltInRootsNotTheMachinesBundle) {
    auto https = TestServer::https(m_certificates, [this](const httplib::Request& request,
                                                          httplib::Response& response) {
        if (request.path == "/package")
            response.set_content(m_package, "application/octet-stream");
        else
            response.set_content(manifest_for("https://127.0.0.1:0/unused"), "application/json");
    });
    // A development build's plain-http endpoint offering a package on an https host.
    auto http = TestServer::http([&](const httplib::Request&, httplib::Response& response) {
        // The plain-http check offers a package on the https server, so the download is the step
        // that meets TLS.
        response.set_content(manifest_for(https->base() + "/package"), "application/json");
    });

    // The servers pass once the test authority is given in place of the built-in roots.
    EXPECT_TRUE(service(https->base(), m_roots).check()) << "the https check";
    auto trusting = service(http->base(), m_roots);
    auto handle = trusting.check().value()["handle"].get<std::uint64_t>();
    auto done = trusting.download(handle, [](const nlohmann::json&) {});
    EXPECT_TRUE(done) << done.error();

    // Counted before, so the final assertion counts only what reaches the server while the bundle
    // is swapped.
    const auto requests_before = https->requests().size();
    auto unavailable = with_authority_in_machine_bundle(m_certificates.ca_pem, [&] {
        // Without this, the machine's bundle would not be what libcurl reads by default, and
        // the updater's refusal below would prove nothing.
        ASSERT_EQ(get_with_libcurl_defaults(https->base() + "/machine-trusts-it"), CURLE_OK)
            << "libcurl's default bundle does not hold the test authority";

        // With built-in roots, the test authority is unknown and the handshake fails as a network
        // error.
        auto check = service(https->base(), nullptr).check();
        ASSERT_FALSE(check);
        EXPECT_TRUE(check.error().starts_with("net_error: ")) << check.error();
        // The plain-http check still succeeds. Only the download, which goes to the https host,
        // fails.
        auto updates = service(http->base(), nullptr);
        auto offered = updates.check();
        ASSERT_TRUE(offered) << offered.error();
        auto download = updates.download(offered.value()["handle"].get<std::uint64_t>(),
                                         [](const nlohmann::json&) {});
        ASSERT_FALSE(download);
        EXPECT_TRUE(download.error().starts_with("net_error: ")) << download.error();
    });
    if (unavailable)
        GTEST_SKIP() << *unavailable;
    // The machine's bundle let libcurl's own request through, and nothing else.
    auto requests = https->requests();
    // Exactly one new request arrives, libcurl's own. The service's handshakes failed before any
    // request reached the handler.
    ASSERT_EQ(requests.size(), requests_before + 1);
    EXPECT_EQ(requests.back().path, "/machine-trusts-it");
}

// A redirect may go from https to https, never down to plain http, for the check and the
// download alike; the plain-http server is never asked.
TEST_F(UpdaterTlsTest, ARedirectNeverLeavesHttps) {
    auto http =
        TestServer::http([this](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/package")
                response.set_content(m_package, "application/octet-stream");
            else
                response.set_content(manifest_for("http://127.0.0.1:0/unused"), "application/json");
        });
    std::unique_ptr<TestServer> https;
    // The handler reads https only when a request comes, which is after the assignment, so it can
    // redirect to its own base.
    https = TestServer::https(
        m_certificates, [&](const httplib::Request& request, httplib::Response& response) {
            const auto& path = request.path;
            if (path == "/updates/to-http")
                response.set_redirect(http->base() + "/manifest", 302);
            else if (path == "/updates/to-https")
                response.set_redirect(https->base() + "/manifest", 301);
            else if (path == "/manifest")
                response.set_content(manifest_for(https->base() + "/package-to-http"),
                                     "application/json");
            else if (path == "/updates/direct")
                response.set_content(manifest_for(https->base() + "/package-to-https"),
                                     "application/json");
            else if (path == "/package-to-http")
                response.set_redirect(http->base() + "/package", 307);
            else if (path == "/package-to-https")
                response.set_redirect(https->base() + "/package", 302);
            else if (path == "/package")
                response.set_content(m_package, "application/octet-stream");
        });
    auto endpoint = [&](const std::string& first_hop, const std::string& scheme = "https") {
        UpdaterConfig config{scheme + https->base().substr(5) + first_hop,
                             base64_encode(m_key.public_text()), "0.1.2"};
        config.trust_store = m_roots;
        return UpdateService(std::move(config));
    };
    auto download = [](UpdateService& updates) -> Result<void> {
        // BRIVEL_TRY returns the check's error at once or binds its value, so one result covers
        // both steps.
        BRIVEL_TRY(auto offered, updates.check());
        return updates.download(offered["handle"].get<std::uint64_t>(),
                                [](const nlohmann::json&) {});
    };

    // A scheme is read without regard to case, so "HTTPS:" is https too.
    for (const char* scheme : {"https", "HTTPS"}) {
        auto to_http = endpoint("/updates/to-http", scheme).check();
        ASSERT_FALSE(to_http) << scheme;
        EXPECT_TRUE(to_http.error().starts_with("net_error: ")) << to_http.error();
    }

    // The check is redirected within https; its package then redirects down to http.
    auto redirected = endpoint("/updates/to-https");
    auto package_to_http = download(redirected);
    ASSERT_FALSE(package_to_http);
    EXPECT_TRUE(package_to_http.error().starts_with("net_error: ")) << package_to_http.error();
    // The http server saw no request, so the redirect was refused before it was followed, in the
    // check and the download alike.
    EXPECT_TRUE(http->requests().empty());

    auto direct = endpoint("/updates/direct");
    auto package_to_https = download(direct);
    EXPECT_TRUE(package_to_https) << package_to_https.error();
}

// An offer that came over https names its package over https too, whatever the case of the
// scheme; a plain-http or scheme-less address is refused before anything is fetched from it.
TEST_F(UpdaterTlsTest, AnHttpsOfferNamesOnlyAnHttpsPackage) {
    auto http = TestServer::http([this](const httplib::Request&, httplib::Response& response) {
        response.set_content(m_package, "application/octet-stream");
    });
    std::string package_url;
    std::unique_ptr<TestServer> https;
    https = TestServer::https(
        m_certificates, [&](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/package")
                response.set_content(m_package, "application/octet-stream");
            else
                response.set_content(manifest_for(package_url), "application/json");
        });
    // Hosts are kept without scheme so each case can spell the scheme, or leave it out, by itself.
    const auto http_host = http->base().substr(std::string("http://").size());
    const auto https_host = https->base().substr(std::string("https://").size());
    // The refused addresses are http in three spellings, a bare host, and a scheme-relative
    // address. Each is refused already at the check, with the address quoted in the error.
    for (const auto& refused :
         {"http://" + http_host + "/package", "HTTP://" + http_host + "/package",
          "Http://" + http_host + "/package", http_host + "/package",
          "//" + http_host + "/package"}) {
        package_url = refused;
        auto check = service(https->base(), m_roots).check();
        ASSERT_FALSE(check) << refused;
        EXPECT_EQ(check.error(),
                  fmt::format("updater_error: the update package must be fetched over https, not "
                              "from `{}`",
                              refused));
    }
    EXPECT_TRUE(http->requests().empty());

    for (const auto& accepted :
         {"https://" + https_host + "/package", "HTTPS://" + https_host + "/package"}) {
        package_url = accepted;
        auto updates = service(https->base(), m_roots);
        auto offered = updates.check();
        ASSERT_TRUE(offered) << offered.error();
        auto done = updates.download(offered.value()["handle"].get<std::uint64_t>(),
                                     [](const nlohmann::json&) {});
        EXPECT_TRUE(done) << accepted << ": " << done.error();
    }
}

// A check while a download runs makes a new offer: the older download stops at its next chunk
// and is not installable, the new one downloads in full.
TEST_F(UpdaterServiceTest, ANewerCheckSupersedesTheDownloadUnderWay) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int slow_requests = 0;
    auto slow_server = TestServer::http([&](const httplib::Request&, httplib::Response& response) {
        bool first = false;
        {
            std::lock_guard lock(mutex);
            // Counting happens under the mutex since handlers run on several pool threads. Only
            // the first request's provider is slow.
            first = slow_requests++ == 0;
        }
        response.set_content_provider(
            m_package.size(), "application/octet-stream",
            [&, first](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first download sends one chunk, then waits until the test lets it go on.
                if (first && offset > 0) {
                    std::unique_lock lock(mutex);
                    changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
                }
                // Chunks are at most 4096 bytes. 100000 bytes take 24 full chunks (98304 bytes)
                // and a last one of 1696.
                auto size = std::min<std::size_t>(4096, m_package.size() - offset);
                return sink.write(m_package.data() + offset, size);
            });
    });
    auto executable = m_dir.path() / "brivel";
    write_file(executable.string(), "old");
    auto updates = service();
    m_manifest = manifest_with("0.2.0", slow_server->base() + "/package",
                               base64_encode(m_key.sign(m_package)));
    auto first = updates.check().value()["handle"].get<std::uint64_t>();
    // Atomic because the callback runs on the async thread while the test reads the count.
    std::atomic<std::size_t> first_received = 0;
    std::promise<void> first_started;
    auto first_download = std::async(std::launch::async, [&] {
        return updates.download(first, [&](const nlohmann::json& event) {
            // fetch_add answers with the previous total, so only the first Progress event sets the
            // promise, which may be set only once.
            if (event["event"] == "Progress" && first_received.fetch_add(event["chunkLength"]) == 0)
                first_started.set_value();
        });
    });
    // Waits until the first chunk has arrived, so the second check falls in the middle of the
    // first download.
    ASSERT_EQ(first_started.get_future().wait_for(std::chrono::seconds(20)),
              std::future_status::ready);

    auto second = updates.check().value()["handle"].get<std::uint64_t>();
    EXPECT_NE(second, first);
    {
        std::lock_guard lock(mutex);
        // Set under the mutex so the waiting provider cannot miss it between its check and its
        // wait.
        released = true;
    }
    changed.notify_all();
    ASSERT_EQ(first_download.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto superseded = first_download.get();
    ASSERT_FALSE(superseded);
    EXPECT_EQ(superseded.error(), "updater_error: a newer check replaced this update");
    // Less than the whole package arrived, so the first download stopped at a chunk after the
    // second check instead of finishing.
    EXPECT_LT(first_received, m_package.size());

    std::size_t second_received = 0;
    auto done = updates.download(second, [&](const nlohmann::json& event) {
        if (event["event"] == "Progress")
            second_received += event["chunkLength"].get<std::size_t>();
    });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(second_received, m_package.size());
    // The superseded handle is refused for both download and install. Only the second handle
    // installs.
    EXPECT_FALSE(updates.download(first, [](const nlohmann::json&) {}));
    EXPECT_FALSE(updates.install(first, executable));
    ASSERT_TRUE(updates.install(second, executable));
    EXPECT_EQ(read_file(executable.string()), m_package);
}
