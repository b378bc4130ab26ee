// Driver option catalogue, keyword vocabularies and the device-mode record
// shared by the filter and the settings utility.
#pragma once

#include <cstdint>

// Option identifiers, grouped by hundreds.
enum : int32_t {
    OPT_PageSize = 1,
    OPT_MirrorImage = 6,
    OPT_NegativeImage = 7,
    OPT_Orientation = 8,
    OPT_MediaMethod = 101,
    OPT_PaperType = 102,
    OPT_MarkHeight = 103,
    OPT_MarkOffset = 104,
    OPT_PostAction = 105,
    OPT_Occurrence = 106,
    OPT_Interval = 107,
    OPT_FeedOffset = 108,
    OPT_VerticalOffset = 109,
    OPT_PrintSpeed = 201,
    OPT_Darkness = 202,
    OPT_DirectBuffer = 203,
    OPT_StoredGraphics = 204,
    OPT_Resolution = 205,
    OPT_XResolution = 206,
    OPT_YResolution = 207,
    OPT_AdjustHorizontal = 301, // catalogue name is "AdjustHoriaontal"
    OPT_AdjustVertical = 302,
    OPT_FunctionCharacter = 403,
    OPT_LenStartJob = 404,
    OPT_StartJob = 405,
    OPT_LenStartLabel = 406,
    OPT_StartLabel = 407,
    OPT_LenEndLabel = 408,
    OPT_EndLabel = 409,
    OPT_LenEndJob = 410,
    OPT_EndJob = 411,
    OPT_OriStartJob = 450,
    OPT_OriStartLabel = 451,
    OPT_OriEndLabel = 452,
    OPT_OriEndJob = 453,
    OPT_OptionDisplayUnit = 601,
};

// dmFields bits.
enum : uint32_t {
    DM_ORIENTATION = 0x00000001,
    DM_PAPERLENGTH = 0x00000002,
    DM_PAPERWIDTH = 0x00000004,
    DM_MIRRORIMAGE = 0x00000008,
    DM_NEGATIVEIMAGE = 0x00000010,
    DM_MEDIAMETHOD = 0x00000020,
    DM_MEDIATYPE = 0x00000040,
    DM_GAPHEIGHT = 0x00000080,
    DM_GAPOFFSET = 0x00000100,
    DM_POSTACTION = 0x00000200,
    DM_OCCURRENCE = 0x00000400,
    DM_CUTINTERVAL = 0x00000800,
    DM_FEEDOFFSET = 0x00001000,
    DM_VERTICALOFFSET = 0x00002000,
    DM_PRINTSPEED = 0x00004000,
    DM_DARKNESS = 0x00008000,
    DM_DIRECTBUFFER = 0x00010000,
    DM_STOREDGRAPHICS = 0x00020000,
    DM_ADJUSTHORIZONTAL = 0x00040000,
    DM_ADJUSTVERTICAL = 0x00080000,
    DM_CMDSTARTJOB = 0x00100000,
    DM_CMDSTARTLABEL = 0x00200000,
    DM_CMDENDLABEL = 0x00400000,
    DM_CMDENDJOB = 0x00800000,
    DM_FUNCTIONCHARACTER = 0x01000000,
    DM_PRINTQUALITY = 0x04000000,
    DM_YRESOLUTION = 0x08000000,
    DM_OPTIONSAPPLIED = 0x10000000,
};

constexpr int DM_CMD_BUFFER = 1024; // each command/notation buffer, zero byte included

struct DEVMODE {
    uint16_t dmSize;
    uint32_t dmFields;
    uint16_t dmOrientation;
    uint16_t dmPaperSize;
    float dmPaperLength;
    float dmPaperWidth;
    uint16_t dmMirrorImage;
    uint16_t dmNegativeImage;
    uint16_t dmMediaMethod;
    uint16_t dmMediaType;
    float dmGapHeight;
    float dmGapOffset;
    uint16_t dmPostAction;
    uint16_t dmOccurrence;
    uint16_t dmCutInterval;
    float dmFeedOffset;
    float dmVerticalOffset;
    uint16_t dmPrintSpeed;
    uint16_t dmDarkness;
    uint16_t dmDirectBuffer;
    uint16_t dmStoredGriphics;
    float dmAdjustHorizontal;
    float dmAdjustVertical;
    uint16_t dmCmdStartJobLength;
    uint16_t dmCmdStartLabelLength;
    uint16_t dmCmdEndLabelLength;
    uint16_t dmCmdEndJobLength;
    unsigned char dmCmdStartJob[DM_CMD_BUFFER];
    unsigned char dmCmdStartLabel[DM_CMD_BUFFER];
    unsigned char dmCmdEndLabel[DM_CMD_BUFFER];
    unsigned char dmCmdEndJob[DM_CMD_BUFFER];
    char dmFunctionCharacter;
    char dmOriStartJob[DM_CMD_BUFFER];
    char dmOriStartLabel[DM_CMD_BUFFER];
    char dmOriEndLabel[DM_CMD_BUFFER];
    char dmOriEndJob[DM_CMD_BUFFER];
    uint16_t dmMetric;
    uint16_t dmPrintQuality;
    uint16_t dmXResolution;
    uint16_t dmYResolution;
    uint16_t dmCopies;
    uint16_t dmPageCount;
    uint16_t dmPagesSent;
    uint16_t dmCollate;
};

struct OptionType {
    int32_t id;
    const char* name;
};

constexpr int OPTION_COUNT = 36;
constexpr int OPTION_NAME_MAX = 18; // longest name (17) and its zero byte

// The catalogue in table order (walked in this order by resolution and write-back).
extern const OptionType g_optionTypes[OPTION_COUNT];

// Copies the name of option `id` into `name` (at least OPTION_NAME_MAX bytes).
// Returns -1 (16 bits, all set) when found, 0 otherwise (name untouched).
int16_t get_option_name_byID(char* name, int32_t id);
const OptionType* GetOptionTypeByName(const char* name);
int32_t GetOptionIDByName(const char* name);
float OnValidValue(float value, float min, float max);

// Keyword to number by the option's vocabulary; a null text gives 0.
// Options without a vocabulary give 0.
int GetItemIndexByValue(int32_t id, const char* text);

// dmFields bit of an option, 0 when it has none.
uint32_t GetOptionFieldBit(int32_t id);
