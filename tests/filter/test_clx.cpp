// CLX command stream: order, conditions, number formats and write framing.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "clx.h"
#include "devmode.h"
#include "output.h"

namespace {

using Writes = std::vector<std::string>;

// Points the output channel at a SOCK_SEQPACKET socket, which keeps the
// boundary of every write(): the test sees exactly which bytes left together.
class WriteCapture {
public:
    // Each capture points the printer output at one end of a fresh socket pair and starts a reader
    // thread. Finish must run before the captured writes are read, and the destructor runs it if
    // the test did not.
    WriteCapture()
    {
        int sv[2];
        // On failure writer_ stays -1, so Finish skips teardown and returns an empty list, and
        // ADD_FAILURE has already marked the test failed.
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
            ADD_FAILURE() << "socketpair: " << std::strerror(errno);
            return;
        }
        writer_ = sv[0];
        reader_ = sv[1];
        int size = 1 << 20; // one label's bitmap must fit in a single record
        setsockopt(writer_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(reader_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        // The value returned here is what Finish hands back to printer_set_fd when the capture
        // ends.
        previous_ = printer_set_fd(writer_);
        // The flag is cleared before any write, so the check in Finish judges only this capture's
        // writes and not an earlier test's.
        printer_reset_write_failed();
        thread_ = std::thread([this] {
            // The buffer is twice the socket buffer size, so it is larger than any single record
            // expected here. A SOCK_SEQPACKET record longer than the buffer would be cut short,
            // and the comparison would then show a shortened write.
            std::vector<char> buf(1 << 21);
            for (;;) {
                // Each recv returns one whole record, that is one write() from the code under
                // test, so writes_ keeps their boundaries.
                ssize_t n = recv(reader_, buf.data(), buf.size(), 0);
                if (n <= 0)
                    break; // a zero-length record would look like this too; none is ever sent
                writes_.emplace_back(buf.data(), static_cast<size_t>(n));
            }
        });
    }
    // Finish does nothing on a second call, so a test may call it itself and still let the
    // destructor call it again.
    ~WriteCapture() { Finish(); }
    // Copying is deleted because the thread captures this and the object owns two descriptors.
    WriteCapture(const WriteCapture&) = delete;
    WriteCapture& operator=(const WriteCapture&) = delete;

    const Writes& Finish()
    {
        if (writer_ >= 0) {
            // Output is pointed back first, so nothing written after this point goes to the socket
            // being shut down.
            printer_set_fd(previous_);
            // Shutting down the writing side makes recv in the thread return 0 once the queued
            // records are read, which ends its loop; joining before this would wait forever.
            shutdown(writer_, SHUT_WR);
            thread_.join();
            // Both ends are closed only after the join, so the thread never receives on a closed
            // descriptor.
            close(writer_);
            close(reader_);
            writer_ = reader_ = -1;
            // A failed write during the capture would leave the recorded writes incomplete, so the
            // test fails on it here.
            EXPECT_FALSE(printer_write_failed());
        }
        // The join above orders this read of writes_ after the thread's last push.
        return writes_;
    }

private:
    int writer_ = -1;
    int reader_ = -1;
    int previous_ = 1;
    std::thread thread_;
    Writes writes_;
};

// Renders a write for failure messages. Anything over 80 bytes, such as a label bitmap, is shown
// only by its length; shorter writes show CR and LF as \r and \n and other control or non-ASCII
// bytes as \xNN.
std::string Show(const std::string& s)
{
    if (s.size() > 80)
        return "<" + std::to_string(s.size()) + " bytes>";
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Compares write by write so that a merged or split command shows as such.
void ExpectWrites(const Writes& actual, const Writes& expected)
{
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const std::string a = i < actual.size() ? Show(actual[i]) : "<none>";
        const std::string e = i < expected.size() ? Show(expected[i]) : "<none>";
        // Only a byte-for-byte match passes, which also works for bitmaps containing zero bytes;
        // an index present on one side only always fails.
        const bool same = i < actual.size() && i < expected.size() && actual[i] == expected[i];
        EXPECT_TRUE(same) << "write #" << i << ": got " << a << ", want " << e;
    }
}

// Zeroes every field, including dmFields and the command lengths, so each test turns on only the
// flags and values it sets.
DEVMODE Zeroed()
{
    DEVMODE dm;
    std::memset(&dm, 0, sizeof dm);
    return dm;
}

// The 4 x 6 inch label at 203 dpi used throughout.
DEVMODE ExampleJob()
{
    DEVMODE dm = Zeroed();
    // Negative image and the user commands stay off unless a test adds their bits.
    dm.dmFields = DM_PRINTSPEED | DM_DARKNESS | DM_MIRRORIMAGE;
    // Paper sizes are in points: 288/72 = 4 inches and 432/72 = 6 inches, seen as "SIZE
    // 4.000,6.000" or "SIZE 101.6 mm,152.4 mm".
    dm.dmPaperWidth = 288;
    dm.dmPaperLength = 432;
    dm.dmPrintQuality = 203;
    dm.dmYResolution = 203;
    dm.dmMediaType = 0;
    // 8.64 points is 0.12 inch or 3.048 mm, printed "GAP 0.120,0.000" or "GAP 3.0 mm,0.0 mm".
    dm.dmGapHeight = 8.64f;
    dm.dmGapOffset = 0;
    // Speed is in tenths: 40 gives "SPEED 4", and 35 gives "SPEED 3.5" in the edge cases.
    dm.dmPrintSpeed = 40;
    dm.dmDarkness = 8;
    dm.dmMediaMethod = 1;
    dm.dmMirrorImage = 0;
    // Post action 3 with occurrence 2 cuts once per job: 1 copy × 2 pages gives "SET CUTTER 2".
    dm.dmPostAction = 3;
    dm.dmOccurrence = 2;
    dm.dmPageCount = 2;
    dm.dmCopies = 1;
    dm.dmCollate = 0;
    return dm;
}

// The seed changes the byte pattern, so the two labels differ and sending them swapped would not
// match.
std::string Bitmap(size_t len, unsigned seed)
{
    std::string bytes(len, '\0');
    for (size_t i = 0; i < len; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) % 251); // zero bytes included
    return bytes;
}

// ---- The worked example, byte for byte -------------------------------------

struct ExampleVariant {
    // metric 0 selects inches and 1 millimetres; the three strings are that unit's expected
    // command lines without CR LF.
    uint16_t metric;
    const char* size;
    const char* gap;
    const char* offset;
};

// Lets gtest name a variant by its unit flag instead of dumping the struct's bytes.
void PrintTo(const ExampleVariant& v, std::ostream* os)
{
    *os << "dmMetric " << v.metric;
}

class WorkedExample : public ::testing::TestWithParam<ExampleVariant> {};

TEST_P(WorkedExample, WholeJobByteForByte)
{
    const ExampleVariant& v = GetParam();
    DEVMODE dm = ExampleJob();
    dm.dmMetric = v.metric;
    // 812 dots per row need 812/8 = 101.5 bytes, rounded up to 102, and 102 × 1218 rows = 124236
    // bytes per label.
    const uint32_t width = 812, rows = 1218; // 4 and 6 inches at 203 dpi
    const std::string labels[2] = {Bitmap(124236, 1), Bitmap(124236, 7)};

    WriteCapture capture;
    CLX_SendJobStart(FilterOutput(), &dm);
    for (const std::string& label : labels) {
        CLX_SendPageStart(FilterOutput(), &dm);
        CLX_SendBitmap(FilterOutput(), &dm, width, rows,
                       reinterpret_cast<const unsigned char*>(label.data()), label.size());
        CLX_SendPageEnd(FilterOutput(), &dm);
    }
    CLX_SendJobEnd(FilterOutput(), &dm);

    // JobStart is expected to send thirteen commands, each as its own write. JobEnd adds nothing
    // because no end-job command bit is set.
    Writes expected = {
        std::string(v.size) + "\r\n",
        std::string(v.gap) + "\r\n",
        "SPEED 4\r\n",
        "DENSITY 8\r\n",
        "SET RIBBON OFF\r\n",
        "DIRECTION 1,0\r\n",
        "REFERENCE 0,0\r\n",
        std::string(v.offset) + "\r\n",
        "SHIFT 0\r\n",
        "SET TEAR OFF\r\n",
        "SET PEEL OFF\r\n",
        "SET PARTIAL_CUTTER OFF\r\n",
        "SET CUTTER 2\r\n",
    };
    for (const std::string& label : labels) {
        // Each label sends CLS, then the BITMAP header, body and closing CR LF as three separate
        // writes, then PRINT with one copy.
        expected.push_back("CLS\r\n");
        expected.push_back("BITMAP 0,0,102,1218,1,");
        expected.push_back(label); // the whole label in one write
        expected.push_back("\r\n");
        expected.push_back("PRINT 1,1\r\n");
    }
    ExpectWrites(capture.Finish(), expected);
}

// Both variants run the same job; only SIZE, GAP and OFFSET change with the unit.
INSTANTIATE_TEST_SUITE_P(Units, WorkedExample,
                         ::testing::Values(ExampleVariant{0, "SIZE 4.000,6.000", "GAP 0.120,0.000",
                                                          "OFFSET 0.000"},
                                           ExampleVariant{1, "SIZE 101.6 mm,152.4 mm",
                                                          "GAP 3.0 mm,0.0 mm", "OFFSET 0.0 mm"}),
                         [](const ::testing::TestParamInfo<ExampleVariant>& info) {
                             return info.param.metric == 0 ? std::string("Inches")
                                                           : std::string("Millimetres");
                         });

// ---- Edge cases: one emitter, the writes that start with given words -------

enum class Emitter { JobStart, PageStart, PageEnd, JobEnd };

// One table row: change edits ExampleJob's settings, one emitter runs, and only the writes
// starting with one of prefixes are compared with expected.
struct EdgeCase {
    const char* name;
    std::function<void(DEVMODE&)> change;
    Emitter emitter;
    std::vector<std::string> prefixes; // empty: every write counts
    Writes expected;
};

void PrintTo(const EdgeCase& c, std::ostream* os)
{
    *os << c.name;
}

// A fresh capture per call means the list holds only this one emitter's writes.
Writes Emit(const DEVMODE& dm, Emitter emitter)
{
    WriteCapture capture;
    switch (emitter) {
    case Emitter::JobStart:
        CLX_SendJobStart(FilterOutput(), &dm);
        break;
    case Emitter::PageStart:
        CLX_SendPageStart(FilterOutput(), &dm);
        break;
    case Emitter::PageEnd:
        CLX_SendPageEnd(FilterOutput(), &dm);
        break;
    case Emitter::JobEnd:
        CLX_SendJobEnd(FilterOutput(), &dm);
        break;
    }
    return capture.Finish();
}

// Keeps the matching writes in their original order. The break stops a write that matches two
// prefixes from being added twice, and a write shorter than a prefix never matches it.
Writes Select(const Writes& writes, const std::vector<std::string>& prefixes)
{
    if (prefixes.empty())
        return writes;
    Writes out;
    for (const std::string& w : writes)
        for (const std::string& p : prefixes)
            if (w.compare(0, p.size(), p) == 0) {
                out.push_back(w);
                break;
            }
    return out;
}

// Copies the bytes, zero bytes included, into a user-command buffer and sets its length. It leaves
// dmFields alone, so the command bit must be set separately.
void SetCommand(unsigned char* buffer, uint16_t& length, const std::string& bytes)
{
    std::memcpy(buffer, bytes.data(), bytes.size());
    length = static_cast<uint16_t>(bytes.size());
}

class CommandEdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CommandEdgeCases, SendsExactly)
{
    const EdgeCase& c = GetParam();
    // Each row starts from the worked example, so lines a row does not change keep the example's
    // values.
    DEVMODE dm = ExampleJob();
    c.change(dm);
    ExpectWrites(Select(Emit(dm, c.emitter), c.prefixes), c.expected);
}

