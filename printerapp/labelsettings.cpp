/*
 * Keeps one printer's settings as catalogue option names and value texts, together with the user's
 * own stocks beside the model's, all under one mutex. Get and ListSettings translate to IPP units
 * through a DEVMODE resolved from the catalogue options. Set and SetAll convert and range-check
 * IPP values the other way, and roll back if any of them is refused. Stocks are added, edited and
 * deleted through StockRefusal's checks, and Save and Load write and read the whole state as
 * escaped lines. Methods ending in Locked expect mutex_ to be held already; Resolved and Stocks
 * take it themselves, so they must be called before locking.
 */
#include "labelsettings.h"

#include "cmdedit.h"
#include "cmdnotation.h"
#include "fieldcheck.h"
#include "options.h"
#include "stockrules.h"
#include "units.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Hundredths of a millimetre to points with the window's save conversion.
float HundredthsToPoints(int hundredths)
{
    return mm_to_point_save(static_cast<float>(hundredths) / 100.0f);
}

std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...)
{
    // Longer output is cut to 511 characters by vsnprintf.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A whole decimal integer, nothing before or after it.
bool ReadInteger(const std::string& text, long* value)
{
    // strtol skips leading whitespace and takes a sign, so " 12" and "+12" pass, but "12a", "" and
    // out-of-range values such as one that sets ERANGE are rejected.
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || end == text.c_str())
        return false;
    *value = v;
    return true;
}

// IPP orientation-requested values in the order of the window's buttons 1 to 4.
constexpr int kOrientations[] = {3, 4, 6, 5};

// Only options with an IPP name and a unit are settings, so catalogue options without one can
// never be read or set through IPP names.
bool IsSetting(const OptionType& option)
{
    return option.ipp != nullptr && option.ippUnit != IppUnit::None;
}

// A linear search over the option table; the first setting with this IPP name wins.
const OptionType* SettingOption(const std::string& ipp)
{
    for (const OptionType& option : g_optionTypes)
        if (IsSetting(option) && ipp == option.ipp)
            return &option;
    return nullptr;
}

// A null vocabulary makes the loop end at once, so the answer is null.
const Keyword* WordByIpp(const OptionType& option, const std::string& ipp)
{
    const Vocabulary* v = option.vocabulary;
    for (int i = 0; v && i < v->count; ++i)
        if (v->words[i].ipp && ipp == v->words[i].ipp)
            return &v->words[i];
    return nullptr;
}

const Keyword* WordByValue(const OptionType& option, int value)
{
    const Vocabulary* v = option.vocabulary;
    for (int i = 0; v && i < v->count; ++i)
        if (v->words[i].value == value)
            return &v->words[i];
    return nullptr;
}

// The window's field for a length option, or null.
const FieldRule* LengthField(const OptionType& option)
{
    // The first field rule for the option is used. Without one, LengthLimits reports no limits and
    // lengths go unchecked.
    for (const FieldRule& rule : g_fieldRules)
        if (rule.option == option.id)
            return &rule;
    return nullptr;
}

// The result is never below 1, so the darkness conversions never divide by zero, even when
// darknessLevels is empty.
int MaxLevel(const Model& model)
{
    int top = 1;
    for (int level : model.darknessLevels)
        top = std::max(top, level);
    return top;
}

// Bytes up to space, '%' and DEL become %XX, so a saved key, name or value never holds whitespace
// that would split Save's space-separated words. For example, "a b" becomes "a%20b".
std::string Escape(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c <= ' ' || c == '%' || c == 0x7F)
            out += Text("%%%02X", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Reverses Escape. A '%' without two characters after it is kept as it is.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Base64(const unsigned char* bytes, size_t count)
{
    // Sized at 4 characters for each started group of 3 bytes plus a terminator, e.g. 5 bytes give
    // 9, then trimmed to the length Encode reports.
    std::string out(((count + 2) / 3) * 4 + 1, '\0');
    const size_t n = Encode(bytes, count, out.data(), out.size());
    out.resize(n);
    return out;
}

} // namespace

// These two names are not catalogue options: their values are the selected stock's liner widths.
const char* const kLinerSettings[2] = {"clx-liner-left", "clx-liner-right"};

