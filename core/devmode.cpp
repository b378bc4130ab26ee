#include "devmode.h"

#include <cstdlib>
#include <cstring>

// Table order matters: resolution and write-back walk it front to back.
// "AdjustHoriaontal" is the stored spelling; PPDs and saved settings use it.
const OptionType g_optionTypes[OPTION_COUNT] = {
    {OPT_PageSize, "PageSize"},
    {OPT_MirrorImage, "MirrorImage"},
    {OPT_NegativeImage, "NegativeImage"},
    {OPT_Orientation, "Orientation"},
    {OPT_MediaMethod, "MediaMethod"},
    {OPT_PaperType, "PaperType"},
    {OPT_MarkHeight, "MarkHeight"},
    {OPT_MarkOffset, "MarkOffset"},
    {OPT_PostAction, "PostAction"},
    {OPT_Occurrence, "Occurrence"},
    {OPT_Interval, "Interval"},
    {OPT_FeedOffset, "FeedOffset"},
    {OPT_VerticalOffset, "VerticalOffset"},
    {OPT_PrintSpeed, "PrintSpeed"},
    {OPT_Darkness, "Darkness"},
    {OPT_DirectBuffer, "DirectBuffer"},
    {OPT_StoredGraphics, "StoredGraphics"},
    {OPT_Resolution, "Resolution"},
    {OPT_XResolution, "XResolution"},
    {OPT_YResolution, "YResolution"},
    {OPT_AdjustHorizontal, "AdjustHoriaontal"},
    {OPT_AdjustVertical, "AdjustVertical"},
    {OPT_FunctionCharacter, "FunctionCharacter"},
    {OPT_StartJob, "StartJob"},
    {OPT_StartLabel, "StartLabel"},
    {OPT_EndLabel, "EndLabel"},
    {OPT_EndJob, "EndJob"},
    {OPT_LenStartJob, "LenStartJob"},
    {OPT_LenStartLabel, "LenStartLabel"},
    {OPT_LenEndLabel, "LenEndLabel"},
    {OPT_LenEndJob, "LenEndJob"},
    {OPT_OriStartJob, "OriStartJob"},
    {OPT_OriStartLabel, "OriStartLabel"},
    {OPT_OriEndLabel, "OriEndLabel"},
    {OPT_OriEndJob, "OriEndJob"},
    {OPT_OptionDisplayUnit, "OptionDisplayUnit"},
};

int16_t get_option_name_byID(char* name, int32_t id)
{
    int16_t result = 0;
    for (const OptionType& option : g_optionTypes) {
        if (option.id == id) {
            std::strcpy(name, option.name);
            result = -1;
        }
    }
    return result;
}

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

int32_t GetOptionIDByName(const char* name)
{
    const OptionType* option = GetOptionTypeByName(name);
    return option ? option->id : 0;
}

float OnValidValue(float value, float min, float max)
{
    if (value > max)
        return max;
    if (value < min)
        return min;
    return value;
}

namespace {

struct Keyword {
    const char* word;
    int value;
};

struct Vocabulary {
    int32_t id;
    const Keyword* words;
    int count;
    int other; // number for a word outside the vocabulary
};

constexpr Keyword kMediaMethod[] = {{"Normal", 0}, {"Direct", 1}, {"Transfer", 2}};
constexpr Keyword kPaperType[] = {{"LabelGaps", 0}, {"LabelMark", 1}, {"Continue", 2}};
constexpr Keyword kPostAction[] = {
    {"None", 0}, {"TearOff", 1}, {"PeelOff", 2}, {"Cut", 3}, {"PartialCut", 4}};
constexpr Keyword kOccurrence[] = {{"Every", 0}, {"Copies", 1}, {"Job", 2}, {"Specified", 3}};
constexpr Keyword kDirectBuffer[] = {{"Auto", 0}, {"8bit", 1}, {"Rel", 2}, {"Disable", 3}};
constexpr Keyword kStoredGraphics[] = {{"Auto", 0}, {"Pcx", 1}};
constexpr Keyword kResolution[] = {{"203dpi", 203}, {"300dpi", 300}, {"600dpi", 600}};

template <size_t N>
constexpr Vocabulary vocab(int32_t id, const Keyword (&words)[N], int other)
{
    return {id, words, static_cast<int>(N), other};
}

constexpr Vocabulary kVocabularies[] = {
    vocab(OPT_MediaMethod, kMediaMethod, 0),   vocab(OPT_PaperType, kPaperType, 0),
    vocab(OPT_PostAction, kPostAction, 0),     vocab(OPT_Occurrence, kOccurrence, 0),
    vocab(OPT_DirectBuffer, kDirectBuffer, 0), vocab(OPT_StoredGraphics, kStoredGraphics, 0),
    vocab(OPT_Resolution, kResolution, 203),
};

struct FieldBit {
    int32_t id;
    uint32_t bit;
};

constexpr FieldBit kFieldBits[] = {
    {OPT_MirrorImage, DM_MIRRORIMAGE},
    {OPT_NegativeImage, DM_NEGATIVEIMAGE},
    {OPT_Orientation, DM_ORIENTATION},
    {OPT_MediaMethod, DM_MEDIAMETHOD},
    {OPT_PaperType, DM_MEDIATYPE},
    {OPT_MarkHeight, DM_GAPHEIGHT},
    {OPT_MarkOffset, DM_GAPOFFSET},
    {OPT_PostAction, DM_POSTACTION},
    {OPT_Occurrence, DM_OCCURRENCE},
    {OPT_Interval, DM_CUTINTERVAL},
    {OPT_FeedOffset, DM_FEEDOFFSET},
    {OPT_VerticalOffset, DM_VERTICALOFFSET},
    {OPT_PrintSpeed, DM_PRINTSPEED},
    {OPT_Darkness, DM_DARKNESS},
    {OPT_DirectBuffer, DM_DIRECTBUFFER},
    {OPT_StoredGraphics, DM_STOREDGRAPHICS},
    {OPT_AdjustHorizontal, DM_ADJUSTHORIZONTAL},
    {OPT_AdjustVertical, DM_ADJUSTVERTICAL},
    {OPT_FunctionCharacter, DM_FUNCTIONCHARACTER},
    {OPT_StartJob, DM_CMDSTARTJOB},
    {OPT_StartLabel, DM_CMDSTARTLABEL},
    {OPT_EndLabel, DM_CMDENDLABEL},
    {OPT_EndJob, DM_CMDENDJOB},
};

} // namespace

int GetItemIndexByValue(int32_t id, const char* text)
{
    if (id == OPT_PrintSpeed)
        return text ? std::atoi(text) : 0;
    for (const Vocabulary& v : kVocabularies) {
        if (v.id != id)
            continue;
        if (!text)
            return 0;
        for (int i = 0; i < v.count; ++i) {
            if (std::strcmp(v.words[i].word, text) == 0)
                return v.words[i].value;
        }
        return v.other;
    }
    return 0;
}

uint32_t GetOptionFieldBit(int32_t id)
{
    for (const FieldBit& f : kFieldBits) {
        if (f.id == id)
            return f.bit;
    }
    return 0;
}
