// The application behind a driverless CUPS queue: a PDF printed with `lp`
// on a queue made with `-m everywhere` reaches the application's device as
// CLX whose command lines equal those of the driver's own PPD queue for the
// same job and settings, and every bar code in it reads back.
#include "app_files.h"
#include "app_harness.h"
#include "cupsd_harness.h"
#include "labelsettings.h"
#include "optionsave.h"
#include "pdf_writer.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using clx_test::RunningApp;

namespace {

// The CLX commands of a stream with each bitmap's bytes taken out into
// `bitmaps` (rows, row bytes, bytes).
struct Bitmap {
    unsigned rowBytes = 0;
    unsigned rows = 0;
    std::string bytes;
};

// Walks the stream from the start: where the next 64 characters open with a BITMAP header, the
// header up to its last comma becomes one command and the following rowBytes*rows bytes go into
// `bitmaps`; otherwise the text up to the next CRLF is one command. Example: "BITMAP
// 0,0,36,216,1," takes 36*216 = 7776 data bytes, then the cursor moves past the header, those
// bytes and two more.
std::vector<std::string> Commands(const std::string& clx, std::vector<Bitmap>* bitmaps)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < clx.size()) {
        std::smatch m;
        // Only a short prefix is searched, so the anchored pattern looks at the current position
        // and never scans the binary data that may follow.
        const std::string head = clx.substr(at, 64);
        if (std::regex_search(head, m, std::regex("^BITMAP \\d+,\\d+,(\\d+),(\\d+),\\d+,"))) {
            Bitmap bitmap{static_cast<unsigned>(std::stoul(m[1].str())),
                          static_cast<unsigned>(std::stoul(m[2].str())), ""};
            // Widened to size_t before multiplying, so a large header cannot overflow the unsigned
            // product.
            const size_t size = size_t{bitmap.rowBytes} * bitmap.rows;
            // substr stops at the end of the stream, so a truncated bitmap keeps the bytes that
            // exist rather than failing.
            bitmap.bytes = clx.substr(at + m[0].length(), size);
            bitmaps->push_back(bitmap);
            // The header stays among the commands, so comparing two streams' commands compares
            // each bitmap's position and size but not its pixels.
            lines.push_back(m[0].str());
            // The two bytes after the data are skipped as the line's end; they are not checked.
            at += m[0].length() + size + 2;
            continue;
        }
        // With no CRLF left, end is npos, so the substr takes the rest of the stream and the
        // cursor jumps to its end; a stream ending in CRLF adds no empty command.
        const size_t end = clx.find("\r\n", at);
        lines.push_back(clx.substr(at, end - at));
        at = end == std::string::npos ? clx.size() : end + 2;
    }
    return lines;
}

// A QR code of `text` drawn as PDF rectangles, `module` points a module,
// with its lower left corner at x, y.
std::string QrContent(RunningApp& app, const std::string& text, double x, double y, double module)
{
    std::string out;
    // With margin 0, qrencode's ASCII form draws each module as two characters, '#' for a dark
    // one.
    app.Run({"qrencode", "-t", "ASCII", "-m", "0", text}, &out);
    std::istringstream rows(out);
    std::vector<std::string> lines;
    // Blank lines are dropped so the line count equals the number of module rows.
    for (std::string line; std::getline(rows, line);)
        if (!line.empty())
            lines.push_back(line);
    std::ostringstream pdf;
    // Sets the fill colour to black for every rectangle below.
    pdf << "0 g\n";
    // c steps two characters at a time, so c/2 is the module column; rows are flipped because PDF
    // y grows upward. Example: with 21 rows and module 4, row 0 sits at y+80 and row 20 at y.
    for (size_t r = 0; r < lines.size(); ++r)
        for (size_t c = 0; c + 1 < lines[r].size(); c += 2)
            if (lines[r][c] == '#')
                pdf << x + (c / 2) * module << ' ' << y + (lines.size() - 1 - r) * module << ' '
                    << module << ' ' << module << " re f\n";
    return pdf.str();
}