namespace {

// 0 left, 1 right, -1 for any other setting.
int LinerSide(const std::string& ipp)
{
    for (int side = 0; side < 2; ++side)
        if (ipp == kLinerSettings[side])
            return side;
    return -1;
}

// Liners are stored in points and exchanged in hundredths of a millimetre.
int StockLiner(const Stock& stock, int side)
{
    return PointsToHundredths(side == 0 ? stock.linerLeft : stock.linerRight);
}

} // namespace

// Only a pointer to the model is kept, so the model must outlive these settings.
LabelSettings::LabelSettings(const Model& model) : model_(&model) {}

namespace {

std::string* FindValue(std::vector<std::pair<std::string, std::string>>& values,
                       const std::string& name)
{
    for (auto& [key, value] : values)
        if (key == name)
            return &value;
    return nullptr;
}

const std::string* FindValue(const std::vector<std::pair<std::string, std::string>>& values,
                             const std::string& name)
{
    for (const auto& [key, value] : values)
        if (key == name)
            return &value;
    return nullptr;
}

// An existing name is overwritten in place and keeps its position; a new name is appended. This
// keeps names unique in values_.
void StoreValue(std::vector<std::pair<std::string, std::string>>& values, const std::string& name,
                const std::string& text)
{
    if (std::string* value = FindValue(values, name))
        *value = text;
    else
        values.emplace_back(name, text);
}

// The user commands' bytes in the form the window saves them: the bytes and
// the notation in Base64 and the byte count.
void AddUserCommands(const std::vector<std::pair<std::string, std::string>>& values,
                     OptionPairs* options)
{
    // The function character is the first character of the stored FunctionCharacter value, or
    // FUNCTION_CHARACTER_NONE when it is absent or empty.
    const std::string* fc = FindValue(values, "FunctionCharacter");
    const char function = fc && !fc->empty() ? (*fc)[0] : FUNCTION_CHARACTER_NONE;
    for (const UserCommand& command : g_userCommands) {
        // Every user command's notation, command and length ids must name options, because
        // FindOption's result is used without a check.
        const char* notationName = FindOption(command.notation)->name;
        const std::string* notation = FindValue(values, notationName);
        // A command without notation text produces none of its three entries.
        if (!notation || notation->empty())
            continue;
        unsigned char bytes[DM_CMD_BUFFER] = {};
        // n is used as the byte count of the converted command, for both the Base64 text and the
        // length entry.
        const int n = on_SpecialCtrlChar_ToSave(notation->data(), notation->size(), bytes,
                                                sizeof bytes, function);
        options->emplace_back(
            notationName,
            Base64(reinterpret_cast<const unsigned char*>(notation->data()), notation->size()));
        options->emplace_back(FindOption(command.command)->name,
                              Base64(bytes, static_cast<size_t>(n)));
        options->emplace_back(FindOption(command.length)->name, std::to_string(n));
    }
}

bool IsNotation(const OptionType& option)
{
    for (const UserCommand& command : g_userCommands)
        if (command.notation == option.id)
            return true;
    return false;
}

} // namespace

// Notation options are skipped here because AddUserCommands adds them in Base64 together with
// their derived bytes and count. A stored PageSize is a stock key and is sent as that stock's
// page-size value; a key naming no stock, such as a deleted one, is left out.
OptionPairs LabelSettings::CatalogueOptionsLocked() const
{
    OptionPairs options;
    for (const auto& [name, value] : values_) {
        const OptionType* option = GetOptionTypeByName(name.c_str());
        if (!option || IsNotation(*option))
            continue;
        if (option->id == OPT_PageSize) {
            const Stock* stock = FindStockLocked(value);
            if (stock)
                options.emplace_back(name, StockPageSizeValue(*stock));
            continue;
        }
        options.emplace_back(name, value);
    }
    AddUserCommands(values_, &options);
    return options;
}

OptionPairs LabelSettings::CatalogueOptions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return CatalogueOptionsLocked();
}

// This locks through CatalogueOptions, so it must not be called while mutex_ is held.
DEVMODE LabelSettings::Resolved() const
{
    DEVMODE dm{};
    ResolveDevmode(*model_, CatalogueOptions(), &dm);
    return dm;
}

