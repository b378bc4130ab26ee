/*
 * Defines the option catalogue: one descriptor row per driver option, the keyword vocabularies
 * some rows point at, the user-command triples, and the look-ups over them. Each row names its
 * DEVMODE field by a type tag and a byte offset. OptionField adds that offset to the record's
 * address, and the typed accessors return the pointer only when the requested type matches the
 * row's tag. FindOption, GetOptionTypeByName and FindUserCommand scan their tables front to back,
 * so the first matching row is the one returned. The tables are constant and shared by every
 * caller.
 */
#include "devmode.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each entry pairs the word a PPD or job option uses with the number stored in the field and the
// word used on the IPP side. GetItemIndexByValue matches only the first column, case-sensitively,
// so "normal" falls through to the vocabulary's other value.
constexpr Keyword kMediaMethod[] = {
    {"Normal", 0, "auto"}, {"Direct", 1, "direct-thermal"}, {"Transfer", 2, "thermal-transfer"}};
// ClampToRange tests these numbers on dmMediaType: 0 (gaps) allows a mark offset of plus or minus
// the stock length, 1 (marks) allows 0 to the length, and 2 leaves the offset unclamped.
constexpr Keyword kPaperType[] = {
    {"LabelGaps", 0, "gap"}, {"LabelMark", 1, "mark"}, {"Continue", 2, "continuous"}};
// Numbered 0 to 4 in list order, so reordering the entries changes the number a given word yields.
constexpr Keyword kPostAction[] = {{"None", 0, "none"},
                                   {"TearOff", 1, "tear-off"},
                                   {"PeelOff", 2, "peel-off"},
                                   {"Cut", 3, "cutter"},
                                   {"PartialCut", 4, "partial-cutter"}};
// Takes its numbers from the DM_CUT_ constants, so they stay those the header defines for
// dmOccurrence.
constexpr Keyword kOccurrence[] = {{"Every", DM_CUT_EVERY_LABEL, "every-label"},
                                   {"Copies", DM_CUT_AFTER_COPIES, "after-copies"},
                                   {"Job", DM_CUT_AFTER_JOB, "after-job"},
                                   {"Specified", DM_CUT_AT_INTERVAL, "interval"}};
// Words are matched exactly: an unlisted spelling such as "auto" yields other (0), the same number
// as "Auto".
constexpr Keyword kDirectBuffer[] = {
    {"Auto", 0, "auto"}, {"8bit", 1, "8-bit"}, {"Rel", 2, "relative"}, {"Disable", 3, "disabled"}};
// Any unlisted word yields 0, the same number as "Auto".
constexpr Keyword kStoredGraphics[] = {{"Auto", 0, "auto"}, {"Pcx", 1, "pcx"}};
// These entries carry no IPP word, so ipp keeps its null default. The values are dots per inch,
// kept in dmPrintQuality when the choice's PPD code gives no resolution pair.
constexpr Keyword kResolution[] = {{"203dpi", 203}, {"300dpi", 300}, {"600dpi", 600}};

// Deduces N from the array, so the count cannot drift from the entries; for example, kPostAction
// has 5 entries and gets count 5. The trailing false marks a word vocabulary, not a numeric one.
template <size_t N>
constexpr Vocabulary Words(const Keyword (&words)[N], int other)
{
    return {words, static_cast<int>(N), other, false};
}

constexpr Vocabulary kMediaMethodWords = Words(kMediaMethod, 0);
constexpr Vocabulary kPaperTypeWords = Words(kPaperType, 0);
constexpr Vocabulary kPostActionWords = Words(kPostAction, 0);
constexpr Vocabulary kOccurrenceWords = Words(kOccurrence, 0);
constexpr Vocabulary kDirectBufferWords = Words(kDirectBuffer, 0);
constexpr Vocabulary kStoredGraphicsWords = Words(kStoredGraphics, 0);
// The only word vocabulary with a nonzero fallback: an unknown keyword such as "150dpi" gives 203.
constexpr Vocabulary kResolutionWords = Words(kResolution, 203);
// Has no words and numeric is true, so GetItemIndexByValue returns atoi of the text: "6ips" gives
// 6, and a text without leading digits gives 0. PrintSpeed is the only row that points at it.
constexpr Vocabulary kLeadingInteger = {nullptr, 0, 0, true};

