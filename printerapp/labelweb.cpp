/*
 * Serves each printer's "Label settings" web page through PAPPL. AttachLabelWebPage registers
 * LabelPage at the printer's "label" path and passes the printer's id, not a pointer. Each request
 * finds the printer again, authorizes the client and picks the window's language from
 * Accept-Language. On POST it applies either the settings form or one stock action to the
 * printer's LabelSettings under LockSettingsChanges, and publishes on success. The page is then
 * drawn in one pass: the banner, the settings form in the window's frames, the stock table, one
 * editor per own stock and a new-stock editor. Lengths are shown in millimetres with two decimals,
 * go to LabelSettings in hundredths, and a refused form comes back with what was typed.
 */
#include "labelweb.h"

#include "appstate.h"
#include "cmdedit.h"
#include "labelsettings.h"
#include "pagelogic.h"
#include "stocktexts.h"
#include "texts.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The page's settings, grouped under the settings window's frames; each
// caption is the window's text of that row.
struct PageRow {
    // SettingsForm starts a new heading whenever this differs from the previous row's frame, so
    // rows of one frame must stay adjacent in kPageRows or the frame's heading appears twice.
    int32_t frameId; // the window's frame the setting sits in
    const char* ipp;
    int32_t captionId;
};

// The order here is the page's order, and ApplySettings reads exactly these fields from a settings
// form; a row whose setting ListSettings does not give is skipped both when drawn and when
// applied.
constexpr PageRow kPageRows[] = {
    {13, "clx-mirror-image", 14},
    {13, "clx-negative-image", 15},
    {51, "clx-ribbon", 52},
    {51, "clx-mark-height", 54},
    {51, "clx-mark-offset", 55},
    {56, "clx-post-action", 57},
    {56, "clx-cut-occurrence", 58},
    {56, "clx-cut-interval", 59},
    {56, "clx-feed-offset", 60},
    {56, "clx-vertical-shift", 62},
    // PAPPL's Printing Defaults page shows these too; here they sit with
    // the window's other print settings.
    {102, "print-speed", 103},
    {102, "printer-darkness-configured", 104},
    {105, "clx-direct-buffer", 106},
    {105, "clx-graphics-format", 107},
    {202, "clx-function-character", 203},
    {202, "clx-start-job-command", 206},
    {202, "clx-start-label-command", 207},
    {202, "clx-end-label-command", 208},
    {202, "clx-end-job-command", 209},
};

// Texts of the page that the window's catalogues do not have.
struct PageText {
    // Say finds a text by comparing this English text with strcmp, so a caller's text must match
    // it exactly or it comes back untranslated.
    const char* en;
    const char* cn;
    const char* tw;
};

constexpr PageText kPageTexts[] = {
    {"Label settings", "标签设置", "標籤設定"},
    {"Save", "保存", "儲存"},
    {"Changes saved.", "已保存更改。", "已儲存變更。"},
    {"The form has expired; reload the page and try again.", "表单已过期，请重新加载页面后再试。",
     "表單已過期，請重新載入頁面後再試。"},
    {"Size", "尺寸", "尺寸"},
    {"Printer's own stocks can be edited and deleted; the model's stocks cannot.",
     "打印机自己的卷可以编辑和删除；型号自带的卷不可以。",
     "印表機自己的標籤樣式可以編輯和刪除；型號內建的不可以。"},
    {"Lengths are in millimetres.", "长度单位为毫米。", "長度單位為公釐。"},
};

// The window's caption without its mnemonic: "_Name" and "名称(_N)" become
// "Name" and "名称".
std::string Caption(const char* text)
{
    // A "(_X)" group with exactly one character between "_" and ")" is dropped whole, then every
    // other underscore is dropped; for "名称(_N)", p moves to ")" and the loop's increment steps
    // past it. Checking p[2] before p[3] keeps the test inside the string.
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '(' && p[1] == '_' && p[2] && p[3] == ')') {
            p += 3;
            continue;
        }
        if (*p != '_')
            out += *p;
    }
    return out;
}