// The model's stocks come first, then the user's own.
std::vector<Stock> LabelSettings::Stocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Stock> all = model_->stocks;
    all.insert(all.end(), own_.begin(), own_.end());
    return all;
}

// A stock matches on its key or its media name, and the model's stocks are searched first. The
// pointer returned into own_ is only valid until own_ changes.
const Stock* LabelSettings::FindStockLocked(const std::string& media) const
{
    for (const Stock& stock : model_->stocks)
        if (stock.key == media || StockMediaName(stock) == media)
            return &stock;
    for (const Stock& stock : own_)
        if (stock.key == media || StockMediaName(stock) == media)
            return &stock;
    return nullptr;
}

// stock may be null to test only whether a stock exists, as ChangedReadyMedia does.
bool LabelSettings::FindStock(const std::string& media, Stock* stock) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Stock* found = FindStockLocked(media);
    if (found && stock)
        *stock = *found;
    return found != nullptr;
}

// The fallbacks go in order: the PageSize value, the model's default stock, the model's first
// stock, and finally null for a model without stocks.
const Stock* LabelSettings::SelectedStockLocked() const
{
    const std::string* key = FindValue(values_, "PageSize");
    const Stock* stock = key ? FindStockLocked(*key) : nullptr;
    if (!stock)
        stock = FindStockLocked(model_->defaultStock);
    if (!stock && !model_->stocks.empty())
        stock = &model_->stocks.front();
    return stock;
}

Stock LabelSettings::SelectedStock() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Stock* stock = SelectedStockLocked();
    return stock ? *stock : Stock{};
}

// ---- Settings ------------------------------------------------------------

namespace {

FieldContext ContextOf(const Stock* stock, const DEVMODE& dm)
{
    FieldContext context;
    if (stock) {
        context.stockWidthPoints = stock->width;
        context.stockLengthPoints = stock->length;
    }
    context.paperTypePosition = dm.dmMediaType;
    return context;
}

// The window's limits of a length option, in hundredths of a millimetre,
// rounded inwards.
bool LengthLimits(const OptionType& option, const FieldContext& context, int* lower, int* upper)
{
    // The limits are multiplied by 2540 into hundredths. The 1e-6 slack keeps a value such as
    // 1269.9999997 from rounding past 1270.
    const FieldRule* rule = LengthField(option);
    FieldLimits limits{};
    if (!rule || !GetFieldLimits(rule->field, context, &limits))
        return false;
    *lower = static_cast<int>(std::ceil(limits.lower * 2540.0 - 1e-6));
    *upper = static_cast<int>(std::floor(limits.upper * 2540.0 + 1e-6));
    return true;
}

// Speed choices are each model speed times 254, e.g. 4 becomes "1016", the same form GetLocked
// reports.
std::vector<std::string> SettingChoices(const OptionType& option, const Model& model,
                                        const std::vector<Stock>& stocks)
{
    std::vector<std::string> choices;
    if (option.ippUnit == IppUnit::Keyword) {
        for (int i = 0; option.vocabulary && i < option.vocabulary->count; ++i)
            choices.push_back(option.vocabulary->words[i].ipp);
    } else if (option.ippUnit == IppUnit::Speed) {
        for (int speed : model.speeds)
            choices.push_back(std::to_string(speed * 254));
    } else if (option.ippUnit == IppUnit::Media) {
        for (const Stock& stock : stocks)
            choices.push_back(StockMediaName(stock));
    }
    return choices;
}

} // namespace

