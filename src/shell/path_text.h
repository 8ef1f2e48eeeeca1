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
namespace brivel::shell {

// The text by which the page knows the path. A path that is UTF-8 is its own text, unchanged,
// unless it begins with "file:" (a relative path, as no absolute one does). Any other is written
// as a file URI: "file://" and the absolute path, or "file:" and the relative one, in which
// every character of the path stands as itself but for "%", the bytes that are not part of a
// UTF-8 character, the control characters and the other ASCII characters that a URI must not
// hold, each of whose bytes is written as "%" and two upper-case hexadecimal digits. So every text begins with "/" (an absolute path),
// with "file:" (a URI) or with anything else (a relative path): one look tells which.
std::string path_text(std::string_view path);

// The path that a text of path_text stands for: a text that does not begin with "file:" is the
// path itself; one that does must be exactly what path_text writes for some path, and stands for
// that path. Any other text that begins with "file:" names no path and is refused with a short
// text, so that two texts never lead to one file and no text leads to a file the application
// did not list.
Result<std::string> path_of_text(std::string_view text);

// A name as it can be read where its bytes are not UTF-8: the characters that are stand as
// themselves, each byte that is not part of one, and of a control character, as "%" and two
// upper-case hexadecimal digits, and "%" itself as "%25", so that two names never read alike.
std::string escaped_name(std::string_view name);

}  // namespace brivel::shell
