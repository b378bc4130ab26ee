/*
 * Connects a printer's LabelSettings to PAPPL's IPP attributes in both directions. Settings whose
 * IPP name starts with "clx-" are published as -supported and -default attributes and named in the
 * driver data. ChangedDefaults, ChangedMedia and ChangedReadyMedia compare what PAPPL is about to
 * store with the present values from Get, and return only the pairs that differ, for the caller to
 * apply. SettingsFromJob turns a job's attributes into the same pairs, and JobDevmode applies them
 * to a copy of the printer's settings to get the job's DEVMODE. Values travel as text in each
 * setting's IPP unit.
 */
#include "ippsettings.h"

#include "appstate.h"
#include "cmdnotation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// rfind from position 0 only tests the prefix, so "clx-post-action" is a vendor setting and
// "print-speed" is not.
bool IsVendor(const Setting& setting)
{
    return setting.ipp.rfind("clx-", 0) == 0;
}

// Each -supported value follows the setting's unit: true for a boolean, the choices list for a
// keyword, and a lower..upper range for Integer and Hundredths. Every other unit gets the single
// integer CMD_TEXT_MAX.
void AddSupported(ipp_t* attrs, const Setting& setting, const std::string& name)
{
    switch (setting.unit) {
    case IppUnit::Boolean:
        ippAddBoolean(attrs, IPP_TAG_PRINTER, name.c_str(), 1);
        break;
    case IppUnit::Keyword: {
        // words holds pointers into setting.choices, so those strings must stay alive until
        // ippAddStrings has run.
        std::vector<const char*> words;
        for (const std::string& word : setting.choices)
            words.push_back(word.c_str());
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name.c_str(),
                      static_cast<int>(words.size()), nullptr, words.data());
        break;
    }
    case IppUnit::Integer:
    case IppUnit::Hundredths:
        ippAddRange(attrs, IPP_TAG_PRINTER, name.c_str(), setting.lower, setting.upper);
        break;
    default:
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, name.c_str(),
                      static_cast<int>(CMD_TEXT_MAX));
        break;
    }
}

// Reads the value text back into the same attribute types AddSupported uses. Any text other than
// "true" gives false, and atoi turns text that is not a number into 0.
void AddDefault(ipp_t* attrs, const Setting& setting, const std::string& name,
                const std::string& value)
{
    switch (setting.unit) {
    case IppUnit::Boolean:
        ippAddBoolean(attrs, IPP_TAG_PRINTER, name.c_str(), value == "true");
        break;
    case IppUnit::Keyword:
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name.c_str(), nullptr, value.c_str());
        break;
    case IppUnit::Integer:
    case IppUnit::Hundredths:
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, name.c_str(),
                      std::atoi(value.c_str()));
        break;
    default:
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, name.c_str(), nullptr, value.c_str());
        break;
    }
}

// The text of an attribute's first value in a setting's IPP unit.
std::string ValueText(ipp_attribute_t* attr)
{
    // The buffer is only used by the default branch, where ippAttributeString formats any other
    // tag (a range, a collection) as text in at most sizeof buffer bytes.
    char buffer[2048] = "";
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_BOOLEAN:
        return ippGetBoolean(attr, 0) ? "true" : "false";
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
        return std::to_string(ippGetInteger(attr, 0));
    case IPP_TAG_TEXT:
    case IPP_TAG_NAME:
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_NAMELANG:
    case IPP_TAG_KEYWORD: {
        const char* text = ippGetString(attr, 0, nullptr);
        // A null string becomes empty text, because a std::string cannot be built from null.
        return text ? text : "";
    }
    default:
        ippAttributeString(attr, buffer, sizeof buffer);
        return buffer;
    }
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// media-col members onto the settings.
void FromMediaCol(ipp_t* col, Pairs* out)
{
    // ippGetCollection gives null when the job's media-col has no collection value.
    if (!col)
        return;
    if (ipp_attribute_t* size = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO))
        out->emplace_back("media", ValueText(size));
    if (ipp_attribute_t* tracking = ippFindAttribute(col, "media-tracking", IPP_TAG_ZERO)) {
        const std::string word = ValueText(tracking);
        // IPP's "web" tracking is stored as the settings' "gap" word, so media-tracking=web yields
        // ("media-tracking", "gap").
        out->emplace_back("media-tracking", word == "web" ? "gap" : word);
    }
    if (ipp_attribute_t* left = ippFindAttribute(col, "media-left-offset", IPP_TAG_INTEGER))
        out->emplace_back("media-left-offset", ValueText(left));
    if (ipp_attribute_t* top = ippFindAttribute(col, "media-top-offset", IPP_TAG_INTEGER))
        out->emplace_back("media-top-offset", ValueText(top));
}

