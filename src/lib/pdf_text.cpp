#include "pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

#include "os_error.h"
#include "pdf_helper.h"
#include "regular_file.h"
#include "utf8.h"
#include "utf8_cut.h"

namespace brivel {

namespace {

constexpr std::string_view kNotRegularFileText = "not a regular file";

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Closes the descriptor however the extraction ends.
class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(OpenFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OpenFile& operator=(OpenFile&&) = delete;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

struct OpenDocument {
    OpenFile file;
    std::uint64_t size = 0;
};

std::string size_limit_text() {
    return fmt::format("the file is larger than {} MiB", kResumeFileLimit >> 20);
}

Result<OpenDocument> open_document(const std::string& path) {
    if (holds_nul(path))
        return Error{std::string(kNulInPathText)};
    const auto opened = shell::open_regular_file(path);
    if (opened.fd < 0)
        return Error{opened.error_number != 0 ? os_error_text(opened.error_number)
                                              : std::string(kNotRegularFileText)};
    OpenFile file(opened.fd);
    const std::uint64_t size = opened.size;
    if (size > kResumeFileLimit)
        return Error{size_limit_text()};
    return OpenDocument{std::move(file), size};
}

Result<std::vector<char>> read_document(int fd, std::uint64_t size) {
    // The size is only a hint: the file is read until the system says it has ended, and it may
    // have grown since it was opened. Room for exactly what is expected (and the byte that shows
    // the end) means a file that keeps its size is never copied to a larger buffer.
    std::vector<char> bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(size, kResumeFileLimit)) + 1);
    std::array<char, 1 << 16> chunk;
    for (;;) {
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Error{os_error_text(errno)};
        }
        if (count == 0)
            return bytes;
        if (bytes.size() + static_cast<std::size_t>(count) > kResumeFileLimit)
            return Error{size_limit_text()};
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + count);
    }
}

// Poppler reports problems through one process-wide function, and by default prints them to
// the standard error stream. We install ours once; while a document is read on this thread its
// messages are collected so that a refusal can say why. A broken document can make poppler
// complain millions of times over (once per stray token, again each time a damaged part is
// drawn), so only the first few distinct messages are kept.
constexpr std::size_t kKeptMessages = 16;
constexpr std::size_t kKeptMessageBytes = 4096;

class PopplerMessages;
thread_local PopplerMessages* t_poppler_messages = nullptr;

class PopplerMessages {
public:
    PopplerMessages() {
        static std::once_flag installed;
        std::call_once(installed, [] {
            poppler::set_debug_error_function(&PopplerMessages::collect, nullptr);
        });
        t_poppler_messages = this;
    }
    ~PopplerMessages() { t_poppler_messages = nullptr; }
    PopplerMessages(const PopplerMessages&) = delete;
    PopplerMessages& operator=(const PopplerMessages&) = delete;

    // The messages after a blank and in parentheses, or nothing when there are none.
    std::string in_parentheses() const {
        return m_messages.empty() ? std::string() : " (" + joined_or("") + ")";
    }

    std::string joined_or(std::string_view fallback) const {
        if (m_messages.empty())
            return std::string(fallback);
        std::string text;
        for (const auto& message : m_messages) {
            if (!text.empty())
                text += "; ";
            text += message;
        }
        return to_valid_utf8(text);
    }

private:
    static void collect(const std::string& message, void*) {
        if (t_poppler_messages)
            t_poppler_messages->keep(message);
    }

    void keep(std::string_view message) {
        if (m_messages.size() == kKeptMessages || m_bytes >= kKeptMessageBytes)
            return;
        if (std::find(m_messages.begin(), m_messages.end(), message) != m_messages.end())
            return;
        message = message.substr(0, kKeptMessageBytes - m_bytes);
        m_bytes += message.size();
        m_messages.emplace_back(message);
    }

    std::vector<std::string> m_messages;
    std::size_t m_bytes = 0;
};

// The smallest document with a page of text: enough for poppler to set up its process-wide
// tables (encodings, built-in fonts) once in a process that extracts many documents after it.
constexpr std::string_view kSmallTextDocument =
    "%PDF-1.4\n"
    "1 0 obj\n"
    "<< /Type /Catalog /Pages 2 0 R >>\n"
    "endobj\n"
    "2 0 obj\n"
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n"
    "endobj\n"
    "3 0 obj\n"
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>\n"
    "endobj\n"
    "4 0 obj\n"
    "<<  /Length 37 >>\n"
    "stream\n"
    "BT /F1 12 Tf 72 720 Td (Brivel) Tj ET\n"
    "endstream\n"
    "endobj\n"
    "5 0 obj\n"
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\n"
    "endobj\n"
    "xref\n"
    "0 6\n"
    "0000000000 65535 f \n"
    "0000000009 00000 n \n"
    "0000000058 00000 n \n"
    "0000000115 00000 n \n"
    "0000000241 00000 n \n"
    "0000000329 00000 n \n"
    "trailer\n"
    "<< /Size 6 /Root 1 0 R >>\n"
    "startxref\n"
    "399\n"
    "%%EOF\n";

}  // namespace