// With RangeKind::None, ClampToRange leaves the field untouched, and min and max are not read.
constexpr OptionRange kFree = {RangeKind::None, 0.0f, 0.0f};
// Bounds are in points, and 72 points make one inch, so offsets stay within one inch either way:
// 100 becomes 72 and -80 becomes -72.
constexpr OptionRange kOneInch = {RangeKind::Fixed, -72.0f, 72.0f};
// Zero to one inch: a negative mark height is raised to 0 and 90 is lowered to 72.
constexpr OptionRange kUpToOneInch = {RangeKind::Fixed, 0.0f, 72.0f};
// The upper bound is the stock width passed to ClampToRange at clamp time; the max stored here is
// not read.
constexpr OptionRange kAcrossStock = {RangeKind::PaperWidth, 0.0f, 0.0f};
// The upper bound is the stock length passed at clamp time; the stored max is not read.
constexpr OptionRange kAlongStock = {RangeKind::PaperLength, 0.0f, 0.0f};
// Both bounds come at clamp time from dmMediaType and the stock length.
constexpr OptionRange kGapOffset = {RangeKind::GapOffset, 0.0f, 0.0f};

// Offset 0 is never applied: OptionField returns null for FieldType::None before it adds the
// offset.
constexpr FieldRef kNoField = {FieldType::None, 0};

} // namespace

// Records the member's byte offset, narrowed to 16 bits, together with the type tag the accessors
// check. The tag must match the member's real type, because OptionU16 and the other accessors cast
// the address on the strength of the tag alone.
#define CLX_FIELD(type, member)                                                                    \
    FieldRef                                                                                       \
    {                                                                                              \
        FieldType::type, static_cast<uint16_t>(offsetof(DEVMODE, member))                          \
    }

