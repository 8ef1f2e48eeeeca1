// PDF documents, read in this process the way the helper reads them: the reader, then the
// resume text made of its pages.
#include "fuzz_support.h"
#include "pdf_text.h"
#include "utf8.h"

using namespace brivel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = resume_text_of_document(std::vector<char>(data, data + size));
    if (text.is_error()) {
        fuzz::expect(text.error().starts_with("pdf_parse_error:"));
        fuzz::expect(text.error().size() < 8192);
        return 0;
    }
    // At most the limit, whole characters only, no blank line (but the last one, which the cut
    // may have left with only its leading white space).
    const std::string& resume = text.value();
    fuzz::expect(resume.size() <= kResumeTextLimit);
    fuzz::expect(to_valid_utf8(resume) == resume);
    const bool cut = resume.size() + 4 > kResumeTextLimit;
    TextLines lines(resume);
    for (auto line = lines.next(); line;) {
        auto next = lines.next();
        fuzz::expect(!is_blank_line(*line) || (cut && !next));
        line = next;
    }
    return 0;
}