const char* CatalogueText(const WidgetText* table, int32_t id)
{
    // Linear search of widget_num entries; nullptr when the id is absent, which the callers turn
    // into an empty caption.
    for (int i = 0; i < widget_num; ++i) {
        if (table[i].id == id)
            return table[i].text;
    }
    return nullptr;
}

// Only the speed texts need this flag; every other text is chosen by the language name itself.
bool IsChinese(const std::string& language)
{
    return language == "zh_CN" || language == "zh_TW";
}

// The settings window's caption `id` in `language`.
std::string WindowCaption(const std::string& language, int32_t id)
{
    const char* text = CatalogueText(ChooseTextTable(language.c_str()), id);
    return text ? Caption(text) : std::string();
}

// The stock editor's caption `id` in `language`.
std::string StockCaption(const std::string& language, int32_t id)
{
    const char* text = StockDialogText(StockDialogTable(language.c_str()), id, 1);
    return text ? Caption(text) : std::string();
}

// The page's own text `english` in `language`.
std::string Say(const std::string& language, const char* english)
{
    // Any language other than zh_CN and zh_TW gets the English text, and a text missing from
    // kPageTexts is returned as given.
    for (const PageText& t : kPageTexts) {
        if (std::strcmp(t.en, english) == 0)
            return language == "zh_CN" ? t.cn : language == "zh_TW" ? t.tw : t.en;
    }
    return english;
}

// The window's language name for one language tag of a browser ("zh-TW",
// "zh-Hant-HK", "en-US"); "" for a language the window has no texts in.
std::string WindowLanguageOf(std::string tag)
{
    // Lower-casing and turning "_" into "-" make "zh_TW", "ZH-tw" and "zh-tw" compare the same.
    for (char& c : tag)
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A prefix must end the tag or be followed by "-": "zh" matches "zh-cn" but not "zhx", and
    // "en" does not match "eng".
    auto starts = [&tag](const char* prefix) {
        const size_t n = std::strlen(prefix);
        return tag.compare(0, n, prefix) == 0 && (tag.size() == n || tag[n] == '-');
    };
    // Traditional script and the TW, HK and MO regions are tested before plain "zh", which would
    // catch them too: "zh-Hant-HK" gives zh_TW, "zh-SG" gives zh_CN.
    if (starts("zh-hant") || starts("zh-tw") || starts("zh-hk") || starts("zh-mo"))
        return "zh_TW";
    if (starts("zh"))
        return "zh_CN";
    if (starts("en"))
        return "en";
    return "";
}

// The pointer points into `settings`, so callers keep that vector alive for as long as they use
// it.
const Setting* FindSetting(const std::vector<Setting>& settings, const char* ipp)
{
    for (const Setting& s : settings) {
        if (s.ipp == ipp)
            return &s;
    }
    return nullptr;
}

// Text settings other than the function character are user commands: drawn as text areas and
// brought to LF line ends.
bool IsCommand(const Setting& s)
{
    return s.unit == IppUnit::Text && s.ipp != "clx-function-character";
}

void Escaped(pappl_client_t* client, const std::string& text)
{
    papplClientHTMLEscape(client, text.c_str(), text.size());
}

void Option(pappl_client_t* client, const std::string& value, const std::string& shown,
            bool selected)
{
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", value.c_str(),
                          selected ? " selected" : "");
    Escaped(client, shown);
    papplClientHTMLPuts(client, "</option>");
}