std::optional<std::string_view> TextLines::next() {
    if (m_done)
        return std::nullopt;
    const auto end = m_rest.find('\n');
    if (end == std::string_view::npos) {
        m_done = true;
        if (m_rest.empty())
            return std::nullopt;
        return m_rest;
    }
    std::string_view line = m_rest.substr(0, end);
    m_rest.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool is_blank_line(std::string_view line) {
    return every_character(line, is_white_space);
}

std::optional<std::string_view> next_non_blank_line(TextLines& lines) {
    while (auto line = lines.next()) {
        if (!is_blank_line(*line))
            return line;
    }
    return std::nullopt;
}

void ResumeTextBuilder::keep_lines(std::string_view whole_lines) {
    TextLines lines(whole_lines);
    while (!full()) {
        const auto line = next_non_blank_line(lines);
        if (!line)
            break;
        if (!m_text.empty())
            m_text += '\n';
        m_text += *line;
    }
}

void ResumeTextBuilder::append(std::string_view extracted) {
    if (full())
        return;
    const auto last_line_feed = extracted.rfind('\n');
    if (last_line_feed == std::string_view::npos) {
        m_unfinished_line += extracted;
        return;
    }
    // Everything up to the last line feed is whole lines; the rest waits for the next piece.
    const std::string_view whole = extracted.substr(0, last_line_feed + 1);
    if (m_unfinished_line.empty()) {
        keep_lines(whole);
    } else {
        m_unfinished_line += whole;
        keep_lines(m_unfinished_line);
    }
    m_unfinished_line.assign(extracted.substr(last_line_feed + 1));
}

std::string ResumeTextBuilder::finish() && {
    keep_lines(m_unfinished_line);
    m_text.resize(shell::whole_character_cut(m_text, kResumeTextLimit));
    return std::move(m_text);
}

std::string resume_text_from_extracted(std::string_view extracted) {
    ResumeTextBuilder builder;
    builder.append(extracted);
    return std::move(builder).finish();
}

Result<void> for_each_pdf_page_text(std::vector<char> document_bytes,
                                    const std::function<bool(std::string_view)>& take_page) {
    PopplerMessages messages;
    std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&document_bytes));
    if (!document)
        return Error{messages.joined_or("not a PDF document")};
    // A locked document must not get further: poppler fails hard on the pages of one.
    if (document->is_locked())
        return Error{"the document is encrypted and needs a password"};

    const int page_count = document->pages();
    int pages_found = 0;
    for (int index = 0; index < page_count; ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            continue;
        ++pages_found;
        // Reading order, as a person reads the page: the text is for a reader, not a layout.
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        // Guarded anyway: a stray surrogate in a font's Unicode map must not reach JSON.
        const std::string valid = to_valid_utf8(std::string_view(utf8.data(), utf8.size()));
        std::string_view page_text = valid;
        // Poppler ends each page with a form feed; pages are told apart by line feeds here.
        if (page_text.ends_with('\f'))
            page_text.remove_suffix(1);
        if (!take_page(page_text))
            break;
    }
    // A document is its pages. One whose catalog names no page tree, or a tree that leads to no
    // page, is damaged, not empty: answered as a document without text, its resume would be
    // scored as one that says nothing.
    if (pages_found == 0)
        return Error{
            fmt::format("no page can be found in the document: its page tree is missing, "
                        "broken or empty{}",
                        messages.in_parentheses())};
    return {};
}

Result<std::string> pdf_document_text(std::vector<char> document_bytes) {
    std::string text;
    bool first = true;
    auto done = for_each_pdf_page_text(std::move(document_bytes), [&](std::string_view page) {
        if (!first)
            text += '\n';
        first = false;
        text += page;
        return true;
    });
    if (done.is_error())
        return std::move(done).release_error();
    return text;
}

Result<std::string> resume_text_of_open_file(int fd, std::uint64_t size) {
    auto bytes = read_document(fd, size);
    if (bytes.is_error())
        return Error{"file_read_error:" + bytes.error()};
    return resume_text_of_document(std::move(bytes).value());
}

Result<std::string> resume_text_of_document(std::vector<char> document_bytes) {
    ResumeTextBuilder text;
    bool first_page = true;
    // Pages past the point where the text is full would only be laid out to be thrown away.
    auto extracted =
        for_each_pdf_page_text(std::move(document_bytes), [&](std::string_view page_text) {
            if (!first_page)
                text.append("\n");
            first_page = false;
            text.append(page_text);
            return !text.full();
        });
    if (extracted.is_error())
        return Error{"pdf_parse_error:" + extracted.error()};
    return std::move(text).finish();
}

void warm_up_pdf_reader() {
    // Poppler keeps its process-wide tables only while some document is open, so this one stays
    // open for good; the documents read after it find the tables set up.
    static std::unique_ptr<poppler::document> kept_open = [] {
        std::vector<char> bytes(kSmallTextDocument.begin(), kSmallTextDocument.end());
        PopplerMessages messages;
        std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&bytes));
        if (document && document->pages() > 0) {
            std::unique_ptr<poppler::page> page(document->create_page(0));
            if (page)
                (void)page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout);
        }
        return document;
    }();
}

Result<std::string> extract_pdf_text(const std::string& file_path, const ExtractionLimits& limits) {
    auto document = open_document(file_path);
    if (document.is_error())
        return Error{"file_read_error:" + document.error()};
    return extract_in_helper(document.value().file.fd(), document.value().size, limits);
}

}  // namespace brivel
