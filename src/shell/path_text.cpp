#include "path_text.h"

#include "assets.h"
#include "utf8.h"

namespace brivel::shell {

namespace {

constexpr std::string_view kScheme = "file:";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kNotAPathText =
    "not a path: a text that begins with \"file:\" must be "
    "the file URI of one, as the application writes it";

// The ASCII characters that a URI's path holds as they are: the unreserved ones, the
// sub-delimiters, ":", "@" and "/".
bool plain_in_uri(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

void append_escape(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// Every character of `bytes` that `plain` takes as itself, and everything else byte by byte as
// an escape: the bytes that are no character too.
template <typename Plain>
std::string escaped(std::string_view bytes, Plain plain) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t start = position;
        const auto character = decode_utf8(bytes, position);
        if (character && plain(*character)) {
            out.append(bytes.substr(start, position - start));
            continue;
        }
        for (std::size_t i = start; i < position; ++i)
            append_escape(out, static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

// What a path's URI holds as it is: the ASCII characters that a URI's path may hold, and every
// character from U+00A0 on; the control characters from U+0080 to U+009F, which no one can read,
// are escaped. The bidirectional controls and separators that a name escapes stand as themselves
// here: the page keeps the paths of earlier scans in its batches, and each of those texts must
// stay the one text of its path.
bool plain_in_path_uri(char32_t character) {
    return character >= 0xA0 || (character < 0x80 && plain_in_uri(static_cast<char>(character)));
}

// What a name holds as it is: every character that shows as itself but "%", which escapes.
bool plain_in_name(char32_t character) {
    return character != '%' && shows_as_itself(character);
}

}  // namespace

std::string path_text(std::string_view path) {
    if (!path.starts_with(kScheme) && is_valid_utf8(path))
        return std::string(path);
    // An absolute path begins with its own "/", which the authority's "//" goes before; a
    // relative one does not begin with "/", so "file:" followed by a "/" always means the former.
    std::string text(kScheme);
    if (path.starts_with('/'))
        text += "//";
    text += escaped(path, plain_in_path_uri);
    return text;
}

Result<std::string> path_of_text(std::string_view text) {
    if (!text.starts_with(kScheme))
        return std::string(text);
    std::string_view rest = text.substr(kScheme.size());
    if (rest.starts_with("//"))
        rest.remove_prefix(2);
    const std::string path = percent_decode(rest);
    // No path holds U+0000, and one that did would be cut short by the system's calls. Only the
    // exact text path_text writes counts: "file:///etc/passwd" is not how /etc/passwd is listed,
    // and an escape that is malformed or in lower case, which the decoding passes over or reads,
    // is not written back so either.
    if (path.find('\0') != std::string::npos || path_text(path) != text)
        return Error{std::string(kNotAPathText)};
    return path;
}

bool shows_as_itself(char32_t character) {
    const bool control = character < 0x20 || (character >= 0x7F && character < 0xA0);
    const bool bidirectional_control = character == 0x061C || character == 0x200E ||
                                       character == 0x200F ||
                                       (character >= 0x202A && character <= 0x202E) ||
                                       (character >= 0x2066 && character <= 0x2069);
    const bool separator = character == 0x2028 || character == 0x2029;
    return !control && !bidirectional_control && !separator;
}

bool shows_as_written(std::string_view text) {
    return every_character(text, shows_as_itself);
}

std::string escaped_name(std::string_view name) {
    return escaped(name, plain_in_name);
}

}  // namespace brivel::shell