// Each prefix list covers every command one setting can affect, so a row also checks that none
// appears, vanishes or moves.
const std::vector<std::string> kSpeedDensity = {"SPEED", "DENSITY"};
const std::vector<std::string> kSensing = {"GAP", "BLINE"};
const std::vector<std::string> kPost = {"SET TEAR", "SET PEEL", "SET CUTTER", "SET PARTIAL"};

// An empty expected list means none of the selected commands may be sent.
const EdgeCase kEdgeCases[] = {
    // Speed forms.
    {"Speed35",
     [](DEVMODE& d) { d.dmPrintSpeed = 35; },
     Emitter::JobStart,
     kSpeedDensity,
     {"SPEED 3.5\r\n", "DENSITY 8\r\n"}},
    {"Speed40",
     [](DEVMODE& d) { d.dmPrintSpeed = 40; },
     Emitter::JobStart,
     {"SPEED"},
     {"SPEED 4\r\n"}},
    {"Speed5",
     [](DEVMODE& d) { d.dmPrintSpeed = 5; },
     Emitter::JobStart,
     {"SPEED"},
     {"SPEED 0.5\r\n"}},
    {"Speed0WithBit",
     [](DEVMODE& d) { d.dmPrintSpeed = 0; },
     Emitter::JobStart,
     {"SPEED"},
     {"SPEED 0\r\n"}},
    {"SpeedDarknessBitsClear",
     [](DEVMODE& d) { d.dmFields &= ~(DM_PRINTSPEED | DM_DARKNESS); },
     Emitter::JobStart,
     kSpeedDensity,
     {}},
    // Media sensing.
    {"BlackMarkInches",
     [](DEVMODE& d) {
         // Media type 1 replaces GAP with BLINE: 8.64 pt is 0.120 inch high and 2.16 pt is a 0.030
         // inch offset.
         d.dmMediaType = 1;
         d.dmGapOffset = 2.16f;
     },
     Emitter::JobStart,
     kSensing,
     {"BLINE 0.120,0.030\r\n"}},
    {"BlackMarkMillimetres",
     [](DEVMODE& d) {
         // In millimetres the same mark is 3.048 mm by 0.762 mm, printed to one decimal as 3.0 and
         // 0.8.
         d.dmMediaType = 1;
         d.dmGapOffset = 2.16f;
         d.dmMetric = 1;
     },
     Emitter::JobStart,
     kSensing,
     {"BLINE 3.0 mm,0.8 mm\r\n"}},
    {"ContinuousInches",
     [](DEVMODE& d) { d.dmMediaType = 2; },
     Emitter::JobStart,
     kSensing,
     {"GAP 0,0\r\n"}},
    {"ContinuousMillimetres",
     [](DEVMODE& d) {
         // Continuous media sends "GAP 0,0" in either unit, with no unit suffix.
         d.dmMediaType = 2;
         d.dmMetric = 1;
     },
     Emitter::JobStart,
     kSensing,
     {"GAP 0,0\r\n"}},
    {"MediaType3", [](DEVMODE& d) { d.dmMediaType = 3; }, Emitter::JobStart, kSensing, {}},
    // Ribbon.
    {"RibbonPrinterSetting",
     [](DEVMODE& d) { d.dmMediaMethod = 0; },
     Emitter::JobStart,
     {"SET RIBBON"},
     {}},
    {"RibbonTransfer",
     [](DEVMODE& d) { d.dmMediaMethod = 2; },
     Emitter::JobStart,
     {"SET RIBBON"},
     {"SET RIBBON ON\r\n"}},
    // Post-print actions: the chosen one always last.
    {"PostNone",
     [](DEVMODE& d) { d.dmPostAction = 0; },
     Emitter::JobStart,
     kPost,
     {"SET TEAR OFF\r\n", "SET PEEL OFF\r\n", "SET CUTTER OFF\r\n", "SET PARTIAL_CUTTER OFF\r\n"}},
    {"PostTear",
     [](DEVMODE& d) { d.dmPostAction = 1; },
     Emitter::JobStart,
     kPost,
     {"SET PEEL OFF\r\n", "SET CUTTER OFF\r\n", "SET PARTIAL_CUTTER OFF\r\n", "SET TEAR ON\r\n"}},
    {"PostPeel",
     [](DEVMODE& d) { d.dmPostAction = 2; },
     Emitter::JobStart,
     kPost,
     {"SET TEAR OFF\r\n", "SET CUTTER OFF\r\n", "SET PARTIAL_CUTTER OFF\r\n", "SET PEEL ON\r\n"}},
    {"CutEveryLabel",
     [](DEVMODE& d) {
         // Occurrence 0 cuts after each label, sent as "SET CUTTER 1".
         d.dmPostAction = 3;
         d.dmOccurrence = 0;
     },
     Emitter::JobStart,
     kPost,
     {"SET TEAR OFF\r\n", "SET PEEL OFF\r\n", "SET PARTIAL_CUTTER OFF\r\n", "SET CUTTER 1\r\n"}},
    {"CutAfterCopies",
     [](DEVMODE& d) {
         // Occurrence 1 uses dmCopies alone: 7.
         d.dmPostAction = 3;
         d.dmOccurrence = 1;
         d.dmCopies = 7;
     },
     Emitter::JobStart,
     {"SET CUTTER"},
     {"SET CUTTER 7\r\n"}},
    {"CutAfterJob",
     [](DEVMODE& d) {
         // Occurrence 2 multiplies copies by pages: 3 × 4 = 12.
         d.dmPostAction = 3;
         d.dmOccurrence = 2;
         d.dmCopies = 3;
         d.dmPageCount = 4;
     },
     Emitter::JobStart,
     {"SET CUTTER"},
     {"SET CUTTER 12\r\n"}},
    {"CutAfterHugeJob",
     [](DEVMODE& d) {
         // 65535 × 65535 = 4294836225, which is below 2^32, and it is expected in full with no
         // 16-bit wrap.
         d.dmPostAction = 3;
         d.dmOccurrence = 2;
         d.dmCopies = 65535;
         d.dmPageCount = 65535;
     },
     Emitter::JobStart,
     {"SET CUTTER"},
     {"SET CUTTER 4294836225\r\n"}},
    {"CutUnknownOccurrence",
     [](DEVMODE& d) {
         // An occurrence outside 0 to 2 is expected to fall back to the per-label count 1.
         d.dmPostAction = 3;
         d.dmOccurrence = 9;
     },
     Emitter::JobStart,
     {"SET CUTTER"},
     {"SET CUTTER 1\r\n"}},
    {"PartialCutSpecified",
     [](DEVMODE& d) {
         // With action 4 and occurrence 3, SET PARTIAL_CUTTER is expected to carry dmCutInterval
         // (5), after the other three are turned off.
         d.dmPostAction = 4;
         d.dmOccurrence = 3;
         d.dmCutInterval = 5;
     },
     Emitter::JobStart,
     kPost,
     {"SET TEAR OFF\r\n", "SET PEEL OFF\r\n", "SET CUTTER OFF\r\n", "SET PARTIAL_CUTTER 5\r\n"}},
    {"PostUnknown",
     [](DEVMODE& d) { d.dmPostAction = 5; },
     Emitter::JobStart,
     kPost,
     {"SET TEAR OFF\r\n", "SET PEEL OFF\r\n", "SET CUTTER OFF\r\n", "SET PARTIAL_CUTTER OFF\r\n"}},
    // Mirror.
    {"MirrorBitClear",
     [](DEVMODE& d) {
         // The mirror value counts only with its field bit; with the bit cleared, 1 still gives
         // "DIRECTION 1,0".
         d.dmFields &= ~DM_MIRRORIMAGE;
         d.dmMirrorImage = 1;
     },
     Emitter::JobStart,
     {"DIRECTION"},
     {"DIRECTION 1,0\r\n"}},
    {"MirrorOn",
     [](DEVMODE& d) { d.dmMirrorImage = 1; },
     Emitter::JobStart,
     {"DIRECTION"},
     {"DIRECTION 1,1\r\n"}},
    // Negative image and print count.
    {"NegativeBitSetValueZero",
     [](DEVMODE& d) {
         // The bit alone with value 0 adds no REVERSE.
         d.dmFields |= DM_NEGATIVEIMAGE;
         d.dmNegativeImage = 0;
     },
     Emitter::PageEnd,
     {},
     {"PRINT 1,1\r\n"}},
    {"NegativeValueWithoutBit",
     [](DEVMODE& d) { d.dmNegativeImage = 1; },
     Emitter::PageEnd,
     {},
     {"PRINT 1,1\r\n"}},
    {"NegativeWholeLabel",
     [](DEVMODE& d) {
         // Bit and nonzero value together give a REVERSE over the whole label in dots before
         // PRINT: 288/72 × 203 = 812 by 432/72 × 203 = 1218.
         d.dmFields |= DM_NEGATIVEIMAGE;
         d.dmNegativeImage = 1;
     },
     Emitter::PageEnd,
     {},
     {"REVERSE 0,0,812,1218\r\n", "PRINT 1,1\r\n"}},
    {"NegativeUsesBothResolutions",
     [](DEVMODE& d) {
         // Value 2 reverses too. The height follows dmYResolution, 432/72 × 406 = 2436, while the
         // width stays at 203 dpi.
         d.dmFields |= DM_NEGATIVEIMAGE;
         d.dmNegativeImage = 2;
         d.dmYResolution = 406;
     },
     Emitter::PageEnd,
     {"REVERSE"},
     {"REVERSE 0,0,812,2436\r\n"}},
    {"CollatedPrintsOneCopy",
     [](DEVMODE& d) {
         // With collation the caller repeats whole passes, as the Job test does, so each PRINT
         // asks for one copy.
         d.dmCollate = 1;
         d.dmCopies = 4;
     },
     Emitter::PageEnd,
     {},
     {"PRINT 1,1\r\n"}},
    {"UncollatedPrintsAllCopies",
     [](DEVMODE& d) {
         // Without collation the copies go into PRINT: "PRINT 1,4".
         d.dmCollate = 0;
         d.dmCopies = 4;
     },
     Emitter::PageEnd,
     {},
     {"PRINT 1,4\r\n"}},
    // User commands: raw bytes, no line end, one write each.
    {"StartLabelAfterCls",
     [](DEVMODE& d) {
         // The start-label command follows CLS as its own write, with no CR LF added.
         d.dmFields |= DM_CMDSTARTLABEL;
         SetCommand(d.dmCmdStartLabel, d.dmCmdStartLabelLength, "\x1b!R");
     },
     Emitter::PageStart,
     {},
     {"CLS\r\n", "\x1b!R"}},
    {"StartLabelLengthZero",
     [](DEVMODE& d) {
         // A zero length sends nothing, even with the bit set and bytes in the buffer.
         d.dmFields |= DM_CMDSTARTLABEL;
         SetCommand(d.dmCmdStartLabel, d.dmCmdStartLabelLength, "abc");
         d.dmCmdStartLabelLength = 0;
     },
     Emitter::PageStart,
     {},
     {"CLS\r\n"}},
    {"StartLabelBitClear",
     [](DEVMODE& d) { SetCommand(d.dmCmdStartLabel, d.dmCmdStartLabelLength, "abc"); },
     Emitter::PageStart,
     {},
     {"CLS\r\n"}},
    {"StartJobWithZeroBytesFirst",
     [](DEVMODE& d) {
         // Embedded and trailing zero bytes are sent as given, and the start-job command comes
         // before SIZE.
         d.dmFields |= DM_CMDSTARTJOB;
         SetCommand(d.dmCmdStartJob, d.dmCmdStartJobLength, std::string("A\0B\0\0", 5));
     },
     Emitter::JobStart,
     {"A", "SIZE"},
     {std::string("A\0B\0\0", 5), "SIZE 4.000,6.000\r\n"}},
    {"EndLabelAfterPrint",
     [](DEVMODE& d) {
         // The command's own CR LF travels inside its bytes, after PRINT.
         d.dmFields |= DM_CMDENDLABEL;
         SetCommand(d.dmCmdEndLabel, d.dmCmdEndLabelLength, "E\r\n");
     },
     Emitter::PageEnd,
     {},
     {"PRINT 1,1\r\n", "E\r\n"}},
    {"EndJobOnly",
     [](DEVMODE& d) {
         // With both job bits set, JobEnd sends only the end-job buffer, its leading zero byte
         // included.
         d.dmFields |= DM_CMDENDJOB | DM_CMDSTARTJOB;
         SetCommand(d.dmCmdEndJob, d.dmCmdEndJobLength, std::string("\0END", 4));
         SetCommand(d.dmCmdStartJob, d.dmCmdStartJobLength, "START");
     },
     Emitter::JobEnd,
     {},
     {std::string("\0END", 4)}},
    {"EndJobNotSet", [](DEVMODE&) {}, Emitter::JobEnd, {}, {}},
};

