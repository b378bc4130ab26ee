// Prints a sample label job through the label filter under a private CUPS
// scheduler (nothing of the machine's own CUPS is touched) and shows what
// the printer would receive: every CLX command, and each label's bitmap as
// a small text picture.
//
//   clx_sample_job FILTER PPD DOCUMENT [lp options...]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cupsd_harness.h"

namespace {

// Shows a 1-bit label bitmap (a clear bit is a printed dot) scaled down to
// at most `columns` characters across.
void ShowBitmap(const std::string& bits, int rowBytes, int rows, int columns)
{
    const int width = rowBytes * 8;
    const int step = width / columns + 1;
    const int rowStep = step * 2; // characters are about twice as tall as wide
    for (int y = 0; y < rows; y += rowStep) {
        std::string line = "    |";
        for (int x = 0; x < width; x += step) {
            int black = 0, total = 0;
            for (int yy = y; yy < y + rowStep && yy < rows; ++yy) {
                for (int xx = x; xx < x + step && xx < width; ++xx) {
                    unsigned char byte = static_cast<unsigned char>(bits[yy * rowBytes + xx / 8]);
                    black += !(byte & (0x80 >> (xx % 8)));
                    ++total;
                }
            }
            line += black * 4 > total * 3 ? '#' : black * 4 > total ? '+' : black ? '.' : ' ';
        }
        std::cout << line << "|\n";
    }
}

void ShowClx(const std::string& clx)
{
    size_t pos = 0;
    while (pos < clx.size()) {
        int x, y, rowBytes, rows, mode, used = 0;
        if (clx.compare(pos, 7, "BITMAP ") == 0 &&
            std::sscanf(clx.c_str() + pos, "BITMAP %d,%d,%d,%d,%d,%n", &x, &y, &rowBytes, &rows,
                        &mode, &used) == 5 &&
            used > 0) {
            const size_t body = static_cast<size_t>(rowBytes) * rows;
            std::cout << clx.substr(pos, used) << "<" << body << " bitmap bytes>\n";
            if (pos + used + body <= clx.size())
                ShowBitmap(clx.substr(pos + used, body), rowBytes, rows, 60);
            pos += used + body + 2;
            continue;
        }
        size_t end = clx.find("\r\n", pos);
        if (end == std::string::npos)
            end = clx.size();
        std::cout << clx.substr(pos, end - pos) << "\n";
        pos = end + 2;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " FILTER PPD DOCUMENT [lp options...]\n";
        return 2;
    }
    const std::string filter = argv[1], ppd = argv[2], document = argv[3];
    std::vector<std::string> lpArgs(argv + 4, argv + argc);

    std::string error;
    auto cupsd = clx_test::PrivateCupsd::Start({filter}, &error);
    if (!cupsd) {
        std::cerr << "Could not start a private CUPS scheduler:\n" << error << "\n";
        return 1;
    }
    std::string device;
    if (!cupsd->AddQueue("sample_label", ppd, &device)) {
        std::cerr << "Could not add the queue: " << cupsd->LastError() << "\n";
        return 1;
    }
    const int job = cupsd->Print("sample_label", document, lpArgs);
    if (job <= 0) {
        std::cerr << "Could not print: " << cupsd->LastError() << "\n";
        return 1;
    }
    const std::string state = cupsd->WaitJob(job, 120);
    const std::string clx = cupsd->ReadFile(device);
    std::cout << "Job " << job << " on queue sample_label (" << ppd << "): " << state << ", "
              << clx.size() << " bytes reached the printer.\n\n";
    ShowClx(clx);
    if (state != "completed" || clx.empty()) {
        std::cerr << "\nThe job did not complete. Scheduler log for the job:\n"
                  << cupsd->JobLog(job);
        return 1;
    }
    return 0;
}
