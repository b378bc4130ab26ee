/*
 * Builds the process-wide list of printer models from the compiled-in PPD texts the first time
 * Models(), AppCups() or FindModel is called. Each text is opened through the CUPS binding and
 * read into a Model: its stocks from PageSize, its choice texts and their translations, its custom
 * size limits, and its darkness and speed choices. The ModelSet is allocated once and never freed,
 * so every model's PPD handle stays open. ResolveDevmode then turns catalogue option pairs into a
 * DEVMODE against a model's PPD, with calls from all threads going through g_resolveMutex one at a
 * time.
 */
#include "models.h"

#include "modeldata.h"
#include "options.h"
#include "ppdquery.h"

#include <cups/cups.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// One lock for every model: two resolutions never overlap, even on different PPDs.
std::mutex g_resolveMutex;

// An attribute's value for any spec; "" when the PPD lacks the attribute or its value is null.
std::string AttrText(CupsLibrary* cups, ppd_file_t* ppd, const char* name)
{
    ppd_attr_t* attr = cups->ppdFindAttr(ppd, name, nullptr);
    return attr && attr->value ? attr->value : "";
}

// The numbers of an option's choices, and its default.
std::vector<int> NumericChoices(CupsLibrary* cups, ppd_file_t* ppd, const char* name,
                                std::string* defaultChoice)
{
    std::vector<int> values;
    // Each choice keyword goes through atoi, so a non-numeric keyword becomes 0. Without the
    // option the vector is empty and *defaultChoice is left as it was.
    if (ppd_option_t* option = cups->ppdFindOption(ppd, name)) {
        for (int i = 0; i < option->num_choices; ++i)
            values.push_back(std::atoi(option->choices[i].choice));
        *defaultChoice = option->defchoice;
    }
    return values;
}

// Fills model->stocks in PageSize choice order and sets defaultStock to PageSize's default. A PPD
// without PageSize leaves both empty.
void ReadStocks(CupsLibrary* cups, Model* model)
{
    ppd_option_t* pageSize = cups->ppdFindOption(model->ppd, "PageSize");
    if (!pageSize)
        return;
    model->defaultStock = pageSize->defchoice;
    for (int i = 0; i < pageSize->num_choices; ++i) {
        const ppd_choice_t& choice = pageSize->choices[i];
        ppd_size_t* size = cups->ppdPageSize(model->ppd, choice.choice);
        // Only fixed sizes become stocks: the Custom choice is left out, and so is any choice
        // ppdPageSize has no size for.
        if (!size || std::strcmp(choice.choice, "Custom") == 0)
            continue;
        Stock stock;
        stock.key = choice.choice;
        stock.name = choice.text;
        stock.width = size->width;
        stock.length = size->length;
        stock.builtin = true;
        // The liner widths are read from the choice's code string, not from the size entry.
        const StockCodeFields code = ReadStockCode(choice.code);
        stock.linerLeft = code.linerLeft;
        stock.linerRight = code.linerRight;
        model->stocks.push_back(stock);
    }
}

// The choices' own texts. Read once here: the PPD's lookups are not safe
// from several threads.
void ReadChoiceTexts(ppd_file_t* ppd, Model* model)
{
    // Visits each option of each top-level group in PPD order; subgroups are not visited. The
    // entries get an empty language, which makes them the English texts ChoiceCaption falls back
    // on.
    for (int g = 0; g < ppd->num_groups; ++g) {
        const ppd_group_t& group = ppd->groups[g];
        for (int o = 0; o < group.num_options; ++o) {
            const ppd_option_t& option = group.options[o];
            for (int c = 0; c < option.num_choices; ++c)
                model->choiceTexts.push_back(
                    {option.keyword, option.choices[c].choice, "", option.choices[c].text});
        }
    }
}