// The bitmap as a PBM file (CLX: a set bit is white; PBM: black).
std::string Pbm(const Bitmap& bitmap)
{
    // PBM P4 packs eight pixels a byte, so a width of rowBytes*8 makes each PBM row exactly one
    // CLX row.
    std::string pbm =
        "P4\n" + std::to_string(bitmap.rowBytes * 8) + " " + std::to_string(bitmap.rows) + "\n";
    for (char c : bitmap.bytes)
        pbm += static_cast<char>(~c);
    return pbm;
}

// The queue's PPD with the settings the window stores as attributes.
std::string PpdWithAttributes(const std::string& ppd, const OptionPairs& options)
{
    std::string out = ppd;
    // Only options whose type has a stored attribute name are appended; unknown names and the rest
    // are left for the job options.
    for (const auto& [name, value] : options) {
        const OptionType* option = GetOptionTypeByName(name.c_str());
        if (option && StoredAttributeName(*option))
            out += FormatArgOptionLines(option->id, value.c_str());
    }
    return out;
}

TEST(AppBehindCups, APdfPrintsTheSameCommandLinesAsThePpdQueueAndItsBarCodesRead)
{
    std::string error;
    // The application runs for the whole test; its directory holds the scratch files below.
    auto app = RunningApp::Start(&error);
    ASSERT_TRUE(app) << error;
    // A network printer: PAPPL's file device reopens its file while a job
    // runs when CUPS asks for the printer's state.
    clx_test::SocketPrinter printer;
    ASSERT_TRUE(app->AddPrinterAt("lab", "corvan_clx203", printer.Uri()));

    // One set of settings in the IPP form, for both paths.
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"media", "oe_4x3_4x3in"},
        {"media-tracking", "mark"},
        {"printer-darkness-configured", "80"},
        {"print-speed", "7620"},
        {"clx-ribbon", "thermal-transfer"},
        {"clx-mirror-image", "true"},
        {"clx-post-action", "cutter"},
        {"clx-cut-occurrence", "after-copies"},
        {"clx-mark-height", "400"},
        {"clx-mark-offset", "100"},
        {"clx-feed-offset", "-200"},
        {"clx-vertical-shift", "150"},
        {"media-left-offset", "300"},
        {"media-top-offset", "250"},
        {"clx-function-character", "~"},
        {"clx-start-job-command", "~<ESC>!R~<CR>~<LF>"},
        {"clx-start-label-command", "SET COUNTER @1 1~<CR>~<LF>"},
        {"clx-end-label-command", "~<FF>"},
        {"clx-end-job-command", "EOJ~<CR>~<LF>"},
    };
    // The reference settings validate the shared values once; an empty result from SetAll is taken
    // as every setting accepted.
    LabelSettings reference(*FindModel("corvan_clx203"));
    ASSERT_EQ(reference.SetAll(settings), "");

    // The application: every setting as a printer default over IPP.
    std::string set = "{\n\tOPERATION Set-Printer-Attributes\n\tGROUP operation-attributes-tag\n"
                      "\tATTR charset attributes-charset utf-8\n"
                      "\tATTR naturalLanguage attributes-natural-language en\n"
                      "\tATTR uri printer-uri $uri\n\tGROUP printer-attributes-tag\n";
    // Each setting becomes one ipptool ATTR line chosen by its name, then by its unit; text values
    // are quoted, and darkness keeps its own name without the -default suffix.
    for (const Setting& s : reference.ListSettings()) {
        const std::string value = reference.Get(s.ipp);
        if (s.ipp == "media")
            set += "\tATTR keyword media-default " + value + "\n";
        else if (s.ipp == "media-tracking" || s.ipp == "media-left-offset" ||
                 s.ipp == "media-top-offset")
            continue; // below, in media-col-default
        else if (s.ipp == "print-speed")
            set += "\tATTR integer print-speed-default " + value + "\n";
        else if (s.ipp == "printer-darkness-configured")
            set += "\tATTR integer printer-darkness-configured " + value + "\n";
        else if (s.ipp == "orientation-requested")
            continue;
        else if (s.unit == IppUnit::Boolean)
            set += "\tATTR boolean " + s.ipp + "-default " + value + "\n";
        else if (s.unit == IppUnit::Keyword)
            set += "\tATTR keyword " + s.ipp + "-default " + value + "\n";
        else if (s.unit == IppUnit::Text)
            set += "\tATTR text " + s.ipp + "-default \"" + value + "\"\n";
        else
            set += "\tATTR integer " + s.ipp + "-default " + value + "\n";
    }
    // The media size is in hundredths of a millimetre: 4 in = 10160 and 3 in = 7620.
    set += "\tATTR collection media-col-default {\n"
           "\t\tMEMBER collection media-size {\n\t\t\tMEMBER integer x-dimension 10160\n"
           "\t\t\tMEMBER integer y-dimension 7620\n\t\t}\n"
           "\t\tMEMBER keyword media-size-name oe_4x3_4x3in\n"
           "\t\tMEMBER keyword media-tracking mark\n"
           "\t\tMEMBER integer media-left-offset 300\n"
           "\t\tMEMBER integer media-top-offset 250\n\t}\n"
           "\tSTATUS successful-ok\n}\n";
    clx_test::WriteFileBytes(app->dir() + "/set.test", set);
    std::string out;
    // ipptool substitutes the printer URI for $uri; the STATUS line makes it exit non-zero unless
    // the printer answers successful-ok.
    ASSERT_EQ(app->Run({"ipptool", "-tv", app->PrinterUri("lab"), app->dir() + "/set.test"}, &out),
              0)
        << out;

    // The driver's PPD queue: choices as job options, the rest stored in
    // the PPD as the settings window stores them.
    auto cupsd = clx_test::PrivateCupsd::Start({CLX_FILTER_PATH}, &error);
    ASSERT_TRUE(cupsd) << error;
    const std::string ppdPath = cupsd->dir() + "/clx203.ppd";
    clx_test::WriteFileBytes(
        ppdPath, PpdWithAttributes(clx_test::ReadFileBytes(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd"),
                                   reference.CatalogueOptions()));
    std::string ppdDevice;
    // ppdDevice receives where the queue's output lands, read back after the job.
    ASSERT_TRUE(cupsd->AddQueue("ppd", ppdPath, &ppdDevice)) << cupsd->LastError();
    std::string err;
    // "-m everywhere" makes CUPS build the queue from the application's own IPP attributes, so
    // this queue carries no driver PPD.
    ASSERT_EQ(
        cupsd->Run({"lpadmin", "-p", "app", "-v", app->PrinterUri("lab"), "-m", "everywhere", "-E"},
                   &out, &err),
        0)
        << out << err;

    // A 4 x 3 in label with two QR codes, twice.
    const std::string pdf = app->dir() + "/label.pdf";
    // 288 x 216 points is 4 x 3 in at 72 points an inch; the two codes sit 140 points apart with
    // 4-point modules.
    clx_test::WriteFileBytes(pdf,
                             clx_test::MakePdf({{288, 216,
                                                 QrContent(*app, "CLX-LABEL-0001", 20, 40, 4) +
                                                     QrContent(*app, "SKU 99-1234", 160, 40, 4)}}));
    std::vector<std::string> ppdOptions;
    for (const auto& [name, value] : reference.CatalogueOptions()) {
        const OptionType* option = GetOptionTypeByName(name.c_str());
        // Only options stored as PPD defaults travel with the job as -o; the stored attributes
        // were written into the PPD above.
        if (option && option->storage == Storage::PpdDefault) {
            ppdOptions.push_back("-o");
            ppdOptions.push_back(name + "=" + value);
        }
    }
    // Both jobs ask for two copies, so both streams must express the same copy count.
    ppdOptions.insert(ppdOptions.end(), {"-n", "2"});
    const int ppdJob = cupsd->Print("ppd", pdf, ppdOptions);
    ASSERT_GT(ppdJob, 0) << cupsd->LastError();
    ASSERT_EQ(cupsd->WaitJob(ppdJob), "completed") << cupsd->JobLog(ppdJob);
    // No options: the application job relies on the printer defaults set over IPP.
    const int appJob = cupsd->Print("app", pdf, {"-n", "2"});
    ASSERT_GT(appJob, 0) << cupsd->LastError();
    ASSERT_EQ(cupsd->WaitJob(appJob, 120), "completed") << cupsd->JobLog(appJob);
    ASSERT_TRUE(app->WaitJobsEnded(1)) << app->Log();

    std::vector<std::string> jobs;
    // Polls up to 50 times 100 ms for the socket printer to receive the application's stream.
    for (int i = 0; i < 50 && (jobs = printer.Jobs()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Both copies must arrive as one connection to the device.
    ASSERT_EQ(jobs.size(), 1u) << app->Log();
    std::vector<Bitmap> ppdBitmaps, appBitmaps;
    const auto ppdLines = Commands(cupsd->ReadFile(ppdDevice), &ppdBitmaps);
    const auto appLines = Commands(jobs[0], &appBitmaps);
    // Bitmap bytes are excluded, so only command lines and bitmap headers must match.
    EXPECT_EQ(appLines, ppdLines);
    // The two copies must reach the device as this one command line.
    EXPECT_NE(std::find(appLines.begin(), appLines.end(), "PRINT 1,2"), appLines.end());

    // Every bar code reads back from the application's bitmap.
    ASSERT_EQ(appBitmaps.size(), 1u);
    const std::string pbm = app->dir() + "/label.pbm";
    clx_test::WriteFileBytes(pbm, Pbm(appBitmaps[0]));
    // zbarimg reports each code as "QR-Code:" followed by its text, one a line.
    ASSERT_EQ(app->Run({"zbarimg", "-q", pbm}, &out), 0) << out;
    EXPECT_NE(out.find("QR-Code:CLX-LABEL-0001"), std::string::npos) << out;
    EXPECT_NE(out.find("QR-Code:SKU 99-1234"), std::string::npos) << out;
}

// Copies of a job of two different labels: a cut after the job counts
// every label, and collated copies print the job again and again, on the
// application as on the PPD queue.
TEST(AppBehindCups, CopiesOfATwoLabelJobCutAndCollateAsOnThePpdQueue)
{
    // One copy/cut combination with the cutter line its output must contain.
    struct Case {
        const char* what;
        const char* occurrence;
        std::vector<std::string> lpOptions;
        const char* cut; // the cutter's count
    };
    // After the job, 3 copies of 2 labels give a cutter count of 6.
    const Case cases[] = {
        {"cut after the job", "after-job", {"-n", "3"}, "SET CUTTER 6"},
        {"collated copies, cut after the copies",
         "after-copies",
         {"-n", "2", "-o", "collate=true"},
         // The scheduler makes collated copies itself: each label is one copy.
         "SET CUTTER 1"},
    };
    std::string error;
    auto app = RunningApp::Start(&error);
    ASSERT_TRUE(app) << error;
    clx_test::SocketPrinter printer;
    ASSERT_TRUE(app->AddPrinterAt("lab", "corvan_clx203", printer.Uri()));
    auto cupsd = clx_test::PrivateCupsd::Start({CLX_FILTER_PATH}, &error);
    ASSERT_TRUE(cupsd) << error;
    std::string ppdDevice, out, err;
    // The unchanged driver PPD suffices here, since every setting of these cases travels as a job
    // option.
    ASSERT_TRUE(cupsd->AddQueue("ppd", CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd", &ppdDevice))
        << cupsd->LastError();
    ASSERT_EQ(
        cupsd->Run({"lpadmin", "-p", "app", "-v", app->PrinterUri("lab"), "-m", "everywhere", "-E"},
                   &out, &err),
        0)
        << out << err;
    const std::string pdf = app->dir() + "/two.pdf";
    // Two pages with differently placed black squares, so the two labels differ.
    clx_test::WriteFileBytes(pdf, clx_test::MakePdf({{288, 216, "0 g 20 20 100 100 re f\n"},
                                                     {288, 216, "0 g 150 80 60 60 re f\n"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh reference for each case, so one case's occurrence never leaks into the next.
        LabelSettings reference(*FindModel("corvan_clx203"));
        ASSERT_EQ(reference.SetAll({{"media", "oe_4x3_4x3in"},
                                    {"clx-post-action", "cutter"},
                                    {"clx-cut-occurrence", c.occurrence}}),
                  "");
        // Only media, post action and cut occurrence are set; the later case overwrites the
        // occurrence.
        const std::string set =
            "{\n\tOPERATION Set-Printer-Attributes\n\tGROUP operation-attributes-tag\n"
            "\tATTR charset attributes-charset utf-8\n"
            "\tATTR naturalLanguage attributes-natural-language en\n"
            "\tATTR uri printer-uri $uri\n\tGROUP printer-attributes-tag\n"
            "\tATTR keyword media-default oe_4x3_4x3in\n"
            "\tATTR keyword clx-post-action-default cutter\n"
            "\tATTR keyword clx-cut-occurrence-default " +
            std::string(c.occurrence) + "\n\tSTATUS successful-ok\n}\n";
        clx_test::WriteFileBytes(app->dir() + "/set.test", set);
        ASSERT_EQ(
            app->Run({"ipptool", "-tv", app->PrinterUri("lab"), app->dir() + "/set.test"}, &out), 0)
            << out;
        std::vector<std::string> ppdOptions = c.lpOptions;
        for (const auto& [name, value] : reference.CatalogueOptions()) {
            const OptionType* option = GetOptionTypeByName(name.c_str());
            if (option && option->storage == Storage::PpdDefault) {
                ppdOptions.push_back("-o");
                ppdOptions.push_back(name + "=" + value);
            }
        }
        // Counting jobs first lets the wait below detect this case's new connection even when an
        // earlier case left one behind.
        const size_t appJobsBefore = printer.Jobs().size();
        const int ppdJob = cupsd->Print("ppd", pdf, ppdOptions);
        ASSERT_GT(ppdJob, 0) << cupsd->LastError();
        ASSERT_EQ(cupsd->WaitJob(ppdJob), "completed") << cupsd->JobLog(ppdJob);
        // The PPD queue's output is read as soon as its job completes, before the application job
        // is sent.
        const std::string ppdClx = cupsd->ReadFile(ppdDevice);
        const int appJob = cupsd->Print("app", pdf, c.lpOptions);
        ASSERT_GT(appJob, 0) << cupsd->LastError();
        ASSERT_EQ(cupsd->WaitJob(appJob, 120), "completed") << cupsd->JobLog(appJob);
        std::vector<std::string> jobs;
        // Waits up to 100 times 100 ms for exactly one new job; jobs.back() is then this case's
        // stream.
        for (int i = 0; i < 100 && (jobs = printer.Jobs()).size() == appJobsBefore; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(jobs.size(), appJobsBefore + 1) << app->Log();
        std::vector<Bitmap> ppdBitmaps, appBitmaps;
        const auto ppdLines = Commands(ppdClx, &ppdBitmaps);
        const auto appLines = Commands(jobs.back(), &appBitmaps);
        EXPECT_EQ(appLines, ppdLines);
        // On failure the message shows the expected cutter line and every command the application
        // sent.
        EXPECT_NE(std::find(appLines.begin(), appLines.end(), c.cut), appLines.end())
            << c.cut << " in " << ::testing::PrintToString(appLines);
    }
}

} // namespace