std::vector<Setting> LabelSettings::ListSettings() const
{
    // Resolved and Stocks each take mutex_, so they must run before the lock below; std::mutex is
    // not recursive.
    const DEVMODE dm = Resolved();
    const std::vector<Stock> stocks = Stocks();
    std::lock_guard<std::mutex> lock(mutex_);
    const FieldContext context = ContextOf(SelectedStockLocked(), dm);
    std::vector<Setting> list;
    for (const OptionType& option : g_optionTypes) {
        if (!IsSetting(option))
            continue;
        // lower and upper start at 0. They stay 0..0 for a length with no field rule, and for
        // booleans, keywords, media, speed and text.
        Setting setting{&option, option.ipp, option.ippUnit, GetLocked(option, dm), {}, 0, 0};
        setting.choices = SettingChoices(option, *model_, stocks);
        if (option.ippUnit == IppUnit::Hundredths)
            LengthLimits(option, context, &setting.lower, &setting.upper);
        else if (option.ippUnit == IppUnit::Integer) {
            setting.lower = INTERVAL_MIN;
            setting.upper = INTERVAL_MAX;
        } else if (option.ippUnit == IppUnit::Darkness) {
            setting.upper = 100;
        } else if (option.ippUnit == IppUnit::Orientation) {
            setting.lower = 3;
            setting.upper = 6;
        }
        list.push_back(std::move(setting));
    }
    return list;
}

// Liner values range from 0 to the model's maximum paper width, and read 0 when no stock is
// selected.
std::vector<Setting> LabelSettings::LinerSettings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Stock* stock = SelectedStockLocked();
    std::vector<Setting> list;
    for (int side = 0; side < 2; ++side)
        list.push_back({nullptr,
                        kLinerSettings[side],
                        IppUnit::Hundredths,
                        std::to_string(stock ? StockLiner(*stock, side) : 0),
                        {},
                        0,
                        PointsToHundredths(model_->maxPaperWidth)});
    return list;
}

// dm is copied because OptionU16 and OptionFloat take a mutable DEVMODE pointer.
std::string LabelSettings::GetLocked(const OptionType& option, const DEVMODE& dm) const
{
    DEVMODE copy = dm;
    const uint16_t* u16 = OptionU16(&copy, option);
    switch (option.ippUnit) {
    case IppUnit::Media: {
        const Stock* stock = SelectedStockLocked();
        return stock ? StockMediaName(*stock) : "";
    }
    case IppUnit::Boolean:
        return u16 && *u16 ? "true" : "false";
    case IppUnit::Keyword: {
        const Keyword* word = u16 ? WordByValue(option, *u16) : nullptr;
        return word && word->ipp ? word->ipp : "";
    }
    case IppUnit::Integer: // as the window's spin button shows it
        // A stored 0 outside the interval is shown as INTERVAL_MIN, as the spin button would clamp
        // it.
        return u16 ? std::to_string(std::clamp<int>(*u16, INTERVAL_MIN, INTERVAL_MAX)) : "";
    case IppUnit::Hundredths:
        // Every Hundredths option must have a float field, because OptionFloat's result is used
        // without a check.
        return std::to_string(PointsToHundredths(*OptionFloat(&copy, option)));
    case IppUnit::Orientation:
        // dmOrientation 1 to 4 indexes kOrientations, e.g. 3 gives 6. Anything outside is clamped
        // to 1 or 4 first.
        return std::to_string(kOrientations[std::clamp<int>(dm.dmOrientation, 1, 4) - 1]);
    case IppUnit::Darkness: {
        const int top = MaxLevel(*model_);
        // Rounds to the nearest percentage: with top 30 and dmDarkness 15, (1500 + 15) / 30 = 50.
        return std::to_string(std::clamp((dm.dmDarkness * 100 + top / 2) / top, 0, 100));
    }
    case IppUnit::Speed:
        return std::to_string(dm.dmPrintSpeed * 254);
    case IppUnit::Text: {
        if (option.id == OPT_FunctionCharacter)
            return dm.dmFunctionCharacter == FUNCTION_CHARACTER_NONE ||
                           dm.dmFunctionCharacter == '\0'
                       ? ""
                       : std::string(1, dm.dmFunctionCharacter);
        // The other text options are user-command notations, returned as stored.
        const std::string* notation = FindValue(values_, option.name);
        return notation ? *notation : "";
    }
    case IppUnit::None:
        break;
    }
    return "";
}

