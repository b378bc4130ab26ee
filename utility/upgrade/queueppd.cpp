/*
 * Merges a queue's PPD text into a newly shipped one, line by line. ReadQueueParts sorts the
 * queue's lines into stock lines per keyword (each with its choice), default lines by option, and
 * attribute lines. MergeStocks walks the shipped lines, swapping in the queue's version of a
 * shared stock and adding the queue's other stocks after each keyword's run. MergeDefaults then
 * sets each default line to the queue's choice where the merged lines still offer it, and
 * MergeQueuePpd appends the attribute lines last. PpdLineValue and FindShippedPpd pick a queue's
 * shipped text, by *PCFileName first and then *NickName.
 */
#include "queueppd.h"

#include "ppdinstall.h"
#include "stockedit.h"

#include <cstring>
#include <map>
#include <utility>

namespace {

constexpr const char kAttrPrefix[] = "*CorvanAttrData";
constexpr const char kDefaultPrefix[] = "*Default";

bool StartsWith(const std::string& line, const std::string& prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

// Each line with its line end; a last line without one gets it.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines = SplitTextLines(text);
    // The added line end keeps MergeQueuePpd's concatenation from gluing this line to the next
    // one, such as an attribute line appended after it.
    if (!lines.empty() && lines.back().back() != '\n')
        lines.back() += '\n';
    return lines;
}

// The stock keyword a line belongs to (an index into g_stockKeywords), -1
// for none. Only a main keyword line counts: "*PageSize 4x6/...".
int StockKeywordOf(const std::string& line)
{
    for (int k = 0; k < STOCK_KEYWORD_COUNT; ++k) {
        // The trailing space makes the match exact: "*PageSizeX ..." is not a PageSize line, and
        // "*DefaultPageSize: ..." never starts with "*PageSize".
        if (StartsWith(line, std::string("*") + g_stockKeywords[k] + " "))
            return k;
    }
    return -1;
}

// The choice keyword of a main keyword line: the word after the keyword, up
// to its translation or value.
std::string ChoiceOf(const std::string& line)
{
    // For "*PageSize 4x6/4 x 6: ...", the space is at 9 and '/' at 13, giving substr(10, 3) =
    // "4x6"; a line with neither '/' nor ':' after the space gives "".
    const size_t start = line.find(' ');
    const size_t end = line.find_first_of("/:", start);
    if (start == std::string::npos || end == std::string::npos)
        return std::string();
    return line.substr(start + 1, end - start - 1);
}

// "*DefaultX: c" as {X, c}; {"", ""} for another line.
std::pair<std::string, std::string> DefaultOf(const std::string& line)
{
    if (!StartsWith(line, kDefaultPrefix))
        return {};
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return {};
    // For "*DefaultPageSize: 4x6\r\n", option is "PageSize" and the value is "4x6", with spaces,
    // tabs and the line end trimmed.
    const std::string option =
        line.substr(std::strlen(kDefaultPrefix), colon - std::strlen(kDefaultPrefix));
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    const size_t end = line.find_last_not_of(" \t\r\n");
    if (option.empty() || start == std::string::npos || end < start)
        return {};
    return {option, line.substr(start, end - start + 1)};
}

// The queue's stock lines: for each keyword, its choices in file order.
using StockLines = std::vector<std::pair<std::string, std::string>>;

struct QueueParts {
    StockLines stocks[STOCK_KEYWORD_COUNT];
    std::map<std::string, std::string> defaults; // option -> choice
    std::vector<std::string> attributes;
};

QueueParts ReadQueueParts(const std::string& queue)
{
    QueueParts parts;
    for (const std::string& line : SplitLines(queue)) {
        const int k = StockKeywordOf(line);
        if (k >= 0)
            parts.stocks[k].emplace_back(ChoiceOf(line), line);
        else if (StartsWith(line, kAttrPrefix))
            parts.attributes.push_back(line);
        else if (!DefaultOf(line).first.empty())
            parts.defaults.insert(DefaultOf(line));
    }
    return parts;
}

// Writes the shipped stock lines and the queue's, each queue stock once.
void MergeStocks(const std::vector<std::string>& shipped, QueueParts& parts, QueuePpdMerge* merge,
                 std::vector<std::string>* out)
{
    // Per keyword, the queue choices already written out, so that no queue stock is written twice,
    // whether it replaced a shipped line or was added at a run's end.
    std::map<std::string, bool> used[STOCK_KEYWORD_COUNT];
    for (size_t i = 0; i < shipped.size(); ++i) {
        const std::string& line = shipped[i];
        if (StartsWith(line, kAttrPrefix))
            continue;
        const int k = StockKeywordOf(line);
        if (k < 0) {
            out->push_back(line);
            continue;
        }
        const std::string choice = ChoiceOf(line);
        std::string chosen = line;
        // Only the first queue line with this choice is taken; a later queue line with the same
        // choice is already marked and is left out. Both counters count keyword index 0 only.
        for (const auto& stock : parts.stocks[k]) {
            if (stock.first == choice && !used[k][choice]) {
                chosen = stock.second;
                used[k][choice] = true;
                merge->keptStocks += k == 0 && stock.second != line;
            }
        }
        out->push_back(chosen);
        // The queue's remaining stocks of keyword k go after the last line of a consecutive run of
        // k lines in the shipped text.
        const bool runEnds = i + 1 == shipped.size() || StockKeywordOf(shipped[i + 1]) != k;
        if (!runEnds)
            continue;
        for (const auto& stock : parts.stocks[k]) {
            if (!used[k][stock.first]) {
                out->push_back(stock.second);
                used[k][stock.first] = true;
                merge->ownStocks += k == 0;
            }
        }
    }
}

// Whether the lines offer choice `choice` of option `option`.
bool Offers(const std::vector<std::string>& lines, const std::string& option,
            const std::string& choice)
{
    const std::string prefix = "*" + option + " ";
    for (const std::string& line : lines) {
        if (StartsWith(line, prefix) && IsPageName(line.c_str() + prefix.size(), choice.c_str()))
            return true;
    }
    return false;
}

void MergeDefaults(const QueueParts& parts, QueuePpdMerge* merge, std::vector<std::string>* lines)
{
    for (std::string& line : *lines) {
        const auto shipped = DefaultOf(line);
        const auto queue = parts.defaults.find(shipped.first);
        if (shipped.first.empty() || queue == parts.defaults.end() ||
            queue->second == shipped.second)
            continue;
        // This checks the merged lines, so a choice offered only by a stock the queue brought
        // along still counts.
        if (Offers(*lines, queue->first, queue->second)) {
            line = std::string(kDefaultPrefix) + queue->first + ": " + queue->second + "\n";
            ++merge->defaults;
        } else {
            // Kept without a line end, in the form in which it is reported.
            merge->dropped.push_back(std::string(kDefaultPrefix) + queue->first + ": " +
                                     queue->second);
        }
    }
}

} // namespace

