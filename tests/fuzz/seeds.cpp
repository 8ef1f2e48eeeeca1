// brivel-fuzz-seeds DIR: writes the fuzz targets' first inputs into DIR/<target>/, each a small
// example of what the target reads, made here rather than taken from anywhere.
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raw_pdf.h"

namespace {

namespace fs = std::filesystem;

// Creates the folder and any missing parents first, so a fresh DIR works. Binary mode writes the
// bytes unchanged, including raw non-UTF-8 bytes and "\n", and a file already there is
// overwritten.
void write(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// One full score record is used twice: alone as an answer seed, and inside the score_resume
// arguments as the request's rubric snapshot.
const char* const kScoreResult =
    R"({"total_score":85,"hard_total":50,"soft_total":35.5,"dimensions":[{"id":"hard.go",)"
    R"("name_internal":"Go","weight":0.5,"score":85,"reason":"五年 Go"}],"summary":"合适",)"
    R"("pros":["a"],"cons":["b"],"red_line_triggered":false,"red_line_reason":null,)"
    R"("rubric_snapshot_id":"B00001-rubric-v1","rubric_snapshot_hash":"sha256:ab"})";

// Lays out a signature file in four lines: untrusted comment, signature, trusted comment, then the
// global signature. This trusted comment has timestamp and file fields but no version field.
std::string signature_file(const std::string& signature, const std::string& global) {
    return fmt::format(
        "untrusted comment: signature from minisign secret key\n{}\n"
        "trusted comment: timestamp:1767225600\tfile:brivel\n{}\n",
        signature, global);
}

}  // namespace

// Exactly one argument, DIR, is required; any other count returns 2 and writes nothing. Each
// target's seeds go to a subfolder named after the target, for example DIR/answers/score.
int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];

    const fs::path answers = root / "answers";
    write(answers, "score", kScoreResult);
    write(answers, "score-array",
          R"([85,50,35,[],"ok",["a"],["b"],true,"红线","B00001-rubric-v1","sha256:ab"])");
    write(answers, "compile",
          R"({"final_rubric":{"evaluation_id":"E00001","content":{"dimensions":[]}},)"
          R"("classification":{"role":"后端"}})");
    write(answers, "detail", R"({"detail":"llm_unavailable: \u4e0a\u6e38 busy"})");
    write(answers, "duplicate", R"({"summary":"a","summary":"b"})");
    // 127 levels is the deepest that the command table's tests accept (128 is refused), so this
    // seed sits exactly at the limit.
    write(answers, "deep", std::string(127, '[') + std::string(127, ']'));
    write(answers, "numbers", R"([1e308,-0.0,18446744073709551615,-9223372036854775808,1.5e-7])");
    // Records whose numbers only come back the same when every digit and sign is written.
    write(answers, "score-numbers",
          R"({"total_score":87.3,"hard_total":0.1,"soft_total":-0.0,"dimensions":[{"id":"hard.go",)"
          R"("weight":0.1,"score":-0,"x":[1.0,1,-1,5e-324,1e308]}],"summary":"","pros":[],)"
          R"("cons":[],"red_line_triggered":true,"red_line_reason":"r","rubric_snapshot_id":"B",)"
          R"("rubric_snapshot_hash":"h"})");
    write(answers, "compile-numbers",
          R"({"final_rubric":{"evaluation_id":"E1","content":{"10":-0.0,"9":0.1,"a":[1.0,1,-0,)"
          R"(18446744073709551615,-9223372036854775808,2.5e-308]}},"classification":null})");

    // The arguments target inserts its input after "args": and closes it with "}", so each seed is
    // one JSON value: the arguments object. In "score", fmt::format turns the doubled braces into
    // single ones, and {} takes the score record. "wrong" gives every key a value of the wrong
    // type.
    const fs::path arguments = root / "arguments";
    write(arguments, "score",
          fmt::format(R"({{"request":{{"resume_text":"张伟\n简历",)"
                      R"("resume_filename":"张伟.pdf","rubric_snapshot":{}}}}})",
                      kScoreResult));
    write(arguments, "compile",
          R"({"request":{"evaluation_id":"E00001","jd_text":"后端","hr_preferences":)"
          R"([{"text":"Go","weight":7}],"red_lines":["无"],"category_id_override":null}})");
    write(arguments, "crash", R"({"payload":["web","0.1.2",null,"panic","m",null,{"a":1}]})");
    write(arguments, "path", R"({"filePath":"/home/ana/简历.pdf","extra":[1,2]})");
    write(arguments, "wrong", R"({"filePath":5,"request":"x","payload":[]})");

    // Naming files by std::hash of the text gives each path its own name without escaping it. Hash
    // values differ between standard libraries, so the names, but not the contents, can vary.
    const fs::path assets = root / "asset_paths";
    for (const char* path : {"/", "", "/index.html/", "/favorites", "/batch/B00001",
                             "/eval%20x/%E7%AE%80", "/assets/%2e%2e/index.html", "%", "/%zz",
                             "/file%3A%2F%2F%2Fhome%2Fana%2F%25BC%25F2.pdf", "/%2Fhome%2F%FF.pdf"})
        write(assets, fmt::format("path-{}", std::hash<std::string>{}(path)), path);

    // The scope seeds pair each check in scopes.cpp with a case near its edge: climbs and doubled
    // slashes, a folder whose name only begins like the home folder, proc and device paths, URLs
    // of allowed and refused schemes, hosts and user info, glob pattern and text split by a
    // newline, and file: texts with escapes or raw bytes.
    const fs::path scopes = root / "scopes";
    for (const char* input :
         {"/home/ana/Downloads/a.xlsx", "/home/ana/../ana/x", "/home/anab/x", "/tmp/a",
          "//home//ana/./x/..", "/home/ana/Documents/../../..", "/tmp/none/../home/ana/x",
          "/home/ana/x/.", "/etc/hostname/", "/proc/self/root/home/ana/x", "/dev/stdin",
          "mailto:hr@brivel.example?subject=x", "https://brivel.example",
          "https://www.brivel.example/a?b", "https://brivel.example.evil/",
          "https://user@brivel.example", "tel:123", "$HOME/**\n/home/ana/x", "[a-c]?*\nb.pdf",
          "file:///home/ana/%BC%F2%C0%FA/a.json", "/home/ana/\xBC\xF2\xC0\xFA/a.json",
          "file:resumes/%FF.pdf", "file:///home/ana/a%20b/%FF"})
        write(scopes, fmt::format("input-{}", std::hash<std::string>{}(input)), input);

    // The current version the updates target passes is 0.1.2. This manifest offers a newer version
    // with a non-empty url and signature, while "not-newer" is a pre-release of 0.1.2 with build
    // metadata and an empty url and signature.
    const fs::path updates = root / "updates";
    write(updates, "manifest",
          R"({"version":"v0.2.0","pub_date":"2026-01-01T00:00:00Z","notes":"修复",)"
          R"("url":"https://brivel.example/brivel-0.2.0","signature":"dW50cnVzdGVk"})");
    write(updates, "not-newer", R"({"version":"0.1.2-rc.1+build.5","url":"","signature":""})");
    write(updates, "key",
          "untrusted comment: minisign public key FFC35CBC316ADACA\n"
          "RWTK2moxvFzD/8vlJShEQD3vWIUGbfWeqAt6qaBGp+HqwEu2JP7cD/du\n");
    // Signature files of the development key's id, legacy and prehashed, whose signatures are
    // zeros: well formed, and false.
    const std::string zeros(85, 'A');
    // Each signed seed is a package, a line "--", then its signature file, the layout that
    // updates.cpp splits on "\n--\n". The two seeds differ only in the second character of the
    // signature line.
    write(updates, "signed-legacy",
          "package bytes\n--\n" + signature_file("RWTK2moxvFzD/w" + zeros + "=", zeros + "A=="));
    write(updates, "signed-prehashed",
          "package bytes\n--\n" + signature_file("RUTK2moxvFzD/w" + zeros + "=", zeros + "A=="));

    // Trusted-comment seeds are given alone, as tab-separated fields: the first has a version
    // field and the second ends in a bare field without one.
    write(updates, "comment-release", "timestamp:1733000000\tfile:brivel\tversion:0.2");
    write(updates, "comment-default", "timestamp:1733000000\tfile:brivel\thashed");

    const fs::path pdf = root / "pdf";
    using namespace brivel::fixtures;
    write(pdf, "complaints", complaining_pdf(3, 4));
    write(pdf, "fan-out", fan_out_pdf(2, 2));
    write(pdf, "pages", blank_pages_pdf(2));
    // A one-page document built by hand: catalog, page tree, page, content stream and font. The "N
    // 0 R" references line up only if raw_pdf numbers its objects from 1 in list order. The
    // content shows two text runs with a run of a single space between them.
    write(pdf, "text",
          raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                   "/Resources << /Font << /F1 5 0 R >> >> >>",
                   stream_object("",
                                 "BT /F1 12 Tf 72 700 Td (Zhang Wei) Tj 0 -14 Td ( ) Tj "
                                 "T* (Go, C++) Tj ET"),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    // The result of each write is not checked, so this returns 0 even if a file could not be
    // written.
    return 0;
}
