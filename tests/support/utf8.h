// UTF-8 made from code points, for tests and fuzzers that hand the text calls known characters.
#pragma once

#include <string>  // Required for: std::string, std::u32string

namespace qvtest {

// Appends code point c in UTF-8: one to four bytes, nothing for a value past U+10FFFF. Surrogates
// are encoded as any other value, so a test can make that malformed text on purpose.
inline void AppendUtf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `text` in UTF-8.
inline std::string Utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace qvtest
