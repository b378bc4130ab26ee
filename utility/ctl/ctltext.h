// Text forms skerryctl writes: texts shown on a terminal, JSON strings and
// unified diffs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A text taken from a PPD or the scheduler as skerryctl shows it: control
// bytes in the editor's notation ("<LF>", "<ESC>"), never raw.
std::string ShownText(std::string_view text);

// A value echoed in a message: ShownText, cut to a readable length.
std::string EchoedText(std::string_view text);

// `text` as a JSON string, quotes included, always valid UTF-8.
std::string JsonString(std::string_view text);

// A unified diff (three lines of context) from `before` to `after`; "" when
// they are equal. A last line without a line end carries patch's marker.
// Time and memory grow with the length of the texts times the number of
// changed lines, not with the square of the length.
std::string UnifiedDiff(const std::string& before, const std::string& after,
                        const std::string& fromName, const std::string& toName);