// label-mode-configured onto the post-print action; null for a mode the
// printer has no action for.
const char* PostActionOfLabelMode(pappl_label_mode_t mode)
{
    // For any other mode this returns null, and ChangedDefaults then leaves clx-post-action as it
    // is.
    switch (mode) {
    case PAPPL_LABEL_MODE_TEAR_OFF:
        return "tear-off";
    case PAPPL_LABEL_MODE_PEEL_OFF:
    case PAPPL_LABEL_MODE_PEEL_OFF_PREPEEL:
        return "peel-off";
    case PAPPL_LABEL_MODE_CUTTER:
    case PAPPL_LABEL_MODE_CUTTER_DELAYED:
        return "cutter";
    default:
        return nullptr;
    }
}

// Adds `name`=`value` when it differs from the printer's present value.
void AddChanged(const LabelSettings& settings, const std::string& name, const std::string& value,
                Pairs* out)
{
    // The comparison is on text, so the value must be in the same form Get returns: "300" and
    // "0300" count as different.
    if (settings.Get(name) != value)
        out->emplace_back(name, value);
}

// The media name is reported unless it names a known stock whose media name equals the current
// media setting. Because FindStock matches both a stock's key and its media name, either form
// counts as no change. An empty size_name reports no media.
void MediaColChanges(const LabelSettings& settings, const pappl_media_col_t& media, Pairs* out)
{
    Stock stock;
    if (media.size_name[0] && !(settings.FindStock(media.size_name, &stock) &&
                                StockMediaName(stock) == settings.Get("media")))
        out->emplace_back("media", media.size_name);
    AddChanged(settings, "media-tracking", TrackingWord(media.tracking), out);
    AddChanged(settings, "media-left-offset", std::to_string(media.left_offset), out);
    AddChanged(settings, "media-top-offset", std::to_string(media.top_offset), out);
}

// media-tracking's words and PAPPL's values; the first is taken for any other.
struct Tracking {
    const char* word;
    pappl_media_tracking_t value;
};
// The order matters: entry 0 ("gap") is the fallback in both directions.
constexpr Tracking kTrackings[] = {
    {"gap", PAPPL_MEDIA_TRACKING_GAP},
    {"mark", PAPPL_MEDIA_TRACKING_MARK},
    {"continuous", PAPPL_MEDIA_TRACKING_CONTINUOUS},
};

} // namespace

const char* TrackingWord(pappl_media_tracking_t tracking)
{
    for (const Tracking& t : kTrackings)
        if (t.value == tracking)
            return t.word;
    // The two functions are not exact inverses: an unknown tracking value and an unknown word both
    // come back as gap.
    return kTrackings[0].word;
}

pappl_media_tracking_t TrackingOf(const std::string& word)
{
    for (const Tracking& t : kTrackings)
        if (word == t.word)
            return t.value;
    return kTrackings[0].value;
}

// The liner settings are not option-backed, so they are appended after ListSettings. Once
// PAPPL_MAX_VENDOR names are taken, any further vendor setting is skipped entirely, attributes
// included.
void AddVendorAttributes(const LabelSettings& from, pappl_pr_driver_data_t* data, ipp_t** attrs)
{
    if (!*attrs)
        *attrs = ippNew();
    data->num_vendor = 0;
    std::vector<Setting> settings = from.ListSettings();
    for (Setting& liner : from.LinerSettings())
        settings.push_back(std::move(liner));
    for (const Setting& setting : settings) {
        if (!IsVendor(setting) || data->num_vendor >= PAPPL_MAX_VENDOR)
            continue;
        // data->vendor only keeps a pointer, and settings is a local vector freed on return, so
        // setting.ipp.c_str() would dangle.
        data->vendor[data->num_vendor++] = Intern(setting.ipp);
        AddSupported(*attrs, setting, setting.ipp + "-supported");
        AddDefault(*attrs, setting, setting.ipp + "-default", setting.value);
    }
}

