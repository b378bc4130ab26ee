// Driver option catalogue, keyword vocabularies and the device-mode record
// shared by the filter and the settings utility.
#pragma once

#include <cstddef>
#include <cstdint>

// Option identifiers: a type of their own, so a field bit, a count or a
// position cannot be passed where an option is meant. The numbers are those
// the catalogue gives; they never reach a PPD or the printer.
enum class OptionId : int32_t {};

constexpr int32_t ToRaw(OptionId id)
{
    return static_cast<int32_t>(id);
}

constexpr OptionId OPT_NONE{0};
constexpr OptionId OPT_PageSize{1};
constexpr OptionId OPT_MirrorImage{6};
constexpr OptionId OPT_NegativeImage{7};
constexpr OptionId OPT_Orientation{8};
constexpr OptionId OPT_MediaMethod{101};
constexpr OptionId OPT_PaperType{102};
constexpr OptionId OPT_MarkHeight{103};
constexpr OptionId OPT_MarkOffset{104};
constexpr OptionId OPT_PostAction{105};
constexpr OptionId OPT_Occurrence{106};
constexpr OptionId OPT_Interval{107};
constexpr OptionId OPT_FeedOffset{108};
constexpr OptionId OPT_VerticalOffset{109};
constexpr OptionId OPT_PrintSpeed{201};
constexpr OptionId OPT_Darkness{202};
constexpr OptionId OPT_DirectBuffer{203};
constexpr OptionId OPT_StoredGraphics{204};
constexpr OptionId OPT_Resolution{205};
constexpr OptionId OPT_XResolution{206};
constexpr OptionId OPT_YResolution{207};
constexpr OptionId OPT_AdjustHorizontal{301}; // catalogue name is "AdjustHoriaontal"
constexpr OptionId OPT_AdjustVertical{302};
constexpr OptionId OPT_FunctionCharacter{403};
constexpr OptionId OPT_LenStartJob{404};
constexpr OptionId OPT_StartJob{405};
constexpr OptionId OPT_LenStartLabel{406};
constexpr OptionId OPT_StartLabel{407};
constexpr OptionId OPT_LenEndLabel{408};
constexpr OptionId OPT_EndLabel{409};
constexpr OptionId OPT_LenEndJob{410};
constexpr OptionId OPT_EndJob{411};
constexpr OptionId OPT_OriStartJob{450};
constexpr OptionId OPT_OriStartLabel{451};
constexpr OptionId OPT_OriEndLabel{452};
constexpr OptionId OPT_OriEndJob{453};
constexpr OptionId OPT_OptionDisplayUnit{601};

// A set of dmFields bits. It reads as the plain 32-bit set the record
// stores, but nothing converts into it by accident: an option identifier or
// a bare number is refused where bits are expected.
struct FieldBits {
    uint32_t mask;
    constexpr operator uint32_t() const { return mask; }
};

constexpr FieldBits DM_NONE{0};
constexpr FieldBits DM_ORIENTATION{0x00000001};
constexpr FieldBits DM_PAPERLENGTH{0x00000002};
constexpr FieldBits DM_PAPERWIDTH{0x00000004};
constexpr FieldBits DM_MIRRORIMAGE{0x00000008};
constexpr FieldBits DM_NEGATIVEIMAGE{0x00000010};
constexpr FieldBits DM_MEDIAMETHOD{0x00000020};
constexpr FieldBits DM_MEDIATYPE{0x00000040};
constexpr FieldBits DM_GAPHEIGHT{0x00000080};
constexpr FieldBits DM_GAPOFFSET{0x00000100};
constexpr FieldBits DM_POSTACTION{0x00000200};
constexpr FieldBits DM_OCCURRENCE{0x00000400};
constexpr FieldBits DM_CUTINTERVAL{0x00000800};
constexpr FieldBits DM_FEEDOFFSET{0x00001000};
constexpr FieldBits DM_VERTICALOFFSET{0x00002000};
constexpr FieldBits DM_PRINTSPEED{0x00004000};
constexpr FieldBits DM_DARKNESS{0x00008000};
constexpr FieldBits DM_DIRECTBUFFER{0x00010000};
constexpr FieldBits DM_STOREDGRAPHICS{0x00020000};
constexpr FieldBits DM_ADJUSTHORIZONTAL{0x00040000};
constexpr FieldBits DM_ADJUSTVERTICAL{0x00080000};
constexpr FieldBits DM_CMDSTARTJOB{0x00100000};
constexpr FieldBits DM_CMDSTARTLABEL{0x00200000};
constexpr FieldBits DM_CMDENDLABEL{0x00400000};
constexpr FieldBits DM_CMDENDJOB{0x00800000};
constexpr FieldBits DM_FUNCTIONCHARACTER{0x01000000};
constexpr FieldBits DM_PRINTQUALITY{0x04000000};
constexpr FieldBits DM_YRESOLUTION{0x08000000};
constexpr FieldBits DM_OPTIONSAPPLIED{0x10000000};