// The choices' translations, from the PPD's own lines ("*zh_CN.PostAction
// Cut/...: \"\""): the CUPS library keeps only those of the process's own
// locale, and the page answers each browser in its language.
void ReadChoiceTranslations(const char* ppdText, Model* model)
{
    // Walks the raw text line by line. For "*zh_CN.PostAction Cut/...:" the language is the text
    // between '*' and the first dot ("zh_CN"), the option runs from the dot to the first space
    // ("PostAction"), the choice runs from that space to the slash ("Cut"), and the text runs from
    // the slash to the next colon.
    for (const char* line = ppdText; line && *line;) {
        const char* next = std::strchr(line, '\n');
        const std::string text(line, next ? static_cast<size_t>(next - line) : std::strlen(line));
        line = next ? next + 1 : nullptr;
        const size_t dot = text.find('.');
        const size_t space = text.find(' ');
        const size_t slash = text.find('/');
        // The colon is searched for only after the slash, so a colon inside the keywords cannot
        // end the text early.
        const size_t colon = text.find(':', slash == std::string::npos ? 0 : slash);
        // Skips any line that does not have this shape, such as an untranslated "*Darkness 10/..."
        // whose first dot, if it has one, comes after the space.
        if (text[0] != '*' || dot == std::string::npos || space == std::string::npos ||
            dot > space || slash == std::string::npos || slash < space ||
            colon == std::string::npos)
            continue;
        const std::string option = text.substr(dot + 1, space - dot - 1);
        // A "*zh_CN.Translation PostAction/...:" line names an option, not a choice, so it is left
        // out.
        if (option != "Translation")
            model->choiceTexts.push_back({option, text.substr(space + 1, slash - space - 1),
                                          text.substr(1, dot - 1),
                                          text.substr(slash + 1, colon - slash - 1)});
    }
}

// The binding opens PPDs from files, so the text goes to a temporary file first. The function
// returns false when the file cannot be made, written in full, or parsed; ModelSet then drops that
// model.
bool LoadModel(CupsLibrary* cups, const ModelData& data, Model* model)
{
    char path[1024] = "";
    cups_file_t* file = cups->cupsTempFile2(path, sizeof path);
    if (!file)
        return false;
    const size_t length = std::strlen(data.ppdText);
    const bool written =
        cups->cupsFileWrite(file, data.ppdText, length) == static_cast<ssize_t>(length);
    cups->cupsFileClose(file);
    model->ppd = written ? cups->ppdOpenFile(path) : nullptr;
    // The file is unlinked on every path after it is closed, whether or not the open succeeded.
    unlink(path);
    if (!model->ppd)
        return false;
    ppd_file_t* ppd = model->ppd;
    model->driver = data.driver;
    model->description = ppd->nickname ? ppd->nickname : data.driver;
    model->deviceId = AttrText(cups, ppd, "1284DeviceID");
    // Reads the leading number of a value such as "203dpi". A missing or unreadable value gives 0,
    // which falls back to 203.
    model->dpi = std::atoi(AttrText(cups, ppd, "DefaultResolution").c_str());
    if (model->dpi <= 0)
        model->dpi = 203;
    ReadStocks(cups, model);
    ReadChoiceTexts(ppd, model);
    ReadChoiceTranslations(data.ppdText, model);
    // Index 0 is the width and index 1 the length, both in points.
    model->customMinWidth = ppd->custom_min[0];
    model->customMinLength = ppd->custom_min[1];
    model->customMaxWidth = ppd->custom_max[0];
    model->customMaxLength = ppd->custom_max[1];
    // The plain MaxPaperWidth attribute is read first. An attribute with the spec MaxPaperWidth
    // under the vendor keyword below overrides it when present. With neither, atof("") leaves 0.
    model->maxPaperWidth =
        static_cast<float>(std::atof(AttrText(cups, ppd, "MaxPaperWidth").c_str()));
    if (ppd_attr_t* attr = cups->ppdFindAttr(ppd, "CorvanAttr", "MaxPaperWidth"))
        model->maxPaperWidth = static_cast<float>(std::atof(attr->value));
    model->darknessLevels = NumericChoices(cups, ppd, "Darkness", &model->defaultDarkness);
    model->speeds = NumericChoices(cups, ppd, "PrintSpeed", &model->defaultSpeed);
    return true;
}

struct ModelSet {
    CupsLibrary cups{};
    std::vector<Model> models;
    ModelSet()
    {
        // If the CUPS library does not load, models stays empty and every lookup finds nothing.
        if (LoadCupsLibrary(&cups) != 0)
            return;
        // Models that fail to load are skipped, so Models() can hold fewer entries than
        // g_modelDataCount, and its indices need not match g_modelData's.
        for (int i = 0; i < g_modelDataCount; ++i) {
            Model model;
            if (LoadModel(&cups, g_modelData[i], &model))
                models.push_back(std::move(model));
        }
    }
    // The PPDs and the binding live as long as the process: jobs may still
    // be resolving while the process ends.
};

ModelSet& TheModels()
{
    // Built once, even when first calls come from several threads, by the rule for static locals.
    // It is never deleted, so no destructor runs at exit.
    static ModelSet* set = new ModelSet();
    return *set;
}

} // namespace

const std::vector<Model>& Models()
{
    return TheModels().models;
}

CupsLibrary* AppCups()
{
    return &TheModels().cups;
}