// Table order matters: resolution and write-back walk it front to back.
// "AdjustHoriaontal" is the stored spelling; PPDs and saved settings use it.
// The last column orders the stored attribute lines.
const OptionType g_optionTypes[OPTION_COUNT] = {
    // clang-format off
    {OPT_PageSize, "PageSize", OptionKind::PageSize, CLX_FIELD(U16, dmPaperSize), DM_NONE, nullptr, 0, kFree, Storage::PpdDefault, -1, "media", IppUnit::Media},
    {OPT_MirrorImage, "MirrorImage", OptionKind::Flag, CLX_FIELD(U16, dmMirrorImage), DM_MIRRORIMAGE, nullptr, 0, kFree, Storage::PpdDefault, -1, "clx-mirror-image", IppUnit::Boolean},
    {OPT_NegativeImage, "NegativeImage", OptionKind::Flag, CLX_FIELD(U16, dmNegativeImage), DM_NEGATIVEIMAGE, nullptr, 0, kFree, Storage::PpdDefault, -1, "clx-negative-image", IppUnit::Boolean},
    {OPT_Orientation, "Orientation", OptionKind::Orientation, CLX_FIELD(U16, dmOrientation), DM_ORIENTATION, nullptr, 1, kFree, Storage::Attribute, 0, "orientation-requested", IppUnit::Orientation},
    {OPT_MediaMethod, "MediaMethod", OptionKind::Keyword, CLX_FIELD(U16, dmMediaMethod), DM_MEDIAMETHOD, &kMediaMethodWords, 0, kFree, Storage::PpdDefault, -1, "clx-ribbon", IppUnit::Keyword},
    {OPT_PaperType, "PaperType", OptionKind::Keyword, CLX_FIELD(U16, dmMediaType), DM_MEDIATYPE, &kPaperTypeWords, 0, kFree, Storage::PpdDefault, -1, "media-tracking", IppUnit::Keyword},
    {OPT_MarkHeight, "MarkHeight", OptionKind::Points, CLX_FIELD(Float, dmGapHeight), DM_GAPHEIGHT, nullptr, 0, kUpToOneInch, Storage::Attribute, 1, "clx-mark-height", IppUnit::Hundredths},
    {OPT_MarkOffset, "MarkOffset", OptionKind::Points, CLX_FIELD(Float, dmGapOffset), DM_GAPOFFSET, nullptr, 0, kGapOffset, Storage::Attribute, 2, "clx-mark-offset", IppUnit::Hundredths},
    {OPT_PostAction, "PostAction", OptionKind::Keyword, CLX_FIELD(U16, dmPostAction), DM_POSTACTION, &kPostActionWords, 0, kFree, Storage::PpdDefault, -1, "clx-post-action", IppUnit::Keyword},
    {OPT_Occurrence, "Occurrence", OptionKind::Keyword, CLX_FIELD(U16, dmOccurrence), DM_OCCURRENCE, &kOccurrenceWords, 0, kFree, Storage::PpdDefault, -1, "clx-cut-occurrence", IppUnit::Keyword},
    {OPT_Interval, "Interval", OptionKind::Integer, CLX_FIELD(U16, dmCutInterval), DM_CUTINTERVAL, nullptr, 1, kFree, Storage::Attribute, 3, "clx-cut-interval", IppUnit::Integer},
    {OPT_FeedOffset, "FeedOffset", OptionKind::Points, CLX_FIELD(Float, dmFeedOffset), DM_FEEDOFFSET, nullptr, 0, kOneInch, Storage::Attribute, 4, "clx-feed-offset", IppUnit::Hundredths},
    {OPT_VerticalOffset, "VerticalOffset", OptionKind::Points, CLX_FIELD(Float, dmVerticalOffset), DM_VERTICALOFFSET, nullptr, 0, kOneInch, Storage::Attribute, 5, "clx-vertical-shift", IppUnit::Hundredths},
    {OPT_PrintSpeed, "PrintSpeed", OptionKind::Integer, CLX_FIELD(U16, dmPrintSpeed), DM_PRINTSPEED, &kLeadingInteger, 20, kFree, Storage::PpdDefault, -1, "print-speed", IppUnit::Speed},
    {OPT_Darkness, "Darkness", OptionKind::Integer, CLX_FIELD(U16, dmDarkness), DM_DARKNESS, nullptr, 1, kFree, Storage::PpdDefault, -1, "printer-darkness-configured", IppUnit::Darkness},
    {OPT_DirectBuffer, "DirectBuffer", OptionKind::Keyword, CLX_FIELD(U16, dmDirectBuffer), DM_DIRECTBUFFER, &kDirectBufferWords, 0, kFree, Storage::PpdDefault, -1, "clx-direct-buffer", IppUnit::Keyword},
    {OPT_StoredGraphics, "StoredGraphics", OptionKind::Keyword, CLX_FIELD(U16, dmStoredGriphics), DM_STOREDGRAPHICS, &kStoredGraphicsWords, 0, kFree, Storage::PpdDefault, -1, "clx-graphics-format", IppUnit::Keyword},
    {OPT_Resolution, "Resolution", OptionKind::Resolution, CLX_FIELD(U16, dmPrintQuality), DM_NONE, &kResolutionWords, 0, kFree, Storage::NotStored, -1, nullptr, IppUnit::None},
    {OPT_XResolution, "XResolution", OptionKind::Unread, kNoField, DM_NONE, nullptr, 0, kFree, Storage::NotStored, -1, nullptr, IppUnit::None},
    {OPT_YResolution, "YResolution", OptionKind::Unread, kNoField, DM_NONE, nullptr, 0, kFree, Storage::NotStored, -1, nullptr, IppUnit::None},
    {OPT_AdjustHorizontal, "AdjustHoriaontal", OptionKind::Points, CLX_FIELD(Float, dmAdjustHorizontal), DM_ADJUSTHORIZONTAL, nullptr, 0, kAcrossStock, Storage::Attribute, 6, "media-left-offset", IppUnit::Hundredths},
    {OPT_AdjustVertical, "AdjustVertical", OptionKind::Points, CLX_FIELD(Float, dmAdjustVertical), DM_ADJUSTVERTICAL, nullptr, 0, kAlongStock, Storage::Attribute, 7, "media-top-offset", IppUnit::Hundredths},
    {OPT_FunctionCharacter, "FunctionCharacter", OptionKind::Character, CLX_FIELD(Char, dmFunctionCharacter), DM_FUNCTIONCHARACTER, nullptr, 0, kFree, Storage::Attribute, 8, "clx-function-character", IppUnit::Text},
    {OPT_StartJob, "StartJob", OptionKind::Base64, CLX_FIELD(Buffer, dmCmdStartJob), DM_CMDSTARTJOB, nullptr, 0, kFree, Storage::ChunkedAttribute, 13, nullptr, IppUnit::None},
    {OPT_StartLabel, "StartLabel", OptionKind::Base64, CLX_FIELD(Buffer, dmCmdStartLabel), DM_CMDSTARTLABEL, nullptr, 0, kFree, Storage::ChunkedAttribute, 14, nullptr, IppUnit::None},
    {OPT_EndLabel, "EndLabel", OptionKind::Base64, CLX_FIELD(Buffer, dmCmdEndLabel), DM_CMDENDLABEL, nullptr, 0, kFree, Storage::ChunkedAttribute, 15, nullptr, IppUnit::None},
    {OPT_EndJob, "EndJob", OptionKind::Base64, CLX_FIELD(Buffer, dmCmdEndJob), DM_CMDENDJOB, nullptr, 0, kFree, Storage::ChunkedAttribute, 16, nullptr, IppUnit::None},
    {OPT_LenStartJob, "LenStartJob", OptionKind::CommandLength, CLX_FIELD(U16, dmCmdStartJobLength), DM_NONE, nullptr, 0, kFree, Storage::Attribute, 9, nullptr, IppUnit::None},
    {OPT_LenStartLabel, "LenStartLabel", OptionKind::CommandLength, CLX_FIELD(U16, dmCmdStartLabelLength), DM_NONE, nullptr, 0, kFree, Storage::Attribute, 10, nullptr, IppUnit::None},
    {OPT_LenEndLabel, "LenEndLabel", OptionKind::CommandLength, CLX_FIELD(U16, dmCmdEndLabelLength), DM_NONE, nullptr, 0, kFree, Storage::Attribute, 11, nullptr, IppUnit::None},
    {OPT_LenEndJob, "LenEndJob", OptionKind::CommandLength, CLX_FIELD(U16, dmCmdEndJobLength), DM_NONE, nullptr, 0, kFree, Storage::Attribute, 12, nullptr, IppUnit::None},
    {OPT_OriStartJob, "OriStartJob", OptionKind::Base64, CLX_FIELD(Buffer, dmOriStartJob), DM_NONE, nullptr, 0, kFree, Storage::ChunkedAttribute, 17, "clx-start-job-command", IppUnit::Text},
    {OPT_OriStartLabel, "OriStartLabel", OptionKind::Base64, CLX_FIELD(Buffer, dmOriStartLabel), DM_NONE, nullptr, 0, kFree, Storage::ChunkedAttribute, 18, "clx-start-label-command", IppUnit::Text},
    {OPT_OriEndLabel, "OriEndLabel", OptionKind::Base64, CLX_FIELD(Buffer, dmOriEndLabel), DM_NONE, nullptr, 0, kFree, Storage::ChunkedAttribute, 19, "clx-end-label-command", IppUnit::Text},
    {OPT_OriEndJob, "OriEndJob", OptionKind::Base64, CLX_FIELD(Buffer, dmOriEndJob), DM_NONE, nullptr, 0, kFree, Storage::ChunkedAttribute, 20, "clx-end-job-command", IppUnit::Text},
    {OPT_OptionDisplayUnit, "OptionDisplayUnit", OptionKind::DisplayUnit, CLX_FIELD(U16, dmMetric), DM_NONE, nullptr, 0, kFree, Storage::NotStored, -1, nullptr, IppUnit::None},
    // clang-format on
};

