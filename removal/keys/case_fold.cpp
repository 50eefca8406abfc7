#include "removal/keys/case_fold.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>

namespace tamsel {

namespace {

// Decodes the character at the start of `text`: its code point and length,
// or a negative code point for a byte that starts no valid UTF-8 sequence.
struct Decoded {
    std::int32_t codepoint;
    std::size_t length;
};

Decoded Decode(std::string_view text) {
    utf8proc_int32_t codepoint = -1;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const utf8proc_ssize_t length = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size()), &codepoint);
    if (length <= 0 || codepoint < 0) return {-1, 1};
    return {codepoint, static_cast<std::size_t>(length)};
}

void AppendFolded(std::int32_t codepoint, std::string& folded) {
    // A character folds to at most three (U+0390 to ΐ); room for more.
    std::array<utf8proc_int32_t, 8> codepoints;
    const utf8proc_ssize_t count =
        utf8proc_decompose_char(codepoint, codepoints.data(), codepoints.size(), UTF8PROC_CASEFOLD, nullptr);
    for (utf8proc_ssize_t i = 0; i < count; ++i) {
        utf8proc_uint8_t bytes[4];
        const utf8proc_ssize_t length = utf8proc_encode_char(codepoints[static_cast<std::size_t>(i)], bytes);
        folded.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
}

}  // namespace

std::size_t CharacterLength(std::string_view text) {
    if (static_cast<unsigned char>(text.front()) < 0x80) return 1;
    return Decode(text).length;
}

void AppendCaseFolded(std::string_view text, std::string& folded) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        if (byte < 0x80) {
            // ASCII, by far the most common, without a call.
            folded.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
            text.remove_prefix(1);
            continue;
        }
        const Decoded decoded = Decode(text);
        if (decoded.codepoint < 0) {
            folded.push_back(text.front());
        } else {
            AppendFolded(decoded.codepoint, folded);
        }
        text.remove_prefix(decoded.length);
    }
}

}  // namespace tamsel
