#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace brivel {

// The most text of one resume that is sent for scoring, in UTF-8 bytes.
inline constexpr std::size_t kResumeTextLimit = 50'000;

// The lines of a text: each ends at a line feed, which is not part of it, and a carriage return
// just before that line feed goes too. What follows the last line feed is a last line unless it
// is empty; a carriage return at its very end stays.
class TextLines {
public:
    explicit TextLines(std::string_view text) : m_rest(text) {}

    std::optional<std::string_view> next();

private:
    std::string_view m_rest;
    bool m_done = false;
};

// True when every character of `line` has the Unicode White_Space property (so also when it is
// empty).
bool is_blank_line(std::string_view line);

// The next line that holds something other than white space, unchanged, or nothing once the
// lines are used up.
std::optional<std::string_view> next_non_blank_line(TextLines& lines);

// What is sent for scoring of the extracted text: its non-blank lines joined by line feeds, cut
// to at most kResumeTextLimit bytes on a character boundary.
std::string resume_text_from_extracted(std::string_view extracted);

// The text of a PDF document held in memory, page after page, lines separated by line feeds.
// Fails with the extractor's own error text. The bytes are taken over.
Result<std::string> pdf_document_text(std::vector<char> document_bytes);

// Reads the file, extracts its text and makes the resume text of it. Fails with
// "file_read_error:..." or "pdf_parse_error:...".
Result<std::string> extract_pdf_text(const std::string& file_path);

}  // namespace brivel