constexpr int DM_CMD_BUFFER = 1024; // each command/notation buffer, zero byte included

// dmOccurrence: which labels a counted cut (cutter, partial cutter) follows.
constexpr uint16_t DM_CUT_EVERY_LABEL = 0;
constexpr uint16_t DM_CUT_AFTER_COPIES = 1;
constexpr uint16_t DM_CUT_AFTER_JOB = 2; // counts every label of the job
constexpr uint16_t DM_CUT_AT_INTERVAL = 3;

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

// ---- The option descriptor table ----------------------------------------
//
// Every fact about a driver option stands in one row of g_optionTypes: its
// identifier and name, how its value text is read, the DEVMODE field it
// fills, the dmFields bit that says the field holds a value, its keyword
// vocabulary, the range the field is kept in, and how the settings utility
// stores it. Option resolution, the write-back of the stored attributes,
// the look-ups below, the filter's user commands and the settings window's
// widget binding all walk this one table; adding an option is one row here
// (plus, for a new printer command, its emitter).
//
// A widget binding finds its row with FindOption and reaches the field with
// OptionField / OptionU16 / OptionFloat / OptionChar / OptionBuffer; the
// field type says which.

// How an option's value text becomes its field.
enum class OptionKind : uint8_t {
    PageSize,      // a PageSize choice: its position among the non-"Custom" choices
    Flag,          // "False" is off, any other text on
    Orientation,   // 1 to 4; any other number is 1
    Keyword,       // a word of the option's vocabulary
    Integer,       // a decimal integer
    Points,        // a decimal number of points
    Resolution,    // a keyword; its PPD code gives both resolutions
    Character,     // one character; a missing text is a space
    CommandLength, // the byte count of a stored command, capped to its buffer
    Base64,        // command bytes or a notation text in Base64
    DisplayUnit,   // "AUTO" (by the language), "MM" or inches
    Unread,        // named in the catalogue, never read
};

// The type of the DEVMODE field an option fills.
enum class FieldType : uint8_t {
    None,   // the option fills no field
    U16,    // uint16_t
    Float,  // float, points
    Char,   // one char
    Buffer, // DM_CMD_BUFFER bytes
};

struct FieldRef {
    FieldType type;
    uint16_t offset; // of the field in DEVMODE
};

// The range a field is kept in after resolution. The upper bounds of some
// depend on the current label stock.
enum class RangeKind : uint8_t {
    None,
    Fixed,       // min to max
    PaperWidth,  // min to the stock's width
    PaperLength, // min to the stock's length
    GapOffset,   // by media type: gaps +-length, marks 0 to length, else free
};

struct OptionRange {
    RangeKind kind;
    float min;
    float max;
};

// Where the settings utility keeps the option in the printer's PPD.
enum class Storage : uint8_t {
    PpdDefault,       // the option's "*Default...:" line
    Attribute,        // one "*CorvanAttrData Options:" line
    ChunkedAttribute, // "*CorvanAttrData <name><k>:key=" lines
    NotStored,
};