#undef CLX_FIELD

// Each triple ties a byte-buffer option to its length option and its notation option, in the order
// start job, start label, end label, end job. FindUserCommand and LimitCommandLengths walk the
// triples in this order.
const UserCommand g_userCommands[USER_COMMAND_COUNT] = {
    {OPT_StartJob, OPT_LenStartJob, OPT_OriStartJob},
    {OPT_StartLabel, OPT_LenStartLabel, OPT_OriStartLabel},
    {OPT_EndLabel, OPT_LenEndLabel, OPT_OriEndLabel},
    {OPT_EndJob, OPT_LenEndJob, OPT_OriEndJob},
};

// Scans the 36 rows. Ids are distinct, so at most one row matches; an id outside the catalogue,
// OPT_NONE included, gives null.
const OptionType* FindOption(OptionId id)
{
    for (const OptionType& option : g_optionTypes) {
        if (option.id == id)
            return &option;
    }
    return nullptr;
}

// Adds the row's offset to the record's base address; Darkness, for example, gives the address of
// dm->dmDarkness. A null record, or a row with no field (XResolution, YResolution), gives null.
void* OptionField(DEVMODE* dm, const OptionType& option)
{
    if (!dm || option.field.type == FieldType::None)
        return nullptr;
    return reinterpret_cast<unsigned char*>(dm) + option.field.offset;
}

namespace {

// On a type mismatch this returns null instead of a reinterpreted pointer. ApplyOptionValue
// dereferences the result, so each row's kind must agree with its field type.
template <typename T>
T* TypedField(DEVMODE* dm, const OptionType& option, FieldType type)
{
    return option.field.type == type ? static_cast<T*>(OptionField(dm, option)) : nullptr;
}

} // namespace

