// Fuzz target: the stored settings of a PPD (*CorvanAttrData lines) and
// their Base64 form.
//
// Input layout: the first byte picks how the rest becomes PPD text, both
// times after the shipped CLX203 PPD:
//   even: every line of the rest becomes "*CorvanAttrData <line>", so the
//         fuzzer works on attribute specifiers and values;
//   odd:  the rest is appended as it is, so it can also break the PPD
//         syntax around the attributes.
// The PPD is written to a file and opened with ppdOpenFile through the
// binding; then the stored pairs are read the way the stored-settings reader
// does ("Options" pairs, the eight chunked commands), every chunked value is
// decoded into a command buffer, and the whole list is applied to a DEVMODE
// with SetDevmodeFromOptions. Finally the raw input itself is decoded.
//
// Besides the sanitizers: Decode must stay inside the buffer it is given
// (the buffers here are heap blocks of exactly that size, so a byte too far
// is caught), and a command buffer of the DEVMODE must hold what Decode
// gives for the same text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devmode.h"
#include "options.h"

namespace {

CupsLibrary g_cups{};
std::string g_basePpd;
std::string g_ppdPath;

const char* const kChunkedNames[] = {"StartJob",    "StartLabel",    "EndLabel",    "EndJob",
                                     "OriStartJob", "OriStartLabel", "OriEndLabel", "OriEndJob"};

[[noreturn]] void Fail(const char* what, const char* detail = "")
{
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail);
    std::abort();
}

// Decodes into a heap block of exactly `size` bytes and returns the text
// up to its terminating zero byte.
std::vector<unsigned char> DecodeExact(const char* text, size_t size)
{
    std::vector<unsigned char> out(size);
    const size_t n = Decode(text, out.data(), out.size());
    if (n >= size)
        Fail("Decode reports more bytes than the buffer holds");
    if (out[n] != 0)
        Fail("Decode left no zero byte after its output");
    out.resize(n);
    return out;
}

const unsigned char* CommandBuffer(const DEVMODE& dm, const char* name)
{
    static const struct {
        const char* name;
        size_t offset;
    } kBuffers[] = {
        {"StartJob", offsetof(DEVMODE, dmCmdStartJob)},
        {"StartLabel", offsetof(DEVMODE, dmCmdStartLabel)},
        {"EndLabel", offsetof(DEVMODE, dmCmdEndLabel)},
        {"EndJob", offsetof(DEVMODE, dmCmdEndJob)},
        {"OriStartJob", offsetof(DEVMODE, dmOriStartJob)},
        {"OriStartLabel", offsetof(DEVMODE, dmOriStartLabel)},
        {"OriEndLabel", offsetof(DEVMODE, dmOriEndLabel)},
        {"OriEndJob", offsetof(DEVMODE, dmOriEndJob)},
    };
    for (const auto& b : kBuffers) {
        if (std::strcmp(b.name, name) == 0)
            return reinterpret_cast<const unsigned char*>(&dm) + b.offset;
    }
    return nullptr;
}

// The value of the pair named exactly `name`. cupsGetOption ignores letter
// case, the catalogue does not: "startlabel" is not "StartLabel" to it.
const char* ExactOption(const char* name, int count, const cups_option_t* options)
{
    for (int i = count - 1; i >= 0; --i) {
        if (std::strcmp(options[i].name, name) == 0)
            return options[i].value;
    }
    return nullptr;
}

std::string BuildPpd(const uint8_t* data, size_t size)
{
    std::string ppd = g_basePpd;
    if (size == 0)
        return ppd;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        return ppd + rest;
    std::istringstream lines(rest);
    std::string line;
    while (std::getline(lines, line))
        ppd += "*CorvanAttrData " + line + "\n";
    return ppd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (LoadCupsLibrary(&g_cups) != 0)
        Fail("libcups cannot be loaded");
    std::ifstream in(CLX_PPD_PATH, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    g_basePpd = text.str();
    if (g_basePpd.empty())
        Fail("the PPD cannot be read", CLX_PPD_PATH);
    if (g_basePpd.back() != '\n')
        g_basePpd += '\n';
    // The PPD is rewritten for every input: in memory where there is a
    // tmpfs for it, not on a disk.
    char shmName[] = "/dev/shm/clx-fuzz-attr-XXXXXX";
    char tmpName[] = "/tmp/clx-fuzz-attr-XXXXXX";
    char* name = shmName;
    int fd = mkstemp(shmName);
    if (fd < 0) {
        name = tmpName;
        fd = mkstemp(tmpName);
    }
    if (fd < 0)
        Fail("no scratch file");
    close(fd);
    g_ppdPath = name;
    std::atexit([] { unlink(g_ppdPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The raw bytes as one Base64 text, into small and full-size buffers.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    DecodeExact(raw.c_str(), DM_CMD_BUFFER);
    DecodeExact(raw.c_str(), 1 + (size ? data[0] % 8 : 0));

    const std::string ppdText = BuildPpd(data, size);
    {
        std::ofstream out(g_ppdPath, std::ios::binary | std::ios::trunc);
        out << ppdText;
    }
    ppd_file_t* ppd = g_cups.ppdOpenFile(g_ppdPath.c_str());
    if (!ppd)
        return 0;
    g_cups.ppdMarkDefaults(ppd);

    cups_option_t* options = nullptr;
    int count = 0;
    // The "Options" pairs, split at their first "=" as the reader does.
    for (ppd_attr_t* attr = g_cups.ppdFindAttr(ppd, "CorvanAttrData", "Options"); attr;
         attr = g_cups.ppdFindNextAttr(ppd, "CorvanAttrData", "Options")) {
        if (!attr->value)
            continue;
        std::string pair(attr->value);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            continue;
        count = g_cups.cupsAddOption(pair.substr(0, eq).c_str(), pair.c_str() + eq + 1, count,
                                     &options);
    }
    for (const char* name : kChunkedNames) {
        const int before = count;
        const int after = GetPrinterOptionsCommand(&options, &g_cups, ppd, name, &count);
        if (after != count || after < before)
            Fail("GetPrinterOptionsCommand count", name);
        if (const char* joined = ExactOption(name, count, options)) {
            if (std::strlen(joined) > JOINED_VALUE_MAX)
                Fail("joined value beyond its limit", name);
            DecodeExact(joined, DM_CMD_BUFFER);
        }
    }

    DEVMODE dm{};
    SetDevmodeFromOptions(&g_cups, ppd, &dm, count, options);
    for (const char* name : kChunkedNames) {
        // A name the PPD itself defines as an option takes the PPD's choice.
        const char* value = ExactOption(name, count, options);
        if (!value || g_cups.ppdFindOption(ppd, name))
            continue;
        const std::vector<unsigned char> expected = DecodeExact(value, DM_CMD_BUFFER);
        const unsigned char* buffer = CommandBuffer(dm, name);
        if (std::memcmp(buffer, expected.data(), expected.size()) != 0 ||
            buffer[expected.size()] != 0)
            Fail("command buffer differs from Decode of its value", name);
    }

    if (options)
        g_cups.cupsFreeOptions(count, options);
    g_cups.ppdClose(ppd);
    return 0;
}
