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

Result<std::vector<char>> read_whole_file(const std::string& path) {
    if (holds_nul(path))
        return Error{std::string(kNulInPathText)};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error{os_error_text(errno)};
    std::vector<char> bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    // The size is only a hint: the file is read until the system says it has ended.
    constexpr std::size_t kChunk = 1 << 16;
    for (;;) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kChunk);
        const ssize_t count = ::read(fd, bytes.data() + used, kChunk);
        if (count < 0 && errno == EINTR) {
            bytes.resize(used);
            continue;
        }
        if (count < 0) {
            const int error_number = errno;
            ::close(fd);
            return Error{os_error_text(error_number)};
        }
        bytes.resize(used + static_cast<std::size_t>(count));
        if (count == 0)
            break;
    }
    ::close(fd);
    return bytes;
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

std::string resume_text_from_extracted(std::string_view extracted) {
    std::string text;
    TextLines lines(extracted);
    while (auto line = next_non_blank_line(lines)) {
        if (!text.empty())
            text += '\n';
        text += *line;
        if (text.size() > kResumeTextLimit)
            break;
    }
    if (text.size() > kResumeTextLimit) {
        std::size_t cut = kResumeTextLimit;
        // Step back over continuation bytes so the cut falls between two whole characters.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text;
}

Result<std::string> pdf_document_text(std::vector<char> document_bytes) {
    PopplerMessages messages;
    std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&document_bytes));
    if (!document)
        return Error{messages.joined_or("not a PDF document")};
    // A locked document must not get further: poppler fails hard on the pages of one.
    if (document->is_locked())
        return Error{"the document is encrypted and needs a password"};

    std::string text;
    const int page_count = document->pages();
    for (int index = 0; index < page_count; ++index) {
        if (index > 0)
            text += '\n';
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            continue;
        // Reading order, as a person reads the page: the text is for a reader, not a layout.
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        std::string_view page_text(utf8.data(), utf8.size());
        // Poppler ends each page with a form feed; pages are told apart by line feeds here.
        if (page_text.ends_with('\f'))
            page_text.remove_suffix(1);
        text += page_text;
    }
    return text;
}

Result<std::string> extract_pdf_text(const std::string& file_path) {
    auto bytes = read_whole_file(file_path);
    if (bytes.is_error())
        return Error{"file_read_error:" + bytes.error()};
    auto extracted = pdf_document_text(std::move(bytes).value());
    if (extracted.is_error())
        return Error{"pdf_parse_error:" + extracted.error()};
    return resume_text_from_extracted(extracted.value());
}

}  // namespace brivel
