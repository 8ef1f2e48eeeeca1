#include "pdf_text.h"

#include <fcntl.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "os_error.h"
#include "utf8.h"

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

// Closes the descriptor however the read ends.
class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

Result<std::vector<char>> read_whole_file(const std::string& path) {
    if (holds_nul(path))
        return Error{std::string(kNulInPathText)};
    // Not blocking on open, so that a named pipe cannot hold the application up; only regular
    // files are read, since a pipe or a device like /dev/zero may never end.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd() < 0)
        return Error{os_error_text(errno)};
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0)
        return Error{os_error_text(errno)};
    if (S_ISDIR(status.st_mode))
        return Error{os_error_text(EISDIR)};
    if (!S_ISREG(status.st_mode))
        return Error{std::string(kNotRegularFileText)};

    std::vector<char> bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    // The size is only a hint: the file is read until the system says it has ended.
    constexpr std::size_t kChunk = 1 << 16;
    for (;;) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kChunk);
        const ssize_t count = ::read(file.fd(), bytes.data() + used, kChunk);
        if (count < 0) {
            const int error_number = errno;
            if (error_number != EINTR)
                return Error{os_error_text(error_number)};
            bytes.resize(used);
            continue;
        }
        bytes.resize(used + static_cast<std::size_t>(count));
        if (count == 0)
            return bytes;
    }
}

// Poppler reports problems through one process-wide function, and by default prints them to
// the standard error stream. We install ours once; while a document is read on this thread its
// messages are collected so that a refusal can say why.
thread_local std::vector<std::string>* t_poppler_messages = nullptr;

void collect_poppler_message(const std::string& message, void*) {
    if (t_poppler_messages)
        t_poppler_messages->push_back(message);
}

class PopplerMessages {
public:
    PopplerMessages() {
        static std::once_flag installed;
        std::call_once(installed, [] {
            poppler::set_debug_error_function(&collect_poppler_message, nullptr);
        });
        t_poppler_messages = &m_messages;
    }
    ~PopplerMessages() { t_poppler_messages = nullptr; }
    PopplerMessages(const PopplerMessages&) = delete;
    PopplerMessages& operator=(const PopplerMessages&) = delete;

    std::string joined_or(std::string_view fallback) const {
        if (m_messages.empty())
            return std::string(fallback);
        std::string text;
        const std::string* previous = nullptr;
        for (const auto& message : m_messages) {
            // Poppler tends to say the same thing twice as it retries; once is enough.
            if (previous && *previous == message)
                continue;
            if (previous)
                text += "; ";
            text += message;
            previous = &message;
        }
        return to_valid_utf8(text);
    }

private:
    std::vector<std::string> m_messages;
};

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
    std::size_t position = 0;
    while (position < line.size()) {
        const auto c = decode_utf8(line, position);
        if (!c || !is_white_space(*c))
            return false;
    }
    return true;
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
    if (m_text.size() > kResumeTextLimit) {
        std::size_t cut = kResumeTextLimit;
        // Step back over continuation bytes so the cut falls between two whole characters.
        while (cut > 0 && (static_cast<unsigned char>(m_text[cut]) & 0xC0) == 0x80)
            --cut;
        m_text.resize(cut);
    }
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
    for (int index = 0; index < page_count; ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            continue;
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

Result<std::string> extract_pdf_text(const std::string& file_path) {
    auto bytes = read_whole_file(file_path);
    if (bytes.is_error())
        return Error{"file_read_error:" + bytes.error()};
    ResumeTextBuilder text;
    bool first_page = true;
    // Pages past the point where the text is full would only be laid out to be thrown away.
    auto extracted =
        for_each_pdf_page_text(std::move(bytes).value(), [&](std::string_view page_text) {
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

}  // namespace brivel