Pairs ChangedDefaults(const LabelSettings& settings, const pappl_pr_driver_data_t& data,
                      int numVendor, const cups_option_t* vendor)
{
    Pairs out;
    // print-darkness-default is relative to the printer's darkness, as a
    // job's print-darkness is: it moves the printer's own, which jobs use.
    const int darkness = data.darkness_default == 0
                             ? data.darkness_configured
                             : std::clamp(data.darkness_configured + data.darkness_default, 0, 100);
    // For example, a configured 60 with a default of 10 stores 70, and with 50 it stores 100 after
    // the clamp. A default of 0 leaves 60.
    AddChanged(settings, "printer-darkness-configured", std::to_string(darkness), &out);
    AddChanged(settings, "print-speed", std::to_string(data.speed_default), &out);
    // Only the IPP orientations 3 (portrait) to 6 (reverse-portrait) are forwarded. Any other
    // value, such as none, is left out.
    if (data.orient_default >= IPP_ORIENT_PORTRAIT &&
        data.orient_default <= IPP_ORIENT_REVERSE_PORTRAIT)
        AddChanged(settings, "orientation-requested", std::to_string(data.orient_default), &out);
    // A cutter mode keeps a partial cut; the other actions have no mode.
    const std::string action = settings.Get("clx-post-action");
    const char* mode = PostActionOfLabelMode(data.mode_configured);
    // Traced: with clx-post-action "partial-cutter" and a cutter mode, nothing is reported, so the
    // partial cut stays. With "none" and tear-off, nothing is reported either. With "none" and
    // cutter, "cutter" is reported.
    if (mode && !(action == "partial-cutter" && std::strcmp(mode, "cutter") == 0) &&
        !(action == "none" && std::strcmp(mode, "tear-off") == 0))
        AddChanged(settings, "clx-post-action", mode, &out);
    MediaColChanges(settings, data.media_default, &out);
    // Vendor options with a null name or value are skipped. Get returns "" for an unknown name, so
    // such a name with a non-empty value is reported, and Set has to refuse it.
    for (int i = 0; i < numVendor; ++i)
        if (vendor[i].name && vendor[i].value)
            AddChanged(settings, vendor[i].name, vendor[i].value, &out);
    return out;
}

Pairs ChangedMedia(const LabelSettings& settings, const pappl_media_col_t& media)
{
    Pairs out;
    MediaColChanges(settings, media, &out);
    return out;
}

Pairs ChangedReadyMedia(LabelSettings& settings, const pappl_media_col_t& media,
                        std::string* refusal)
{
    Pairs out;
    // pwgMediaForPWG returns null for names it cannot parse, so size is checked before use. Its
    // width and length are in hundredths of a millimetre, which is the unit NewStock takes.
    pwg_media_t* size = pwgMediaForPWG(media.size_name);
    if (std::strncmp(media.size_name, "custom_", 7) == 0 &&
        !settings.FindStock(media.size_name, nullptr) && size && size->width > 0 &&
        size->length > 0) {
        // custom_<name>_<size>: the name part names the new stock.
        std::string name = media.size_name + 7;
        // For example, "custom_shelf_50x30mm" gives "shelf_50x30mm" after the prefix, then "shelf"
        // up to the last '_'. With no '_', npos keeps the whole rest.
        name = name.substr(0, name.rfind('_'));
        std::string key;
        *refusal = settings.NewStock({name, size->width, size->length, 0, 0}, &key);
        // On a refusal no stock has been added and nothing is reported. The new stock starts with
        // zero liners.
        if (!refusal->empty())
            return out;
        Stock stock;
        // The stock is looked up again by its new key to get its media name. MediaColChanges
        // compares that name, and the media setting is set from it.
        settings.FindStock(key, &stock);
        pappl_media_col_t made = media;
        std::snprintf(made.size_name, sizeof made.size_name, "%s", StockMediaName(stock).c_str());
        MediaColChanges(settings, made, &out);
        return out;
    }
    MediaColChanges(settings, media, &out);
    return out;
}