void FunctionCharacterSelect(pappl_client_t* client, const std::string& language,
                             const std::string& current)
{
    papplClientHTMLPuts(client, "<select name=\"clx-function-character\" "
                                "id=\"clx-function-character\">");
    // A space in g_functionCharacters stands for no function character: its value is "" and it
    // shows caption 210, so a stored "" selects it.
    for (int i = 0; i < FUNCTION_CHARACTER_COUNT; ++i) {
        const char c = g_functionCharacters[i];
        const std::string value = c == ' ' ? "" : std::string(1, c);
        Option(client, value, c == ' ' ? WindowCaption(language, 210) : value, value == current);
    }
    papplClientHTMLPuts(client, "</select>");
}

// One request's state: LabelPage builds it, HandlePost fills in the message and typed values,
// ShowPage reads it.
struct PageState {
    pappl_printer_t* printer;
    LabelSettings* settings;
    std::string path;
    std::string language;                                   // the window's name: "en", "zh_CN"
    std::string message;                                    // shown above the forms
    bool refused = false;                                   // the message is a refusal
    // Cleared on success, so the page then shows the stored values again.
    std::vector<std::pair<std::string, std::string>> typed; // the refused form's values
};

// A choice as the settings window lists it: the PPD's text of the choice
// (its translation in the page's language), a speed in the window's unit
// of the language; the IPP keyword only where the PPD has no text.
std::string ChoiceShown(const PageState& page, const Setting& s, const std::string& choice)
{
    if (s.unit == IppUnit::Speed) {
        // The model's speeds are tenths of an inch per second; IPP's
        // hundredths of a millimetre are 254 times as many.
        const std::string tenths = std::to_string(std::atoi(choice.c_str()) / 254);
        const int chinese = IsChinese(page.language) ? 1 : 0;
        return PrintSpeedText(tenths.c_str(), chinese, chinese);
    }
    // The choice's caption comes from the vocabulary entry whose IPP keyword equals it; entries
    // without an IPP keyword are skipped, and an empty caption falls back to the keyword.
    const Vocabulary* words = s.option->vocabulary;
    for (int i = 0; words && i < words->count; ++i) {
        if (words->words[i].ipp && choice == words->words[i].ipp) {
            const std::string text = ChoiceCaption(page.settings->model(), s.option->name,
                                                   words->words[i].word, page.language);
            return text.empty() ? choice : text;
        }
    }
    return choice;
}

// One setting's field; `value` is what it shows (the user's own text after
// a refusal).
void SettingField(pappl_client_t* client, const PageState& page, const Setting& s,
                  const std::string& value)
{
    const char* id = s.ipp.c_str();
    // The field's kind is chosen in this order: function character list, command text area,
    // checkbox, list when the setting has choices, else a text box with its unit.
    if (s.ipp == "clx-function-character") {
        FunctionCharacterSelect(client, page.language, value);
    } else if (IsCommand(s)) {
        // The newline after the tag keeps a command's own leading newline.
        papplClientHTMLPrintf(client, "<textarea name=\"%s\" id=\"%s\" rows=\"2\" cols=\"60\">\n",
                              id, id);
        Escaped(client, value);
        papplClientHTMLPuts(client, "</textarea>");
    } else if (s.unit == IppUnit::Boolean) {
        // An unchecked box sends no field at all, which FormValue reads as "false".
        papplClientHTMLPrintf(client,
                              "<input type=\"checkbox\" name=\"%s\" id=\"%s\" value=\"true\"%s>",
                              id, id, value == "true" ? " checked" : "");
    } else if (!s.choices.empty()) {
        // A value that is none of the choices leaves no option selected, so the browser shows and
        // sends the first one.
        papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", id, id);
        for (const std::string& choice : s.choices)
            Option(client, choice, ChoiceShown(page, s, choice), choice == value);
        papplClientHTMLPuts(client, "</select>");
    } else {
        // A Hundredths value reaches here already in millimetres, from ShownValue or as the user
        // typed it.
        papplClientHTMLPrintf(
            client, "<input type=\"text\" name=\"%s\" id=\"%s\" size=\"10\" value=\"%s\">", id, id,
            (value).c_str());
        if (s.unit == IppUnit::Hundredths)
            papplClientHTMLPuts(client, " mm");
        else if (s.unit == IppUnit::Darkness)
            papplClientHTMLPuts(client, " % (0-100)");
    }
}