const Model* FindModel(const std::string& driver)
{
    // Linear search that returns the first model with this driver name, or nullptr when none has
    // it.
    for (const Model& model : Models())
        if (model.driver == driver)
            return &model;
    return nullptr;
}

int PointsToHundredths(float points)
{
    // There are 2540/72 hundredths of a millimetre in a point. For example, 288 pt (4 in) × 2540 /
    // 72 = 10160.
    return static_cast<int>(std::lround(points * 2540.0 / 72.0));
}

std::string ChoiceCaption(const Model& model, const std::string& option, const std::string& choice,
                          const std::string& language)
{
    // One pass over every entry: an exact language match returns at once, and otherwise the last
    // English entry seen is kept. An empty language can only match English. A choice the PPD lacks
    // gives "".
    std::string english;
    for (const ChoiceText& t : model.choiceTexts) {
        if (t.option != option || t.choice != choice)
            continue;
        if (!language.empty() && t.language == language)
            return t.text;
        if (t.language.empty())
            english = t.text;
    }
    return english;
}

std::string StockMediaName(const Stock& stock)
{
    // PWG self-describing names: the name part in lower-case letters,
    // digits and dashes; a metric stock in millimetres under "om", the
    // others in inches under "oe"; the printer's own, by their names, in
    // millimetres under "custom".
    const bool metric = !stock.builtin || stock.key.find("mm") != std::string::npos;
    std::string own;
    // Runs of characters that are not ASCII letters or digits become one dash, and leading ones
    // are dropped. For example, the name "My Label 2" becomes "my-label-2".
    for (char c : stock.builtin ? stock.key : stock.name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalnum(u))
            own += static_cast<char>(std::tolower(u));
        else if (!own.empty() && own.back() != '-')
            own += '-';
    }
    while (!own.empty() && own.back() == '-')
        own.pop_back();
    // With nothing left, the raw key is used, or "label" when the key is empty too.
    if (own.empty())
        own = stock.key.empty() ? "label" : stock.key;
    const char* prefix = !stock.builtin ? "custom" : metric ? "om" : "oe";
    char name[128] = "";
    // For example, built-in key "4x6" at 288 × 432 pt gives 10160 × 15240 hundredths in inches, so
    // "oe_4x6_4x6in".
    pwgFormatSizeName(name, sizeof name, prefix, own.c_str(), PointsToHundredths(stock.width),
                      PointsToHundredths(stock.length), metric ? "mm" : "in");
    return name;
}

std::string StockPageSizeValue(const Stock& stock)
{
    if (stock.builtin)
        return stock.key;
    char value[96];
    // For example, a 144 × 72.5 pt user stock gives "Custom.144x72.5". %.5g keeps at most five
    // significant digits.
    std::snprintf(value, sizeof value, "Custom.%.5gx%.5g", static_cast<double>(stock.width),
                  static_cast<double>(stock.length));
    return value;
}

void ResolveDevmode(const Model& model, const OptionPairs& options, DEVMODE* dm)
{
    CupsLibrary* cups = AppCups();
    cups_option_t* list = nullptr;
    int count = 0;
    // cupsAddOption replaces an option already in the list, so a repeated name keeps its last
    // value.
    for (const auto& [name, value] : options)
        count = cups->cupsAddOption(name.c_str(), value.c_str(), count, &list);
    // As the filter's set-up: uncollated unless asked.
    if (!cups->cupsGetOption("Collate", count, list))
        count = cups->cupsAddOption("Collate", "false", count, &list);
    *dm = DEVMODE{};
    {
        // The model's PPD is marked and the stock size kept in process-wide
        // state during resolution.
        std::lock_guard<std::mutex> lock(g_resolveMutex);
        SetDevmodeFromOptions(cups, model.ppd, dm, count, list);
    }
    // Set after resolution, whatever SetDevmodeFromOptions left in dmFields.
    dm->dmFields |= DM_OPTIONSAPPLIED;
    cups->cupsFreeOptions(count, list);
    // A resolution that leaves zero copies prints one.
    if (dm->dmCopies == 0)
        dm->dmCopies = 1;
    // With no print quality resolved, the model's dpi is used.
    if (dm->dmPrintQuality == 0)
        dm->dmPrintQuality = static_cast<uint16_t>(model.dpi);
    // The vertical resolution follows the print quality unless it was resolved to a non-zero
    // value. For example, a 203 dpi model with nothing resolved gets 203 × 203.
    if (dm->dmFields & DM_YRESOLUTION) {
        if (dm->dmYResolution == 0)
            dm->dmYResolution = dm->dmPrintQuality;
    } else {
        dm->dmYResolution = dm->dmPrintQuality;
    }
}