QueuePpdMerge MergeQueuePpd(const std::string& queue, const std::string& shipped)
{
    QueuePpdMerge merge;
    QueueParts parts = ReadQueueParts(queue);
    std::vector<std::string> lines;
    MergeStocks(SplitLines(shipped), parts, &merge, &lines);
    // Must follow MergeStocks: Offers looks at the merged lines, including the queue's own stocks.
    MergeDefaults(parts, &merge, &lines);
    for (const std::string& line : lines)
        merge.text += line;
    for (const std::string& line : parts.attributes)
        merge.text += line;
    merge.attributeLines = static_cast<int>(parts.attributes.size());
    return merge;
}

std::string PpdLineValue(const std::string& text, const std::string& keyword)
{
    const std::string prefix = "*" + keyword + ":";
    for (const std::string& line : SplitLines(text)) {
        if (!StartsWith(line, prefix))
            continue;
        // Quotes are trimmed with the blanks, so `*NickName: "M 1"` gives M 1, and a line with
        // nothing after the colon gives "".
        const size_t start = line.find_first_not_of(" \t\"", prefix.size());
        const size_t end = line.find_last_not_of(" \t\"\r\n");
        return start == std::string::npos || end < start ? std::string()
                                                         : line.substr(start, end - start + 1);
    }
    return std::string();
}

int FindShippedPpd(const std::string& queue, const std::vector<std::string>& shipped)
{
    // Every shipped text is tried by *PCFileName before any by *NickName; a keyword the queue
    // lacks (an empty value) is skipped, so "" never matches.
    for (const char* keyword : {"PCFileName", "NickName"}) {
        const std::string wanted = PpdLineValue(queue, keyword);
        for (size_t i = 0; !wanted.empty() && i < shipped.size(); ++i) {
            if (PpdLineValue(shipped[i], keyword) == wanted)
                return static_cast<int>(i);
        }
    }
    return -1;
}