// What a setting's field shows for a stored value.
std::string ShownValue(const Setting& s, const std::string& stored)
{
    if (s.unit != IppUnit::Hundredths)
        return stored;
    // For example "250" is shown as "2.50" and "-150" as "-1.50".
    return HundredthsAsMillimetres(std::atoi(stored.c_str()));
}

// What the form's text of a field means as a setting value.
std::string FormValue(const Setting& s, const char* text)
{
    if (s.unit == IppUnit::Boolean)
        return text && std::strcmp(text, "true") == 0 ? "true" : "false";
    std::string value = text ? text : "";
    if (s.unit == IppUnit::Hundredths) {
        int hundredths = 0;
        // "12.345" becomes 1235 hundredths; a text that is not a number is passed on unchanged for
        // LabelSettings' rules to judge.
        return MillimetresToHundredths(value, &hundredths) ? std::to_string(hundredths) : value;
    }
    if (IsCommand(s)) {
        // Browsers send a text area's line ends as CR LF; the editor keeps LF.
        std::string lf;
        for (size_t i = 0; i < value.size(); ++i) {
            // Only a CR directly followed by LF is dropped: "a\r\nb" becomes "a\nb", while a lone
            // CR stays.
            if (!(value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n'))
                lf += value[i];
        }
        return lf;
    }
    return value;
}

std::string TypedOr(const PageState& page, const Setting& s)
{
    // After a refusal the user's own text wins; otherwise the stored value is converted for the
    // field.
    for (const auto& [name, value] : page.typed) {
        if (name == s.ipp)
            return value;
    }
    return ShownValue(s, s.value);
}

void SettingsForm(pappl_client_t* client, const PageState& page)
{
    // One ListSettings call resolves all rows; starting `frame` at -1 makes the first drawn row
    // always open a heading.
    const std::vector<Setting> settings = page.settings->ListSettings();
    papplClientHTMLStartForm(client, page.path.c_str(), false);
    papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"settings\">"
                                "<table class=\"form\">");
    int32_t frame = -1;
    for (const PageRow& row : kPageRows) {
        const Setting* s = FindSetting(settings, row.ipp);
        if (!s)
            continue;
        if (row.frameId != frame) {
            frame = row.frameId;
            papplClientHTMLPuts(client, "<tr><th colspan=\"2\"><h3>");
            Escaped(client, WindowCaption(page.language, frame));
            papplClientHTMLPuts(client, "</h3></th></tr>");
        }
        papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">", row.ipp);
        Escaped(client, WindowCaption(page.language, row.captionId));
        papplClientHTMLPuts(client, ":</label></th><td>");
        SettingField(client, page, *s, TypedOr(page, *s));
        papplClientHTMLPuts(client, "</td></tr>");
    }
    papplClientHTMLPrintf(client,
                          "<tr><th></th><td><input type=\"submit\" id=\"save-settings\" "
                          "value=\"%s\"></td></tr></table></form>",
                          Say(page.language, "Save").c_str());
}

std::string Millimetres(float points)
{
    // Stock sizes arrive here as points and are shown in millimetres with two decimals.
    return HundredthsAsMillimetres(PointsToHundredths(points));
}