std::string LabelSettings::Get(const std::string& ipp) const
{
    // Liner names are answered from the selected stock without resolving a DEVMODE.
    if (const int side = LinerSide(ipp); side >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        const Stock* stock = SelectedStockLocked();
        return std::to_string(stock ? StockLiner(*stock, side) : 0);
    }
    const OptionType* option = SettingOption(ipp);
    // An unknown name gives "", the same as an empty value.
    if (!option)
        return "";
    // As in ListSettings, Resolved must run before the lock.
    const DEVMODE dm = Resolved();
    std::lock_guard<std::mutex> lock(mutex_);
    return GetLocked(*option, dm);
}

namespace {

// The value text of a setting in the catalogue's form, or a refusal.
struct Converted {
    std::string value;
    std::string refusal;
};

Converted Refuse(const OptionType& option, const std::string& why)
{
    // Each refusal is prefixed with the setting's IPP name, e.g. "print-speed: ...".
    return {"", Text("%s: %s", option.ipp, why.c_str())};
}

Converted ConvertNumber(const OptionType& option, const Model& model, long v)
{
    switch (option.ippUnit) {
    case IppUnit::Integer:
        if (v < INTERVAL_MIN || v > INTERVAL_MAX)
            return Refuse(option, Text("%ld is outside %d to %d", v, INTERVAL_MIN, INTERVAL_MAX));
        return {std::to_string(v), ""};
    case IppUnit::Orientation:
        // This is the inverse of kOrientations: 3→"1", 4→"2", 6→"3", 5→"4".
        for (int i = 0; i < 4; ++i)
            if (kOrientations[i] == v)
                return {std::to_string(i + 1), ""};
        return Refuse(option, Text("%ld is not an orientation (3 to 6)", v));
    case IppUnit::Darkness: {
        if (v < 0 || v > 100 || model.darknessLevels.empty())
            return Refuse(option, Text("%ld is outside 0 to 100", v));
        const int top = MaxLevel(model);
        // Traced with levels {10, 20, 30} and v=50: top is 30 and wanted is (1500+50)/100 = 15. 10
        // and 20 tie at 5, and the strict < keeps the first, 10.
        const long wanted = (v * top + 50) / 100;
        int best = model.darknessLevels.front();
        for (int level : model.darknessLevels)
            if (std::labs(level - wanted) < std::labs(best - wanted))
                best = level;
        return {std::to_string(best), ""};
    }
    case IppUnit::Speed: {
        if (model.speeds.empty())
            return Refuse(option, "the model has no speed setting");
        const auto [low, high] = std::minmax_element(model.speeds.begin(), model.speeds.end());
        // Half a step of 127 is allowed past each end. With speeds {2, 6}, values from 381 to 1651
        // are accepted.
        if (v < *low * 254 - 127 || v > *high * 254 + 127)
            return Refuse(option, Text("%ld is outside %d to %d", v, *low * 254, *high * 254));
        // As the window's scale: the nearest of the model's speeds.
        std::vector<std::string> keywords;
        for (int speed : model.speeds)
            keywords.push_back(std::to_string(speed));
        const int position = NearestChoicePosition(static_cast<double>(v) / 254.0, keywords);
        // A negative position falls back to the first speed.
        return {keywords[static_cast<size_t>(std::max(position, 0))], ""};
    }
    default:
        break;
    }
    return Refuse(option, "not a number setting");
}

Converted ConvertText(const OptionType& option, const std::string& value)
{
    if (option.id == OPT_FunctionCharacter) {
        // An empty value or a single space stores FUNCTION_CHARACTER_NONE.
        if (value.empty() || value == " ")
            return {std::string(1, FUNCTION_CHARACTER_NONE), ""};
        if (value.size() == 1 && FunctionCharacterPosition(value[0]) > 0)
            return {value, ""};
        std::string allowed;
        for (int i = 1; i < FUNCTION_CHARACTER_COUNT; ++i)
            allowed += FunctionCharacterAt(i);
        return Refuse(option, "the function character is one of \"" + allowed + "\" or none");
    }
    // A command is limited to CMD_TEXT_MAX bytes with no zero byte in it.
    if (value.size() > CMD_TEXT_MAX)
        return Refuse(option, Text("the command is longer than %zu bytes", CMD_TEXT_MAX));
    if (value.find('\0') != std::string::npos)
        return Refuse(option, "the command holds a zero byte; write it as ~<NUL>");
    return {value, ""};
}

} // namespace

