#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf_text.h"
#include "result.h"

// PDF documents are taken apart in a helper process, never in the application's own: a
// document may be built to make the reader run for ever, take all memory or crash, and none of
// that may end or freeze the application. The helper is the running executable itself, started
// again in a hidden mode: it sets the reader up once and then reads one document after another,
// each under an address-space limit, and is killed when one runs out of time. It ends with the
// application, and the application collects it as soon as it ends.
namespace brivel {

// The hidden mode's flag, the first argument of the helper's command line.
inline constexpr std::string_view kPdfHelperFlag = "--brivel-pdf-helper";

// Every executable that extracts PDF text calls this first thing in main(). When the process was
// started as the PDF helper of another (the flag, then that process's id), it serves that
// process and ends without returning; otherwise it returns at once.
void serve_as_pdf_helper_if_asked(int argc, char** argv);

// Hands the open regular file `fd` (of `size` bytes) to the helper, starting the helper first if
// there is none, and waits for the resume text or the error text ("file_read_error:...",
// "pdf_parse_error:..."). One document at a time: callers on other threads wait their turn.
Result<std::string> extract_in_helper(int fd, std::uint64_t size, const ExtractionLimits& limits);

}  // namespace brivel
