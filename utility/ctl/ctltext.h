// Text forms skerryctl writes: JSON strings and unified diffs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

// The lines of `text`, each with its line end.
std::vector<std::string> SplitTextLines(const std::string& text);

// A unified diff (three lines of context) from `before` to `after`; "" when
// they are equal.
std::string UnifiedDiff(const std::string& before, const std::string& after,
                        const std::string& fromName, const std::string& toName);