// The value is stored under the catalogue name, not the IPP name, in catalogue form. Media becomes
// a stock key, booleans become "True"/"False", keywords become the vocabulary's word, and lengths
// become points.
std::string LabelSettings::SetLocked(const std::string& ipp, const std::string& value)
{
    const OptionType* option = SettingOption(ipp);
    if (!option)
        return Text("%s: no such setting", ipp.c_str());
    Converted converted;
    long number = 0;
    switch (option->ippUnit) {
    case IppUnit::Media: {
        const Stock* stock = FindStockLocked(value);
        converted = stock ? Converted{stock->key, ""} : Refuse(*option, "no such stock: " + value);
        break;
    }
    case IppUnit::Boolean:
        if (value == "true" || value == "false")
            converted = {value == "true" ? "True" : "False", ""};
        else
            converted = Refuse(*option, "true or false");
        break;
    case IppUnit::Keyword: {
        const Keyword* word = WordByIpp(*option, value);
        converted = word ? Converted{word->word, ""} : Refuse(*option, "unknown keyword " + value);
        break;
    }
    case IppUnit::Hundredths: {
        if (!ReadInteger(value, &number)) {
            converted = Refuse(*option, "not a whole number of hundredths of a millimetre");
            break;
        }
        DEVMODE dm{};
        // Length limits come from a DEVMODE resolved from the current values_, so a stock or media
        // type set earlier in the same SetAll already counts.
        ResolveDevmode(*model_, CatalogueOptionsLocked(), &dm);
        int lower = 0, upper = 0;
        if (LengthLimits(*option, ContextOf(SelectedStockLocked(), dm), &lower, &upper) &&
            (number < lower || number > upper))
            converted = Refuse(*option, Text("%.2f mm is outside %.2f to %.2f mm", number / 100.0,
                                             lower / 100.0, upper / 100.0));
        else
            converted = {
                Text("%.5f", static_cast<double>(HundredthsToPoints(static_cast<int>(number)))),
                ""};
        break;
    }
    case IppUnit::Integer:
    case IppUnit::Orientation:
    case IppUnit::Darkness:
    case IppUnit::Speed:
        converted = ReadInteger(value, &number) ? ConvertNumber(*option, *model_, number)
                                                : Refuse(*option, "not a whole number");
        break;
    case IppUnit::Text:
        converted = ConvertText(*option, value);
        break;
    case IppUnit::None:
        converted = Refuse(*option, "no such setting");
        break;
    }
    if (!converted.refusal.empty())
        return converted.refusal;
    StoreValue(values_, option->name, converted.value);
    ++generation_;
    return "";
}

std::string LabelSettings::Set(const std::string& ipp, const std::string& value)
{
    // A single value goes through SetAll, so it gets the same ordering, liner handling and
    // rollback.
    return SetAll({{ipp, value}});
}

std::string LabelSettings::SetAll(const std::vector<std::pair<std::string, std::string>>& values)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only values_ needs saving: SetLinersLocked changes own_ only when it succeeds, and it runs
    // last.
    const auto saved = values_;
    // Lengths last: their limits follow the stock and the media type of the
    // same request; the liners after them, on the stock the request selects.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [ipp, value] : values) {
            if (LinerSide(ipp) >= 0)
                continue;
            const OptionType* option = SettingOption(ipp);
            const bool length = option && option->ippUnit == IppUnit::Hundredths;
            // Pass 0 sets everything but lengths, including unknown names, which are refused
            // there. Pass 1 sets the lengths.
            if (length != (pass == 1))
                continue;
            std::string refusal = SetLocked(ipp, value);
            if (!refusal.empty()) {
                values_ = saved;
                return refusal;
            }
        }
    }
    std::string refusal = SetLinersLocked(values);
    if (!refusal.empty())
        values_ = saved;
    return refusal;
}