void StockRow(pappl_client_t* client, const PageState& page, const Stock& stock)
{
    papplClientHTMLPuts(client, "<tr><td>");
    Escaped(client, stock.name);
    papplClientHTMLPuts(client, "</td><td>");
    Escaped(client, Millimetres(stock.width) + " x " + Millimetres(stock.length));
    papplClientHTMLPuts(client, "</td><td>");
    Escaped(client, Millimetres(stock.linerLeft) + " / " + Millimetres(stock.linerRight));
    // The name jobs choose the stock by ("lp -o media=...").
    papplClientHTMLPuts(client, "</td><td><code class=\"media\">");
    Escaped(client, StockMediaName(stock));
    papplClientHTMLPuts(client, "</code></td><td>");
    // Only the printer's own stocks get a Delete form; the key travels in a hidden field and
    // DeleteStock decides.
    if (!stock.builtin) {
        papplClientHTMLStartForm(client, page.path.c_str(), false);
        papplClientHTMLPrintf(client,
                              "<input type=\"hidden\" name=\"action\" value=\"stock-delete\">"
                              "<input type=\"hidden\" name=\"key\" value=\"%s\">"
                              "<input type=\"submit\" id=\"delete-%s\" value=\"%s\"></form>",
                              stock.key.c_str(), stock.key.c_str(),
                              WindowCaption(page.language, 6).c_str());
    }
    papplClientHTMLPuts(client, "</td></tr>");
}

// The stock editor's fields; `key` empty for a new stock.
void StockEditor(pappl_client_t* client, const PageState& page, const Stock* stock)
{
    // Every own stock has its editor on the same page as the new-stock editor, so the prefix keeps
    // element ids distinct; field names stay plain because each form posts on its own.
    const std::string prefix = stock ? "edit-" + stock->key + "-" : std::string("new-");
    papplClientHTMLStartForm(client, page.path.c_str(), false);
    papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"action\" value=\"%s\">",
                          stock ? "stock-edit" : "stock-new");
    if (stock)
        papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"key\" value=\"%s\">",
                              (stock->key).c_str());
    struct Field {
        const char* name;
        int32_t captionId;
        std::string value;
    };
    // A new stock starts with an empty name, width and length, which StockLength refuses until
    // filled, and with zero liners.
    const Field fields[] = {
        {"name", 1003, stock ? stock->name : ""},
        {"width", 1051, stock ? Millimetres(stock->width) : ""},
        {"length", 1053, stock ? Millimetres(stock->length) : ""},
        {"liner-left", 1102, stock ? Millimetres(stock->linerLeft) : "0.00"},
        {"liner-right", 1104, stock ? Millimetres(stock->linerRight) : "0.00"},
    };
    papplClientHTMLPrintf(client, "<h3>");
    Escaped(client, StockCaption(page.language, stock ? 1002 : 1001) +
                        (stock ? std::string(": ") + stock->name : std::string()));
    papplClientHTMLPuts(client, "</h3><table class=\"form\">");
    for (const Field& f : fields) {
        const std::string id = prefix + f.name;
        papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">", id.c_str());
        Escaped(client, StockCaption(page.language, f.captionId));
        const bool isName = std::strcmp(f.name, "name") == 0;
        papplClientHTMLPrintf(client,
                              ":</label></th><td><input type=\"text\" name=\"%s\" id=\"%s\" "
                              "value=\"%s\"",
                              f.name, id.c_str(), f.value.c_str());
        // The stock editor's name field takes 32 characters; an edited
        // stock keeps its name.
        papplClientHTMLPuts(client,
                            isName ? (stock ? " maxlength=\"32\" readonly>" : " maxlength=\"32\">")
                                   : " size=\"8\"> mm");
        papplClientHTMLPuts(client, "</td></tr>");
    }
    papplClientHTMLPrintf(client,
                          "<tr><th></th><td><input type=\"submit\" id=\"%s\" value=\"%s\">"
                          "</td></tr></table></form>",
                          (prefix + "save").c_str(), StockCaption(page.language, 1201).c_str());
}

