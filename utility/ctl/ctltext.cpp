#include "ctltext.h"

#include "cmdedit.h"
#include "ppdinstall.h"
#include "utf8text.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t kContext = 3;
// Values echoed in messages are cut after this many bytes.
constexpr size_t kEchoLimit = 80;
// Past this many differences the rest of a diff is one replacement: still
// a correct patch, without a search that grows with their square.
constexpr long kMostEdits = 2000;

struct Edit {
    char kind; // ' ', '-', '+'
    size_t a;  // the line of `before` (' ' and '-') or where it stands ('+')
    size_t b;  // the line of `after` (' ' and '+') or where it stands ('-')
};

using Lines = std::vector<std::string>;

// The furthest reaching paths of Myers' difference algorithm: trace[d][k + d]
// is the furthest line of `a` reached on diagonal k with d differences.
std::vector<std::vector<long>> ForwardTrace(const Lines& a, const Lines& b, size_t lo, size_t aHi,
                                            size_t bHi, long* found)
{
    const long n = static_cast<long>(aHi - lo);
    const long m = static_cast<long>(bHi - lo);
    std::vector<std::vector<long>> trace;
    std::vector<long> previous = {0, 0, 0};
    for (long d = 0; d <= std::min(n + m, kMostEdits); ++d) {
        std::vector<long> v(static_cast<size_t>(2 * d + 1), 0);
        auto prev = [&](long k) { return previous[static_cast<size_t>(k + d - 1 + 1)]; };
        for (long k = -d; k <= d; k += 2) {
            long x = 0;
            if (d == 0)
                x = 0;
            else if (k == -d || (k != d && prev(k - 1) < prev(k + 1)))
                x = prev(k + 1);
            else
                x = prev(k - 1) + 1;
            long y = x - k;
            while (x < n && y < m &&
                   a[lo + static_cast<size_t>(x)] == b[lo + static_cast<size_t>(y)])
                ++x, ++y;
            v[static_cast<size_t>(k + d)] = x;
            if (x >= n && y >= m) {
                trace.push_back(std::move(v));
                *found = d;
                return trace;
            }
        }
        // Padded by one at each end so that prev(k +- 1) stays inside.
        previous.assign(v.size() + 2, 0);
        std::copy(v.begin(), v.end(), previous.begin() + 1);
        trace.push_back(std::move(v));
    }
    *found = -1;
    return trace;
}

// The edit script of a[lo, aHi) against b[lo, bHi), in reverse order.
void MiddleScript(const Lines& a, const Lines& b, size_t lo, size_t aHi, size_t bHi,
                  std::vector<Edit>* reversed)
{
    long d = -1;
    const std::vector<std::vector<long>> trace = ForwardTrace(a, b, lo, aHi, bHi, &d);
    const size_t bLo = lo;
    if (d < 0) {
        for (size_t j = bHi; j-- > bLo;)
            reversed->push_back({'+', aHi, j});
        for (size_t i = aHi; i-- > lo;)
            reversed->push_back({'-', i, bLo});
        return;
    }
    long x = static_cast<long>(aHi - lo);
    long y = static_cast<long>(bHi - lo);
    for (; d >= 0; --d) {
        const long k = x - y;
        long prevK = k;
        if (d > 0) {
            const std::vector<long>& v = trace[static_cast<size_t>(d - 1)];
            auto at = [&](long kk) { return v[static_cast<size_t>(kk + d - 1)]; };
            prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        }
        const long prevX =
            d > 0 ? trace[static_cast<size_t>(d - 1)][static_cast<size_t>(prevK + d - 1)] : 0;
        const long prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            --x, --y;
            reversed->push_back({' ', lo + static_cast<size_t>(x), lo + static_cast<size_t>(y)});
        }
        if (d == 0)
            break;
        if (x == prevX)
            reversed->push_back(
                {'+', lo + static_cast<size_t>(x), lo + static_cast<size_t>(y - 1)});
        else
            reversed->push_back(
                {'-', lo + static_cast<size_t>(x - 1), lo + static_cast<size_t>(y)});
        x = prevX;
        y = prevY;
    }
}

// The edit script from `a` to `b`: the common head and tail are matched
// directly, the rest by the difference search.
std::vector<Edit> EditScript(const Lines& a, const Lines& b)
{
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    std::vector<Edit> script;
    for (size_t i = 0; i < head; ++i)
        script.push_back({' ', i, i});
    std::vector<Edit> middle;
    MiddleScript(a, b, head, a.size() - tail, b.size() - tail, &middle);
    script.insert(script.end(), middle.rbegin(), middle.rend());
    for (size_t i = 0; i < tail; ++i)
        script.push_back({' ', a.size() - tail + i, b.size() - tail + i});
    return script;
}

std::string DiffLine(char kind, const std::string& line)
{
    if (!line.empty() && line.back() == '\n')
        return kind + line;
    return kind + line + "\n\\ No newline at end of file\n";
}

// One hunk over script[first, last).
std::string Hunk(const std::vector<Edit>& script, size_t first, size_t last, const Lines& a,
                 const Lines& b)
{
    size_t aCount = 0, bCount = 0;
    std::string body;
    for (size_t k = first; k < last; ++k) {
        const Edit& e = script[k];
        body += DiffLine(e.kind, e.kind == '+' ? b[e.b] : a[e.a]);
        aCount += e.kind != '+';
        bCount += e.kind != '-';
    }
    const size_t aStart = script[first].a;
    const size_t bStart = script[first].b;
    char head[96];
    std::snprintf(head, sizeof head, "@@ -%zu,%zu +%zu,%zu @@\n", aCount ? aStart + 1 : aStart,
                  aCount, bCount ? bStart + 1 : bStart, bCount);
    return head + body;
}

// The first change at or after `from`; script.size() when none.
size_t NextChange(const std::vector<Edit>& script, size_t from)
{
    while (from < script.size() && script[from].kind == ' ')
        ++from;
    return from;
}

} // namespace

std::string ShownText(std::string_view text)
{
    return NotationShown(text, FUNCTION_CHARACTER_NONE);
}

std::string EchoedText(std::string_view text)
{
    std::string shown = ShownText(text);
    if (shown.size() <= kEchoLimit)
        return shown;
    shown.resize(Utf8CutLength(shown, kEchoLimit));
    return shown + "...";
}

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : Utf8Shown(text)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string UnifiedDiff(const std::string& before, const std::string& after,
                        const std::string& fromName, const std::string& toName)
{
    if (before == after)
        return std::string();
    const Lines a = SplitTextLines(before);
    const Lines b = SplitTextLines(after);
    const std::vector<Edit> script = EditScript(a, b);
    std::string out = "--- " + fromName + "\n+++ " + toName + "\n";
    size_t change = NextChange(script, 0);
    while (change < script.size()) {
        const size_t first = change > kContext ? change - kContext : 0;
        size_t last = change + 1;
        // Take in the next change while no more than two contexts lie between.
        for (size_t next = NextChange(script, last);
             next < script.size() && next - last <= 2 * kContext; next = NextChange(script, last))
            last = next + 1;
        const size_t end = std::min(script.size(), last + kContext);
        out += Hunk(script, first, end, a, b);
        change = NextChange(script, end);
    }
    return out;
}