std::string
LabelSettings::SetLinersLocked(const std::vector<std::pair<std::string, std::string>>& values)
{
    // With no selected stock, liner values are accepted and ignored.
    const Stock* selected = SelectedStockLocked();
    if (!selected)
        return "";
    int liners[2] = {StockLiner(*selected, 0), StockLiner(*selected, 1)};
    bool changed = false;
    for (const auto& [ipp, value] : values) {
        const int side = LinerSide(ipp);
        long number = 0;
        if (side < 0)
            continue;
        if (!ReadInteger(value, &number) || number < INT_MIN || number > INT_MAX)
            return Text("%s: not a whole number of hundredths of a millimetre", ipp.c_str());
        // Values equal to the stock's present liners change nothing, so even a model stock accepts
        // them. When a side is given twice, its last value wins.
        changed = changed || number != liners[side];
        liners[side] = static_cast<int>(number);
    }
    if (!changed)
        return "";
    // Only the user's own stocks can be edited, and the check runs against the stock's present
    // size.
    auto it = std::find_if(own_.begin(), own_.end(),
                           [&](const Stock& s) { return s.key == selected->key; });
    if (it == own_.end())
        return "stock: the model's own stocks keep the model's liner widths";
    Stock edited;
    const std::string refusal = StockRefusal({it->name, PointsToHundredths(it->width),
                                              PointsToHundredths(it->length), liners[0], liners[1]},
                                             &edited);
    if (!refusal.empty())
        return refusal;
    it->linerLeft = edited.linerLeft;
    it->linerRight = edited.linerRight;
    ++generation_;
    return "";
}

// ---- Stocks --------------------------------------------------------------

std::string LabelSettings::StockRefusal(const StockEdit& edit, Stock* out) const
{
    // The stock editor works in the display unit; millimetres here.
    const StockLimits limits =
        MakeStockLimits(model_->customMaxWidth, model_->customMaxLength, model_->customMinWidth,
                        model_->customMinLength, model_->maxPaperWidth, 1);
    // The edit is in hundredths of a millimetre and the rules work in millimetres, so 5000 becomes
    // 50.0.
    StockValues values{edit.width / 100.0f, edit.length / 100.0f, edit.linerLeft / 100.0f,
                       edit.linerRight / 100.0f};
    const StockValues asked = values;
    // The label's own size first: the rules also move the width when only
    // the liners make the stock too wide.
    StockValues label{values.width, values.length, 0.0f, 0.0f};
    // The label is checked without liners first. Any bit set means the rules would move a value,
    // which here is a refusal rather than a correction.
    const unsigned size = CheckStockWidth(label, limits) | CheckStockLength(label, limits);
    unsigned changed = CheckStockWidth(values, limits) | CheckStockLength(values, limits) |
                       CheckLinerLeft(values, limits) | CheckLinerRight(values, limits);
    if (edit.width < 0 || edit.length < 0 || edit.linerLeft < 0 || edit.linerRight < 0)
        return "stock: sizes cannot be negative";
    if (size & (STOCK_VALUE_WIDTH | STOCK_VALUE_LENGTH))
        return Text("stock: the label is %.2f to %.2f mm wide and %.2f to %.2f mm long",
                    static_cast<double>(limits.widthMin), static_cast<double>(limits.widthMax),
                    static_cast<double>(limits.lengthMin), static_cast<double>(limits.lengthMax));
    if (changed || StockTooWide(asked, limits))
        return Text("stock: label and liners are wider than the printer's %.2f mm",
                    static_cast<double>(limits.paperMax));
    StockInfo record{};
    StockValuesToPoints(values, 1, &record);
    // CleanStockName may leave nothing, which is refused.
    const std::string name = CleanStockName(edit.name, record.width, record.length);
    if (name.empty())
        return "stock: the name is empty";
    out->name = name;
    out->width = record.width;
    out->length = record.length;
    out->linerLeft = record.linerleft;
    out->linerRight = record.linerright;
    out->builtin = false;
    return "";
}

std::string LabelSettings::NewStock(const StockEdit& edit, std::string* key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Stock stock;
    std::string refusal = StockRefusal(edit, &stock);
    if (!refusal.empty())
        return refusal;
    // Keys run "user1", "user2", and so on; any key already taken, such as one loaded by Load, is
    // skipped. nextUserStock_ only grows.
    do
        stock.key = "user" + std::to_string(nextUserStock_++);
    while (FindStockLocked(stock.key));
    own_.push_back(stock);
    ++generation_;
    if (key)
        *key = stock.key;
    return "";
}