void StocksSection(pappl_client_t* client, const PageState& page)
{
    papplClientHTMLPuts(client, "<h2 class=\"title\">");
    Escaped(client, WindowCaption(page.language, 2));
    papplClientHTMLPuts(client, "</h2><p>");
    Escaped(client, Say(page.language, "Printer's own stocks can be edited and deleted; the "
                                       "model's stocks cannot."));
    papplClientHTMLPuts(client, "</p><table class=\"list\" id=\"stocks\"><thead><tr><th>");
    Escaped(client, StockCaption(page.language, 1003));
    papplClientHTMLPuts(client, "</th><th>");
    Escaped(client, Say(page.language, "Size"));
    papplClientHTMLPuts(client, "</th><th>");
    Escaped(client, StockCaption(page.language, 1101));
    papplClientHTMLPuts(client, "</th><th>media</th><th></th></tr></thead><tbody>");
    // One Stocks() snapshot feeds both the table and the editors, so the two always list the same
    // stocks.
    const std::vector<Stock> stocks = page.settings->Stocks();
    for (const Stock& stock : stocks)
        StockRow(client, page, stock);
    papplClientHTMLPuts(client, "</tbody></table>");
    for (const Stock& stock : stocks) {
        if (!stock.builtin)
            StockEditor(client, page, &stock);
    }
    // The new-stock editor always comes last, after the editors of the own stocks.
    StockEditor(client, page, nullptr);
}

void ShowPage(pappl_client_t* client, const PageState& page)
{
    // The printer header starts the response itself.
    papplClientHTMLPrinterHeader(client, page.printer, Say(page.language, "Label settings").c_str(),
                                 0, nullptr, nullptr);
    // No banner at all when there is no message, as on a plain GET.
    if (!page.message.empty()) {
        // A refusal must not pass for the success banner at a glance.
        papplClientHTMLPuts(client, "<style>div.banner.refusal{background:#fde8e8;color:#8a1010;"
                                    "border:2px solid #c62828;}</style>");
        papplClientHTMLPrintf(client, "<div class=\"banner %s\" id=\"%s\" role=\"%s\">",
                              page.refused ? "refusal" : "notice",
                              page.refused ? "refusal" : "notice",
                              page.refused ? "alert" : "status");
        Escaped(client, page.message);
        papplClientHTMLPuts(client, "</div>");
    }
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\"><p>");
    Escaped(client, Say(page.language, "Lengths are in millimetres."));
    papplClientHTMLPuts(client, "</p>");
    SettingsForm(client, page);
    StocksSection(client, page);
    papplClientHTMLPuts(client, "</div></div>");
    papplClientHTMLPrinterFooter(client);
}

std::string FormText(int count, cups_option_t* form, const char* name)
{
    // A missing field reads as "", so a form without "key" passes an empty key to DeleteStock or
    // EditStock.
    const char* value = cupsGetOption(name, count, form);
    return value ? value : "";
}

std::string ApplySettings(PageState& page, int count, cups_option_t* form)
{
    const std::vector<Setting> settings = page.settings->ListSettings();
    std::vector<std::pair<std::string, std::string>> values;
    for (const PageRow& row : kPageRows) {
        const Setting* s = FindSetting(settings, row.ipp);
        if (!s)
            continue;
        const char* text = cupsGetOption(row.ipp, count, form);
        // Compared in the IPP unit: with "250" stored, typing "2.5" or "2.50" gives "250" and is
        // not sent as a change.
        const std::string value = FormValue(*s, text);
        // Only what the user changed: a stored value the present limits no
        // longer allow must not block an edit of another field.
        if (value != s->value)
            values.emplace_back(row.ipp, value);
        // A refused form shows what was typed, lengths in millimetres as typed.
        const bool asTyped = s->unit == IppUnit::Hundredths;
        // A length is kept as typed because its converted value is in hundredths: "2.5" must come
        // back as "2.5", not "250". Every row is recorded, changed or not.
        page.typed.emplace_back(row.ipp, asTyped ? std::string(text ? text : "") : value);
    }
    // With nothing changed, SetAll is not called and the save reports success; otherwise all
    // changes are taken or none.
    return values.empty() ? std::string() : page.settings->SetAll(values);
}

