// UTF-8 helpers for texts that must fit a byte budget: GTK hands out UTF-8,
// and a text cut in the middle of a character would no longer be valid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The largest length not above `maxBytes` at which `text` can be cut
// without splitting a character (a cut never lands on a continuation byte).
size_t Utf8CutLength(std::string_view text, size_t maxBytes);

// The text with every byte that is not part of a well-formed UTF-8
// character dropped (overlong forms, surrogates and values above U+10FFFF
// included).
std::string Utf8Valid(std::string_view text);

// The text as a widget may show it: every byte that is not part of a
// well-formed UTF-8 character becomes U+FFFD, the replacement mark. Texts
// from a PPD or the scheduler pass through here before any widget sees
// them; the accessibility bridge refuses to send invalid UTF-8.
std::string Utf8Shown(std::string_view text);
