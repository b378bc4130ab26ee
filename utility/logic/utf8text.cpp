/*
 * Checks UTF-8 byte by byte. CharacterLength takes the length of a character from its lead byte
 * and the range its second byte must fall in. Utf8With walks a text with it, copying each
 * well-formed character and putting the given stray text in place of each byte that starts none.
 * Utf8Valid passes an empty stray, so such bytes vanish; Utf8Shown passes the three bytes of
 * U+FFFD. Utf8CutLength only steps back over continuation bytes and checks nothing else.
 */
#include "utf8text.h"

namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed character at `pos`, 0 when there is none.
size_t CharacterLength(std::string_view text, size_t pos)
{
    // Expects pos < text.size(); bytes past the lead are read only after the check against `left`.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    const size_t left = text.size() - pos;
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length check is evaluated first, so byte(1) and later stay inside the text. E0 80 80
    // fails here because 0x80 < 0xA0; E2 82 AC passes with length 3.
    if (left < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(byte(i)))
            return 0;
    }
    return length;
}

} // namespace

size_t Utf8CutLength(std::string_view text, size_t maxBytes)
{
    if (maxBytes >= text.size())
        return text.size();
    size_t cut = maxBytes;
    // cut < text.size() here, so text[cut] is in range. For "aé" (61 C3 A9) with maxBytes 2,
    // text[2] is A9, a continuation byte, so cut steps back to 1.
    while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut])))
        --cut;
    return cut;
}

namespace {

// The well-formed characters of `text`, with `stray` in place of each byte
// that belongs to none.
std::string Utf8With(std::string_view text, std::string_view stray)
{
    std::string valid;
    valid.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t length = CharacterLength(text, pos);
        if (length == 0) {
            valid.append(stray);
            ++pos;
            continue;
        }
        valid.append(text.substr(pos, length));
        pos += length;
    }
    return valid;
}

} // namespace

std::string Utf8Valid(std::string_view text)
{
    return Utf8With(text, std::string_view());
}

std::string Utf8Shown(std::string_view text)
{
    return Utf8With(text, "\xEF\xBF\xBD");
}