// Each row's name becomes the test name, e.g. Table/CommandEdgeCases.SendsExactly/Speed35.
INSTANTIATE_TEST_SUITE_P(Table, CommandEdgeCases, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Number formats: precision of each unit and rounding of "%.0f" --------
// Values are chosen where single and double precision print differently, or
// where the exact result lies halfway between two integers.

INSTANTIATE_TEST_SUITE_P(
    Numbers, CommandEdgeCases,
    ::testing::Values(
        // Inches in single precision: 1.26/72 prints 0.017 in double.
        EdgeCase{"InchesSinglePrecision",
                 [](DEVMODE& d) {
                     // Inch values are printed to three decimals: 1.26/72 ≈ 0.0175 gives 0.018,
                     // and 1.98/72 = 0.0275 gives 0.027.
                     d.dmGapHeight = 1.26f;
                     d.dmGapOffset = 1.98f;
                 },
                 Emitter::JobStart,
                 {"GAP"},
                 {"GAP 0.018,0.027\r\n"}},
        EdgeCase{"OffsetInchesSinglePrecision",
                 [](DEVMODE& d) { d.dmFeedOffset = 3.06f; },
                 Emitter::JobStart,
                 {"OFFSET"},
                 {"OFFSET 0.043\r\n"}},
        // Millimetres in double precision: 162 points prints 57.1 in single.
        EdgeCase{"MillimetresDoublePrecision",
                 [](DEVMODE& d) {
                     // 162/72 × 25.4 = 57.15 and 234/72 × 25.4 = 82.55 are both halfway values; in
                     // double they are printed 57.2 and 82.5.
                     d.dmMetric = 1;
                     d.dmPaperWidth = 162;
                     d.dmPaperLength = 234;
                 },
                 Emitter::JobStart,
                 {"SIZE"},
                 {"SIZE 57.2 mm,82.5 mm\r\n"}},
        EdgeCase{"OffsetMillimetresDoublePrecision",
                 [](DEVMODE& d) {
                     // 378/72 × 25.4 = 133.35, printed 133.3.
                     d.dmMetric = 1;
                     d.dmFeedOffset = 378;
                 },
                 Emitter::JobStart,
                 {"OFFSET"},
                 {"OFFSET 133.3 mm\r\n"}},
        // Reference and shift dots in double precision.
        EdgeCase{"ReferenceDoublePrecision",
                 [](DEVMODE& d) {
                     // 0.6/72 × 300 = 2.5 and 1.8/72 × 300 = 7.5. The expected 3 and 7 follow
                     // because 0.6f lies just above 0.6 and 1.8f just below 1.8 when carried into
                     // double.
                     d.dmPrintQuality = d.dmYResolution = 300;
                     d.dmAdjustHorizontal = 0.6f;
                     d.dmAdjustVertical = 1.8f;
                 },
                 Emitter::JobStart,
                 {"REFERENCE"},
                 {"REFERENCE 3,7\r\n"}},
        EdgeCase{"ShiftDoublePrecision",
                 [](DEVMODE& d) {
                     // 1.08/72 × 300 is exactly 4.5, but 1.08f lies slightly above 1.08, so the
                     // double result rounds to 5.
                     d.dmYResolution = 300;
                     d.dmVerticalOffset = 1.08f;
                 },
                 Emitter::JobStart,
                 {"SHIFT"},
                 {"SHIFT 5\r\n"}},
        EdgeCase{"ReferenceUsesEachAxisResolution",
                 [](DEVMODE& d) {
                     // 72 points is one inch, so each dot count equals its axis's resolution: 203
                     // across from dmPrintQuality and 406 down from dmYResolution.
                     d.dmPrintQuality = 203;
                     d.dmYResolution = 406;
                     d.dmAdjustHorizontal = 72;
                     d.dmAdjustVertical = 72;
                 },
                 Emitter::JobStart,
                 {"REFERENCE"},
                 {"REFERENCE 203,406\r\n"}},
        EdgeCase{"ShiftUsesVerticalResolution",
                 [](DEVMODE& d) {
                     // SHIFT uses only the vertical resolution: 36/72 × 406 = 203.
                     d.dmPrintQuality = 203;
                     d.dmYResolution = 406;
                     d.dmVerticalOffset = 36;
                 },
                 Emitter::JobStart,
                 {"SHIFT"},
                 {"SHIFT 203\r\n"}},
        // Reverse area in single precision: 0.6 points at 300 dpi prints 3 in double.
        EdgeCase{"ReverseSinglePrecision",
                 [](DEVMODE& d) {
                     // The same inputs as ReferenceDoublePrecision, but the area is expected as 2
                     // and 8 rather than 3 and 7, so the reverse size takes the single-precision
                     // path.
                     d.dmFields |= DM_NEGATIVEIMAGE;
                     d.dmNegativeImage = 1;
                     d.dmPrintQuality = d.dmYResolution = 300;
                     d.dmPaperWidth = 0.6f;
                     d.dmPaperLength = 1.8f;
                 },
                 Emitter::PageEnd,
                 {"REVERSE"},
                 {"REVERSE 0,0,2,8\r\n"}},
        // Halfway cases go to the even neighbour (2.5 -> 2, 7.5 -> 8, -2.5 -> -2).
        EdgeCase{"ReferenceTiesToEven",
                 [](DEVMODE& d) {
                     // 0.5 and 1.5 points at 360 dpi are exactly 2.5 and 7.5 dots, so only the tie
                     // rule decides the result.
                     d.dmPrintQuality = d.dmYResolution = 360;
                     d.dmAdjustHorizontal = 0.5f;
                     d.dmAdjustVertical = 1.5f;
                 },
                 Emitter::JobStart,
                 {"REFERENCE"},
                 {"REFERENCE 2,8\r\n"}},
        EdgeCase{"ShiftNegativeTieToEven",
                 [](DEVMODE& d) {
                     // Only the vertical resolution is raised, since SHIFT does not read
                     // dmPrintQuality.
                     d.dmYResolution = 360;
                     d.dmVerticalOffset = -0.5f;
                 },
                 Emitter::JobStart,
                 {"SHIFT"},
                 {"SHIFT -2\r\n"}},
        EdgeCase{"ShiftSmallNegativeKeepsSign",
                 [](DEVMODE& d) { d.dmVerticalOffset = -0.1f; },
                 Emitter::JobStart,
                 {"SHIFT"},
                 {"SHIFT -0\r\n"}},
        EdgeCase{"ReverseTiesToEven",
                 [](DEVMODE& d) {
                     // The reverse area follows the same tie rule: 2.5 and 7.5 dots are printed as
                     // 2 and 8.
                     d.dmFields |= DM_NEGATIVEIMAGE;
                     d.dmNegativeImage = 1;
                     d.dmPrintQuality = d.dmYResolution = 360;
                     d.dmPaperWidth = 0.5f;
                     d.dmPaperLength = 1.5f;
                 },
                 Emitter::PageEnd,
                 {"REVERSE"},
                 {"REVERSE 0,0,2,8\r\n"}}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// ---- User command buffers ---------------------------------------------------

TEST(UserCommand, LengthAboveBufferIsClampedToIt)
{
    // Only the end-job bit is set, so no other user command can add a write.
    DEVMODE dm = Zeroed();
    dm.dmFields = DM_CMDENDJOB;
    std::memset(dm.dmCmdEndJob, 'x', sizeof dm.dmCmdEndJob);
    // The length exceeds the buffer, and the single expected write holds exactly DM_CMD_BUFFER
    // bytes.
    dm.dmCmdEndJobLength = 60000;
    WriteCapture capture;
    CLX_SendUserCommand(FilterOutput(), &dm, DM_CMDENDJOB);
    ExpectWrites(capture.Finish(), {std::string(DM_CMD_BUFFER, 'x')});
}

TEST(UserCommand, EachBitSelectsItsOwnBuffer)
{
    DEVMODE dm = Zeroed();
    dm.dmFields = DM_CMDSTARTJOB | DM_CMDSTARTLABEL | DM_CMDENDLABEL | DM_CMDENDJOB;
    // Each buffer gets distinct text of a distinct length, so reading the wrong buffer or the
    // wrong length would show.
    SetCommand(dm.dmCmdStartJob, dm.dmCmdStartJobLength, "sj");
    SetCommand(dm.dmCmdStartLabel, dm.dmCmdStartLabelLength, "sl1");
    SetCommand(dm.dmCmdEndLabel, dm.dmCmdEndLabelLength, "el12");
    SetCommand(dm.dmCmdEndJob, dm.dmCmdEndJobLength, "ej123");
    WriteCapture capture;
    // The call order differs from the buffers' order, and the writes follow the calls, so each bit
    // picks its own buffer.
    for (FieldBits bit : {DM_CMDENDJOB, DM_CMDSTARTLABEL, DM_CMDSTARTJOB, DM_CMDENDLABEL})
        CLX_SendUserCommand(FilterOutput(), &dm, bit);
    // A bit that names no user command adds no write, as the four-entry expected list shows.
    CLX_SendUserCommand(FilterOutput(), &dm, DM_DARKNESS); // not a command bit
    ExpectWrites(capture.Finish(), {"ej123", "sl1", "sj", "el12"});
}

// ---- Label body ---------------------------------------------------------------

TEST(Bitmap, RowLengthRoundsUpToWholeBytes)
{
    DEVMODE dm = ExampleJob();
    const std::string body = Bitmap(2 * 3, 0);
    WriteCapture capture;
    // Nine dots need two bytes per row (9/8 rounded up), and three rows give the six-byte body;
    // the header reports 2 and 3.
    CLX_SendBitmap(FilterOutput(), &dm, 9, 3, reinterpret_cast<const unsigned char*>(body.data()),
                   body.size());
    ExpectWrites(capture.Finish(), {"BITMAP 0,0,2,3,1,", body, "\r\n"});
}

// ---- A whole collated job as the filter sends it ---------------------------

TEST(Job, StartLabelCommandFollowsEveryCls)
{
    DEVMODE dm = ExampleJob();
    dm.dmFields |= DM_CMDSTARTLABEL;
    // With collation the test repeats the pages itself: 2 copies × 2 pages (from ExampleJob) give
    // four labels.
    dm.dmCollate = 1;
    dm.dmCopies = 2;
    SetCommand(dm.dmCmdStartLabel, dm.dmCmdStartLabelLength, "~S\x01");
    const std::string label = Bitmap(4, 3);

    WriteCapture capture;
    for (int pass = 0; pass < dm.dmCopies; ++pass)
        for (int page = 0; page < dm.dmPageCount; ++page) {
            CLX_SendPageStart(FilterOutput(), &dm);
            CLX_SendBitmap(FilterOutput(), &dm, 32, 1,
                           reinterpret_cast<const unsigned char*>(label.data()), label.size());
            CLX_SendPageEnd(FilterOutput(), &dm);
        }
    // The user command must follow every CLS, not only the first, and PRINT asks for one copy
    // because of collation.
    Writes one = {"CLS\r\n", "~S\x01", "BITMAP 0,0,4,1,1,", label, "\r\n", "PRINT 1,1\r\n"};
    Writes expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), one.begin(), one.end());
    ExpectWrites(capture.Finish(), expected);
}

} // namespace
