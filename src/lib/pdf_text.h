#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Makes the text that is sent for scoring out of extracted text handed over in pieces: the
// non-blank lines joined by line feeds, cut to at most kResumeTextLimit bytes on a character
// boundary. A line may be split across pieces.
class ResumeTextBuilder {
public:
    void append(std::string_view extracted);
    // True once more than the limit is kept: nothing further can change the result.
    bool full() const { return m_text.size() > kResumeTextLimit; }
    std::string finish() &&;

private:
    void keep_lines(std::string_view whole_lines);

    std::string m_text;
    std::string m_unfinished_line;
};

std::string resume_text_from_extracted(std::string_view extracted);

// The largest file that is read as a resume, in bytes. A file that large is no resume; it is
// refused before anything of it is read.
inline constexpr std::uint64_t kResumeFileLimit = std::uint64_t{256} << 20;

// What one extraction may take. The document is read in a helper process (pdf_helper.h) that is
// ended when it goes past either bound.
struct ExtractionLimits {
    // Wall-clock time, from the moment the helper gets the document.
    std::chrono::milliseconds time{std::chrono::seconds(30)};
    // Memory the helper may map beyond what it holds when it starts on the document.
    std::size_t memory_bytes = std::size_t{1} << 30;
};

// The PDF text extractor over a document held in memory: hands the text of each page, in
// order and with lines separated by line feeds, to `take_page` until it answers false. Fails
// with the extractor's own error text, and when not one page can be found (a page tree that is
// missing, broken or empty): a document of pages without text is no failure. The bytes are
// taken over.
Result<void> for_each_pdf_page_text(std::vector<char> document_bytes,
                                    const std::function<bool(std::string_view)>& take_page);

// The text of every page, the pages separated by line feeds.
Result<std::string> pdf_document_text(std::vector<char> document_bytes);

// Reads the file, extracts its text and makes the resume text of it. Fails with
// "file_read_error:..." or "pdf_parse_error:...". The file is opened here; it is read and its
// document taken apart in the helper process, within `limits`.
Result<std::string> extract_pdf_text(const std::string& file_path,
                                     const ExtractionLimits& limits = {});

// The helper's half of extract_pdf_text: reads the open regular file `fd` (of `size` bytes when
// it was opened) and makes the resume text of its document.
Result<std::string> resume_text_of_open_file(int fd, std::uint64_t size);

// The resume text of a document held in memory, or "pdf_parse_error:...".
Result<std::string> resume_text_of_document(std::vector<char> document_bytes);

// Makes the extractor's first document cheap: the reader's process-wide tables are set up by
// reading a small document of our own.
void warm_up_pdf_reader();

}  // namespace brivel