// The rules name a refused setting by its IPP attribute ("clx-cut-interval:
// ..."); the page names the field as its caption shows it.
std::string NamedByCaption(const PageState& page, const std::string& refusal)
{
    for (const PageRow& row : kPageRows) {
        const std::string prefix = std::string(row.ipp) + ":";
        // "clx-cut-interval: too large" becomes the row's caption followed by ": too large";
        // substr from one before the prefix's end keeps the colon. A refusal starting with no
        // row's name is shown unchanged.
        if (refusal.compare(0, prefix.size(), prefix) == 0)
            return WindowCaption(page.language, row.captionId) + refusal.substr(prefix.size() - 1);
    }
    return refusal;
}

// A stock size field: millimetres typed, hundredths for the rules. A text
// that is not a number is refused here with the field's caption.
bool StockLength(const PageState& page, int count, cups_option_t* form, const char* name,
                 int32_t captionId, int* hundredths, std::string* refusal)
{
    // An empty or non-numeric text is refused here, naming the field by its stock editor caption,
    // before the stock rules see it.
    if (MillimetresToHundredths(FormText(count, form, name), hundredths))
        return true;
    *refusal = StockCaption(page.language, captionId) + ": not a number of millimetres";
    return false;
}

std::string ApplyStock(PageState& page, const std::string& action, int count, cups_option_t* form)
{
    const std::string key = FormText(count, form, "key");
    // Deleting needs only the key; the size fields are read only for New and Edit.
    if (action == "stock-delete")
        return page.settings->DeleteStock(key);
    StockEdit edit;
    edit.name = FormText(count, form, "name");
    std::string refusal;
    // The four lengths are parsed in order and the first bad one's refusal is returned, so nothing
    // is changed unless all four parse.
    if (!StockLength(page, count, form, "width", 1051, &edit.width, &refusal) ||
        !StockLength(page, count, form, "length", 1053, &edit.length, &refusal) ||
        !StockLength(page, count, form, "liner-left", 1102, &edit.linerLeft, &refusal) ||
        !StockLength(page, count, form, "liner-right", 1104, &edit.linerRight, &refusal))
        return refusal;
    if (action == "stock-new")
        return page.settings->NewStock(edit);
    if (action == "stock-edit")
        return page.settings->EditStock(key, edit);
    // Any other action, including a form without one, changes nothing and is shown as a refusal.
    return "unknown action";
}

void HandlePost(pappl_client_t* client, PageState& page)
{
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    // When PAPPL's form check fails, nothing is applied and the page asks for a reload.
    if (!papplClientIsValidForm(client, count, form)) {
        page.message = Say(page.language, "The form has expired; reload the page and try again.");
        page.refused = true;
    } else {
        // Its result lives to the end of this branch, so it covers both the change and
        // PublishSettings.
        const auto changing = LockSettingsChanges();
        const std::string action = FormText(count, form, "action");
        const std::string refusal = action == "settings" ? ApplySettings(page, count, form)
                                                         : ApplyStock(page, action, count, form);
        // Any non-empty text from the settings or stock paths counts as a refusal and is shown in
        // the refusal banner.
        page.refused = !refusal.empty();
        page.message =
            page.refused ? NamedByCaption(page, refusal) : Say(page.language, "Changes saved.");
        if (!page.refused) {
            page.typed.clear();
            PublishSettings(page.printer);
        }
    }
    // Freed in both branches, whether or not the form passed its check.
    cupsFreeOptions(count, form);
}