uint16_t* OptionU16(DEVMODE* dm, const OptionType& option)
{
    return TypedField<uint16_t>(dm, option, FieldType::U16);
}

float* OptionFloat(DEVMODE* dm, const OptionType& option)
{
    return TypedField<float>(dm, option, FieldType::Float);
}

char* OptionChar(DEVMODE* dm, const OptionType& option)
{
    return TypedField<char>(dm, option, FieldType::Char);
}

unsigned char* OptionBuffer(DEVMODE* dm, const OptionType& option)
{
    return TypedField<unsigned char>(dm, option, FieldType::Buffer);
}

// Removes const only to share the lookup; the pointer handed back is const again.
const unsigned char* OptionBuffer(const DEVMODE* dm, const OptionType& option)
{
    return OptionBuffer(const_cast<DEVMODE*>(dm), option);
}

// Only Attribute and ChunkedAttribute rows give a name. PpdDefault rows are kept on their own
// Default line and NotStored rows are kept nowhere, so both give null.
const char* StoredAttributeName(const OptionType& option)
{
    return option.storage == Storage::Attribute || option.storage == Storage::ChunkedAttribute
               ? option.name
               : nullptr;
}

// Compares the bit of each triple's command row, so only the four DM_CMD bits can match; DM_NONE
// or any other bit gives null.
const UserCommand* FindUserCommand(FieldBits bit)
{
    for (const UserCommand& command : g_userCommands) {
        if (FindOption(command.command)->bit == bit)
            return &command;
    }
    return nullptr;
}

// Reads the count from the length row's U16 field, then caps it at DM_CMD_BUFFER: a stored 5000
// gives 1024, a stored 12 gives 12. The returned pointer points into the record's own buffer.
const unsigned char* UserCommandBytes(const DEVMODE* dm, const UserCommand& command, size_t* length)
{
    DEVMODE* record = const_cast<DEVMODE*>(dm);
    size_t count = *OptionU16(record, *FindOption(command.length));
    // The length comes from the PPD and may claim more than the buffer holds.
    *length = count > static_cast<size_t>(DM_CMD_BUFFER) ? DM_CMD_BUFFER : count;
    return OptionBuffer(dm, *FindOption(command.command));
}

// The longest catalogue name, "OptionDisplayUnit", has 17 characters, so the copy plus its zero
// byte fills an OPTION_NAME_MAX buffer exactly.
int16_t get_option_name_byID(char* name, OptionId id)
{
    const OptionType* option = FindOption(id);
    if (!option)
        return 0;
    std::strcpy(name, option->name);
    return -1;
}

// Exact, case-sensitive match against catalogue names, so the horizontal adjustment is found only
// under its stored spelling. A null name gives null.
const OptionType* GetOptionTypeByName(const char* name)
{
    if (!name)
        return nullptr;
    for (const OptionType& option : g_optionTypes) {
        if (std::strcmp(option.name, name) == 0)
            return &option;
    }
    return nullptr;
}

// Unknown names map to OPT_NONE, which FindOption never finds, so callers can test the id without
// looking the row up again.
OptionId GetOptionIDByName(const char* name)
{
    const OptionType* option = GetOptionTypeByName(name);
    return option ? option->id : OPT_NONE;
}

// Checks the upper bound first, then the lower: (100, -72, 72) gives 72. A NaN fails both
// comparisons and comes back unchanged, which is why Points values are checked for finiteness
// before clamping.
float OnValidValue(float value, float min, float max)
{
    if (value > max)
        return max;
    if (value < min)
        return min;
    return value;
}

// A numeric vocabulary returns atoi of the text. A word vocabulary returns the matched word's
// number, or other when nothing matches: Resolution with "300dpi" gives 300 and with "150dpi"
// gives 203, and PostAction with "Cut" gives 3.
int GetItemIndexByValue(OptionId id, const char* text)
{
    const OptionType* option = FindOption(id);
    if (!option || !option->vocabulary || !text)
        return 0;
    const Vocabulary& v = *option->vocabulary;
    if (v.numeric)
        return std::atoi(text);
    for (int i = 0; i < v.count; ++i) {
        if (std::strcmp(v.words[i].word, text) == 0)
            return v.words[i].value;
    }
    return v.other;
}

// Rows whose bit is DM_NONE, such as PageSize and the length rows, give the same DM_NONE as an
// unknown id does, so the result cannot tell the two cases apart.
FieldBits GetOptionFieldBit(OptionId id)
{
    const OptionType* option = FindOption(id);
    return option ? option->bit : DM_NONE;
}