// The stock keeps its key, so a PageSize naming it stays selected.
std::string LabelSettings::EditStock(const std::string& key, const StockEdit& edit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(own_.begin(), own_.end(), [&](const Stock& s) { return s.key == key; });
    if (it == own_.end())
        return FindStockLocked(key) ? "stock: the model's own stocks cannot be changed"
                                    : "stock: no such stock " + key;
    Stock stock;
    std::string refusal = StockRefusal(edit, &stock);
    if (!refusal.empty())
        return refusal;
    stock.key = key;
    *it = stock;
    ++generation_;
    return "";
}

std::string LabelSettings::DeleteStock(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(own_.begin(), own_.end(), [&](const Stock& s) { return s.key == key; });
    if (it == own_.end())
        return FindStockLocked(key) ? "stock: the model's own stocks cannot be deleted"
                                    : "stock: no such stock " + key;
    own_.erase(it);
    ++generation_;
    const std::string* selected = FindValue(values_, "PageSize");
    // If the deleted stock was selected, PageSize is dropped, so SelectedStock falls back to the
    // model's default.
    if (selected && *selected == key)
        values_.erase(std::find_if(values_.begin(), values_.end(),
                                   [](const auto& v) { return v.first == "PageSize"; }));
    return "";
}

// ---- State ---------------------------------------------------------------

std::string LabelSettings::Save() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::ostringstream out;
    // One line per item: "next N", then "stock key name width length linerLeft linerRight" in
    // points, then "setting name value". Load reads this back.
    out << "next " << nextUserStock_ << "\n";
    for (const Stock& stock : own_)
        out << "stock " << Escape(stock.key) << ' ' << Escape(stock.name) << ' '
            << Text("%.5f %.5f %.5f %.5f", static_cast<double>(stock.width),
                    static_cast<double>(stock.length), static_cast<double>(stock.linerLeft),
                    static_cast<double>(stock.linerRight))
            << "\n";
    for (const auto& [name, value] : values_)
        out << "setting " << Escape(name) << ' ' << Escape(value) << "\n";
    return out.str();
}

// Callers can detect a change by comparing two counts.
unsigned LabelSettings::Generation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

// Merges into values_ without clearing them and without bumping generation_.
void LabelSettings::LoadCatalogue(const OptionPairs& values)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, value] : values) {
        const OptionType* option = GetOptionTypeByName(name.c_str());
        if (!option)
            continue;
        bool derived = false;
        bool notation = false;
        for (const UserCommand& command : g_userCommands) {
            derived = derived || option->id == command.command || option->id == command.length;
            notation = notation || option->id == command.notation;
        }
        if (derived)
            continue; // the bytes and their count follow from the notation
        if (!notation) {
            StoreValue(values_, name, value);
            continue;
        }
        unsigned char text[DM_CMD_BUFFER] = {};
        // The buffer is zero-filled, so the decoded notation ends at its first zero byte when it
        // is built into a string.
        Decode(value.c_str(), text, sizeof text);
        StoreValue(values_, name, reinterpret_cast<const char*>(text));
    }
}

void LabelSettings::Load(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    // nextUserStock_ is kept unless the text holds a "next" line.
    values_.clear();
    own_.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a;
        if (kind == "next") {
            // A "next" line below 1, or one that is not a number, gives 1.
            nextUserStock_ = std::max(1, std::atoi(a.c_str()));
        } else if (kind == "stock") {
            Stock stock;
            stock.key = Unescape(a);
            words >> b >> stock.width >> stock.length >> stock.linerLeft >> stock.linerRight;
            stock.name = Unescape(b);
            // The stream fails when a number is missing, so an incomplete stock line, an empty key
            // or a non-positive size drops that stock.
            if (words && !stock.key.empty() && stock.width > 0 && stock.length > 0)
                own_.push_back(stock);
        } else if (kind == "setting") {
            words >> b;
            // Setting values are stored as written, without going through SetLocked's checks; only
            // names of unknown options are dropped.
            if (GetOptionTypeByName(Unescape(a).c_str()))
                StoreValue(values_, Unescape(a), Unescape(b));
        }
    }
}
