#include "ctltext.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t kContext = 3;

struct Edit {
    char kind; // ' ', '-', '+'
    size_t line;
};

// The edit script of a longest common subsequence of the two line lists.
std::vector<Edit> EditScript(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    const size_t n = a.size();
    const size_t m = b.size();
    std::vector<std::vector<unsigned>> common(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
    }
    std::vector<Edit> script;
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            script.push_back({' ', i++});
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] > common[i + 1][j])) {
            script.push_back({'+', j++});
        } else {
            script.push_back({'-', i++});
        }
    }
    return script;
}

std::string WithLineEnd(const std::string& line)
{
    return !line.empty() && line.back() == '\n' ? line : line + "\n";
}

// One hunk over script[first, last).
std::string Hunk(const std::vector<Edit>& script, size_t first, size_t last,
                 const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    size_t aStart = 0, aCount = 0, bStart = 0, bCount = 0;
    std::string body;
    bool aSeen = false, bSeen = false;
    size_t aPos = 0, bPos = 0;
    for (size_t k = 0; k < first; ++k) {
        aPos += script[k].kind != '+';
        bPos += script[k].kind != '-';
    }
    aStart = aPos;
    bStart = bPos;
    for (size_t k = first; k < last; ++k) {
        const Edit& e = script[k];
        const std::string& line = e.kind == '+' ? b[e.line] : a[e.line];
        body += e.kind + WithLineEnd(line);
        aCount += e.kind != '+';
        bCount += e.kind != '-';
        aSeen = aSeen || e.kind != '+';
        bSeen = bSeen || e.kind != '-';
    }
    char head[96];
    std::snprintf(head, sizeof head, "@@ -%zu,%zu +%zu,%zu @@\n", aCount ? aStart + 1 : aStart,
                  aCount, bCount ? bStart + 1 : bStart, bCount);
    return head + body;
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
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

std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string UnifiedDiff(const std::string& before, const std::string& after,
                        const std::string& fromName, const std::string& toName)
{
    if (before == after)
        return std::string();
    const std::vector<std::string> a = SplitTextLines(before);
    const std::vector<std::string> b = SplitTextLines(after);
    const std::vector<Edit> script = EditScript(a, b);
    std::string out = "--- " + fromName + "\n+++ " + toName + "\n";
    size_t k = 0;
    while (k < script.size()) {
        while (k < script.size() && script[k].kind == ' ')
            ++k;
        if (k == script.size())
            break;
        const size_t first = k > kContext ? k - kContext : 0;
        size_t last = k;
        // Extend while the next change is within two contexts.
        for (size_t same = 0; last < script.size(); ++last) {
            same = script[last].kind == ' ' ? same + 1 : 0;
            if (same > 2 * kContext)
                break;
        }
        size_t end = last;
        while (end > k && script[end - 1].kind == ' ' && end - k > 0) {
            size_t trailing = 0;
            for (size_t t = end; t > k && script[t - 1].kind == ' '; --t)
                ++trailing;
            if (trailing <= kContext)
                break;
            --end;
        }
        out += Hunk(script, first, end, a, b);
        k = end;
    }
    return out;
}
