// Splits a CLX job as the printer would read it: text commands ending in
// CR LF, and BITMAP commands whose binary body is sized by their header.
// Raw user-command bytes are not CLX and must be cut off by the caller.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace clx_test {

struct ClxCommand {
    std::string text;   // the command line without CR LF ("BITMAP 0,0,102,1218,1," for bitmaps)
    std::string bitmap; // the bitmap bytes of a BITMAP command
    int rowBytes = 0;
    int rows = 0;
};

// Returns false (and the commands parsed so far) when the stream ends inside
// a command: the printer would be left waiting for the rest of it.
inline bool ParseClx(const std::string& stream, std::vector<ClxCommand>* out,
                     size_t* consumed = nullptr)
{
    size_t pos = 0;
    out->clear();
    while (pos < stream.size()) {
        ClxCommand command;
        if (stream.compare(pos, 7, "BITMAP ") == 0) {
            int x = 0, y = 0, mode = 0, used = 0;
            if (std::sscanf(stream.c_str() + pos, "BITMAP %d,%d,%d,%d,%d,%n", &x, &y,
                            &command.rowBytes, &command.rows, &mode, &used) != 5 ||
                used == 0)
                break;
            command.text = stream.substr(pos, used);
            size_t body = static_cast<size_t>(command.rowBytes) * command.rows;
            if (pos + used + body + 2 > stream.size() ||
                stream.compare(pos + used + body, 2, "\r\n") != 0)
                break;
            command.bitmap = stream.substr(pos + used, body);
            pos += used + body + 2;
        } else {
            size_t end = stream.find("\r\n", pos);
            if (end == std::string::npos)
                break;
            command.text = stream.substr(pos, end - pos);
            pos = end + 2;
        }
        out->push_back(std::move(command));
    }
    if (consumed)
        *consumed = pos;
    return pos == stream.size();
}

inline std::vector<std::string> CommandTexts(const std::vector<ClxCommand>& commands)
{
    std::vector<std::string> texts;
    for (const ClxCommand& c : commands)
        texts.push_back(c.text);
    return texts;
}

} // namespace clx_test
