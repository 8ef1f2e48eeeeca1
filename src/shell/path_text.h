#pragma once

#include <string>
#include <string_view>

#include "result.h"

// Paths as the page holds them. A path is bytes, and the page holds text: a path whose bytes are
// not UTF-8 (a name unzipped from an archive made on Windows keeps its GBK bytes) cannot reach
// the page as it is, and the bridge turns every half character the page sends into U+FFFD, so
// no character can stand for a byte on the way back either. Such a path goes to the page as its
// file URI, plain printable text, and comes back through path_of_text before anything looks at
// it.
//
// A path has one text, and a text stands for at most one path. A file, though, has as many paths
// as the system has ways to reach it: "/home/ana//cv.pdf" and "/home/ana/x/../cv.pdf" name the
// file of "/home/ana/cv.pdf", and "file:////home/ana/%FF.pdf", the text of the path
// "//home/ana/\xFF.pdf", names the file of "file:///home/ana/%FF.pdf". So a text does not say
// which file it reaches: what the page may reach is judged on the path with its links and its
// "." and ".." resolved (check_service_call), never on the text.
namespace brivel::shell {

// The text by which the page knows the path. A path that is UTF-8 is its own text, unchanged,
// unless it begins with "file:" (a relative path, as no absolute one does). Any other is written
// as a file URI: "file://" and the absolute path, or "file:" and the relative one, in which
// every character of the path stands as itself but for "%", the bytes that are not part of a
// UTF-8 character, the control characters and the other ASCII characters that a URI must not
// hold, each of whose bytes is written as "%" and two upper-case hexadecimal digits. So every
// text begins with "/" (an absolute path), with "file:" (a URI) or with anything else (a
// relative path): one look tells which.
std::string path_text(std::string_view path);

// The path that a text of path_text stands for: a text that does not begin with "file:" is the
// path itself; one that does must be exactly what path_text writes for some path, and stands for
// that path. Any other text that begins with "file:" names no path and is refused with a short
// text, so that no two texts stand for one path: "file:///etc/passwd" is not how /etc/passwd is
// written, and an escape in lower case or of a character that stands as itself is not how
// anything is.
Result<std::string> path_of_text(std::string_view text);

// Whether a character of a name that is shown stands for itself there. A control character (C0,
// DEL and C1) shows nothing or moves the text. A bidirectional control (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) shows nothing and reorders the text around it: after
// U+202E, "fdp.exe" shows as "exe.pdf". A line or a paragraph separator (U+2028, U+2029) breaks
// the name in two. Every other character shows as itself, the private-use ones included: GBK
// puts the characters that a company defines for rare family names there.
bool shows_as_itself(char32_t character);

// Whether `text` is UTF-8 of which every character shows as itself.
bool shows_as_written(std::string_view text);

// A name as it can be read where its bytes are not UTF-8: the characters that show as themselves
// stand as themselves, but for "%", which is written "%25"; each byte of any other character,
// and each byte that is not part of one, is written as "%" and two upper-case hexadecimal digits.
// So two names never read alike.
std::string escaped_name(std::string_view name);

}  // namespace brivel::shell