Pairs SettingsFromJob(pappl_job_t* job, const LabelSettings& settings)
{
    Pairs out;
    // The pairs are meant to be applied in list order, so a media-size-name inside media-col comes
    // later than a plain media and overrides it.
    if (ipp_attribute_t* media = papplJobGetAttribute(job, "media"))
        out.emplace_back("media", ValueText(media));
    if (ipp_attribute_t* col = papplJobGetAttribute(job, "media-col"))
        FromMediaCol(ippGetCollection(col, 0), &out);
    if (ipp_attribute_t* darkness = papplJobGetAttribute(job, "print-darkness")) {
        // Relative to the printer's darkness, -100 to 100.
        const int configured = std::atoi(settings.Get("printer-darkness-configured").c_str());
        // For example, a configured 60 with a job's print-darkness of -20 gives 40, and +50 gives
        // 110, which is clamped to 100.
        const int wanted = configured + ippGetInteger(darkness, 0);
        out.emplace_back("printer-darkness-configured", std::to_string(wanted < 0     ? 0
                                                                       : wanted > 100 ? 100
                                                                                      : wanted));
    }
    if (ipp_attribute_t* speed = papplJobGetAttribute(job, "print-speed"))
        out.emplace_back("print-speed", ValueText(speed));
    if (ipp_attribute_t* orientation = papplJobGetAttribute(job, "orientation-requested"))
        out.emplace_back("orientation-requested", ValueText(orientation));
    // Only option-backed vendor settings are read here; the liner settings are not looked up on
    // the job.
    for (const Setting& setting : settings.ListSettings())
        if (IsVendor(setting))
            if (ipp_attribute_t* attr = papplJobGetAttribute(job, setting.ipp.c_str()))
                out.emplace_back(setting.ipp, ValueText(attr));
    return out;
}

DEVMODE JobDevmode(pappl_job_t* job, pappl_pr_options_t* options, const LabelSettings& settings)
{
    // The job's attributes go through the printer's own rules on a copy of
    // its settings; a value the rules refuse leaves the printer's.
    LabelSettings jobSettings(settings.model());
    // The copy goes through Save and Load, so it also gets the printer's own stocks that the job's
    // media may name.
    jobSettings.Load(settings.Save());
    for (const auto& [name, value] : SettingsFromJob(job, settings))
        jobSettings.Set(name, value);
    // The job's media, or PAPPL's default for it, which follows the
    // printer's stock: a stock of the printer, or a label of that size.
    Stock stock = jobSettings.SelectedStock();
    // When PAPPL's media names a stock, FindStock has already filled stock. Otherwise PAPPL's size
    // in hundredths of a millimetre is turned into points, e.g. 5000 × 72 / 2540 ≈ 141.73. With
    // neither, the job settings' selected stock stays.
    if (options->media.size_name[0] && settings.FindStock(options->media.size_name, &stock)) {
    } else if (options->media.size_width > 0 && options->media.size_length > 0) {
        // Reset so that no key, name or liners from the selected stock carry over to the bare
        // size.
        stock = Stock{};
        stock.width = options->media.size_width * 72.0f / 2540.0f;
        stock.length = options->media.size_length * 72.0f / 2540.0f;
    }
    OptionPairs catalogue = jobSettings.CatalogueOptions();
    catalogue.emplace_back("PageSize", StockPageSizeValue(stock));
    DEVMODE dm{};
    ResolveDevmode(settings.model(), catalogue, &dm);
    dm.dmPaperWidth = stock.width;
    dm.dmPaperLength = stock.length;
    dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    // A zero or negative copy count prints once.
    dm.dmCopies = static_cast<uint16_t>(options->copies > 0 ? options->copies : 1);
    // Collation is not left to the DEVMODE: PlanCopies in the job path decides on collated passes
    // from the job's multiple-document-handling.
    dm.dmCollate = 0;
    return dm;
}