struct Keyword {
    const char* word;
    int value;
    const char* ipp = nullptr; // the word on the IPP side (printer application)
};

// Words and their numbers. A word outside the list gives `other`; a numeric
// vocabulary reads the text's leading integer instead.
struct Vocabulary {
    const Keyword* words;
    int count;
    int other;
    bool numeric;
};

// How the printer application shows an option over IPP: the unit of its
// attribute's values. Lengths travel in hundredths of a millimetre, as IPP's
// media attributes do.
enum class IppUnit : uint8_t {
    None,        // not a setting on the IPP side
    Keyword,     // the vocabulary's IPP words
    Boolean,     // true / false
    Integer,     // a plain integer
    Hundredths,  // a length, hundredths of a millimetre
    Orientation, // IPP orientation-requested enum (3 to 6)
    Darkness,    // printer-darkness-configured, 0 to 100 over the model's levels
    Speed,       // print-speed, hundredths of a millimetre per second
    Text,        // text: a character or a user command in the editor's notation
    Media,       // a media keyword: one of the printer's stocks
};

struct OptionType {
    OptionId id;
    const char* name; // the key in PPDs, job options and stored attributes
    OptionKind kind;
    FieldRef field;
    FieldBits bit; // DM_NONE: the field is always taken as valid
    const Vocabulary* vocabulary;
    int missing; // field value when the value text is missing (Integer, Orientation)
    OptionRange range;
    Storage storage;
    int8_t attrSlot; // position among the stored attribute lines, -1 for none
    const char* ipp; // the printer application's IPP attribute, null when none
    IppUnit ippUnit;
};

constexpr int OPTION_COUNT = 36;
constexpr int OPTION_NAME_MAX = 18; // longest name (17) and its zero byte

// The catalogue in table order (walked in this order by resolution and write-back).
extern const OptionType g_optionTypes[OPTION_COUNT];

// The row of `id`, or null.
const OptionType* FindOption(OptionId id);

// The option's field in `dm`; null when it has none or is of another type.
void* OptionField(DEVMODE* dm, const OptionType& option);
uint16_t* OptionU16(DEVMODE* dm, const OptionType& option);
float* OptionFloat(DEVMODE* dm, const OptionType& option);
char* OptionChar(DEVMODE* dm, const OptionType& option);
unsigned char* OptionBuffer(DEVMODE* dm, const OptionType& option);
const unsigned char* OptionBuffer(const DEVMODE* dm, const OptionType& option);

// The name the option is stored under as a CorvanAttrData attribute, or
// null when it is not stored as one.
const char* StoredAttributeName(const OptionType& option);

// A user command: the option holding its bytes, the one holding their
// count and the one holding the text the user typed.
struct UserCommand {
    OptionId command;
    OptionId length;
    OptionId notation;
};

constexpr int USER_COMMAND_COUNT = 4;
extern const UserCommand g_userCommands[USER_COMMAND_COUNT];

// The user command whose field bit is `bit`, or null.
const UserCommand* FindUserCommand(FieldBits bit);
// Its bytes in `dm` and their count, capped to the buffer.
const unsigned char* UserCommandBytes(const DEVMODE* dm, const UserCommand& command,
                                      size_t* length);

// Copies the name of option `id` into `name` (at least OPTION_NAME_MAX bytes).
// Returns -1 (16 bits, all set) when found, 0 otherwise (name untouched).
int16_t get_option_name_byID(char* name, OptionId id);
const OptionType* GetOptionTypeByName(const char* name);
// OPT_NONE when there is no such option.
OptionId GetOptionIDByName(const char* name);
float OnValidValue(float value, float min, float max);

// Keyword to number by the option's vocabulary; a null text gives 0.
// Options without a vocabulary give 0.
int GetItemIndexByValue(OptionId id, const char* text);

// dmFields bit of an option, DM_NONE when it has none.
FieldBits GetOptionFieldBit(OptionId id);
