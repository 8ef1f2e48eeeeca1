/*
 * Decodes UTF-8 one character at a time, with a second-byte range per lead byte that refuses
 * overlong forms, surrogates and values past U+10FFFF. Validation and repair both walk the text
 * through this decoder and differ only in what they do with a failed step.
 */
#include "utf8.h"

namespace brivel {

namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

}  // namespace

// The caller must keep `position` below `text.size()`, since the lead byte is read unchecked.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    ++position;
    if (lead < 0x80)
        return lead;

    // The allowed range of the second byte depends on the lead byte: this rules out overlong
    // forms, surrogates and values past U+10FFFF.
    int continuation_count = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t value = 0;
    if (in_range(lead, 0xC2, 0xDF)) {
        continuation_count = 1;
        value = lead & 0x1Fu;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        continuation_count = 2;
        value = lead & 0x0Fu;
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (in_range(lead, 0xF0, 0xF4)) {
        continuation_count = 3;
        value = lead & 0x07u;
        if (lead == 0xF0)
            second_low = 0x90;
        // F4 followed by 90 or more would pass U+10FFFF.
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        // Bytes 80–C1 and F5–FF never lead; only the lead byte is consumed.
        return std::nullopt;
    }

    for (int i = 0; i < continuation_count; ++i) {
        if (position >= text.size())
            return std::nullopt;
        const auto byte = static_cast<unsigned char>(text[position]);
        const bool valid =
            i == 0 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
        // `position` stays on the faulty byte, so it begins the next decode.
        if (!valid)
            return std::nullopt;
        // For E2 82 AC: 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (byte & 0x3Fu);
        ++position;
    }
    return value;
}

bool is_valid_utf8(std::string_view text) {
    return every_character(text, [](char32_t) { return true; });
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t start = position;
        if (decode_utf8(text, position))
            out.append(text.substr(start, position - start));
        else
            out.append("\xEF\xBF\xBD");
    }
    return out;
}

}  // namespace brivel