bool LabelPage(pappl_client_t* client, void* data)
{
    // The printer is looked up at every request: it may have been deleted.
    const int printerId = static_cast<int>(reinterpret_cast<intptr_t>(data));
    pappl_printer_t* printer =
        papplSystemFindPrinter(papplClientGetSystem(client), nullptr, printerId, nullptr);
    LabelSettings* settings = printer ? SettingsOf(printer) : nullptr;
    // No printer or no settings answers 404; returning true tells PAPPL the request was handled.
    if (!settings) {
        papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
        return true;
    }
    // On failure the authorization response has already been sent, so the callback only returns.
    if (!papplClientHTMLAuthorize(client))
        return true;
    char path[1024];
    // Forms post back to the printer's "label" path, the same page; message, refusal and typed
    // values start empty.
    PageState page{
        printer,
        settings,
        papplPrinterGetPath(printer, "label", path, sizeof path),
        PageLanguage(httpGetField(papplClientGetHTTP(client), HTTP_FIELD_ACCEPT_LANGUAGE)),
        {},
        false,
        {}};
    // After a POST the same page is drawn again, now carrying the result message.
    if (papplClientGetMethod(client) == HTTP_STATE_POST)
        HandlePost(client, page);
    ShowPage(client, page);
    return true;
}

} // namespace

std::string HundredthsAsMillimetres(int hundredths)
{
    char text[32];
    // For example 1235 gives "12.35" and -5 gives "-0.05".
    std::snprintf(text, sizeof text, "%.2f", hundredths / 100.0);
    return text;
}

bool MillimetresToHundredths(const std::string& text, int* hundredths)
{
    const char* start = text.c_str();
    // Only spaces are trimmed, before and after the number; anything else after it refuses the
    // text, so "2.5 " gives 250 while "2.5mm" and "" give false.
    while (*start == ' ')
        start++;
    char* end = nullptr;
    errno = 0;
    const double mm = std::strtod(start, &end);
    // Refusing magnitudes over 1e6 mm keeps mm * 100 well inside int before it is rounded.
    if (end == start || errno != 0 || !std::isfinite(mm) || std::fabs(mm) > 1e6)
        return false;
    while (*end == ' ')
        end++;
    if (*end != '\0')
        return false;
    *hundredths = static_cast<int>(std::lround(mm * 100.0));
    return true;
}

std::string PageLanguage(const char* acceptLanguage)
{
    // "en" is used when the header is missing or names no language the window has texts in.
    std::string best = "en";
    double bestWeight = 0.0;
    const std::string header = acceptLanguage ? acceptLanguage : "";
    for (size_t at = 0; at < header.size();) {
        size_t end = header.find(',', at);
        if (end == std::string::npos)
            end = header.size();
        const std::string item = header.substr(at, end - at);
        // Moves past the comma; the last item ends at the header's end, which also ends the loop.
        at = end + 1;
        const size_t semicolon = item.find(';');
        std::string tag = item.substr(0, semicolon);
        tag.erase(0, tag.find_first_not_of(" \t"));
        tag.erase(tag.find_last_not_of(" \t") + 1);
        double weight = 1.0;
        // "q=" is looked for only after the semicolon; an item without one keeps weight 1.0.
        const size_t q = item.find("q=", semicolon == std::string::npos ? item.size() : semicolon);
        if (q != std::string::npos)
            weight = std::atof(item.c_str() + q + 2);
        const std::string language = WindowLanguageOf(tag);
        // The first of the most preferred languages the window has texts in.
        if (!language.empty() && weight > bestWeight) {
            best = language;
            bestWeight = weight;
        }
    }
    return best;
}

void AttachLabelWebPage(pappl_printer_t* printer)
{
    char path[1024];
    // The page's path is also the address of every form on it, since LabelPage asks for the same
    // "label" path.
    papplPrinterGetPath(printer, "label", path, sizeof path);
    pappl_system_t* system = papplPrinterGetSystem(printer);
    // The printer's id rather than its pointer is passed, because LabelPage looks the printer up
    // again at every request.
    papplSystemAddResourceCallback(
        system, path, "text/html", LabelPage,
        reinterpret_cast<void*>(static_cast<intptr_t>(papplPrinterGetID(printer))));
    // The link appears in both the printer's navigation and its configuration links.
    papplPrinterAddLink(printer, "Label settings", path,
                        PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_CONFIGURATION);
}
