#include "ippsettings.h"

#include "appstate.h"
#include "cmdnotation.h"

#include <cstring>

namespace {

bool IsVendor(const Setting& setting)
{
    return setting.ipp.rfind("clx-", 0) == 0;
}

void AddSupported(ipp_t* attrs, const Setting& setting, const std::string& name)
{
    switch (setting.unit) {
    case IppUnit::Boolean:
        ippAddBoolean(attrs, IPP_TAG_PRINTER, name.c_str(), 1);
        break;
    case IppUnit::Keyword: {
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
    if (!col)
        return;
    if (ipp_attribute_t* size = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO))
        out->emplace_back("media", ValueText(size));
    if (ipp_attribute_t* tracking = ippFindAttribute(col, "media-tracking", IPP_TAG_ZERO)) {
        const std::string word = ValueText(tracking);
        out->emplace_back("media-tracking", word == "web" ? "gap" : word);
    }
    if (ipp_attribute_t* left = ippFindAttribute(col, "media-left-offset", IPP_TAG_INTEGER))
        out->emplace_back("media-left-offset", ValueText(left));
    if (ipp_attribute_t* top = ippFindAttribute(col, "media-top-offset", IPP_TAG_INTEGER))
        out->emplace_back("media-top-offset", ValueText(top));
}

// label-mode-configured words onto the post-print action.
const char* PostActionOfLabelMode(const std::string& mode)
{
    if (mode == "tear-off")
        return "tear-off";
    if (mode == "peel-off" || mode == "peel-off-prepeel")
        return "peel-off";
    if (mode == "cutter" || mode == "cutter-delayed")
        return "cutter";
    return nullptr;
}

} // namespace

void AddVendorAttributes(const Model& model, const LabelSettings* settings,
                         pappl_pr_driver_data_t* data, ipp_t** attrs)
{
    LabelSettings defaults(model);
    const LabelSettings& from = settings ? *settings : defaults;
    if (!*attrs)
        *attrs = ippNew();
    data->num_vendor = 0;
    for (const Setting& setting : from.ListSettings()) {
        if (!IsVendor(setting) || data->num_vendor >= PAPPL_MAX_VENDOR)
            continue;
        data->vendor[data->num_vendor++] = Intern(setting.ipp);
        AddSupported(*attrs, setting, setting.ipp + "-supported");
        AddDefault(*attrs, setting, setting.ipp + "-default", from.Get(setting.ipp));
    }
}

Pairs SettingsFromRequest(ipp_t* request, std::vector<ipp_attribute_t*>* unsupported)
{
    Pairs out;
    for (ipp_attribute_t* attr = ippFirstAttribute(request); attr;
         attr = ippNextAttribute(request)) {
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER || !ippGetName(attr))
            continue;
        const std::string name = ippGetName(attr);
        if (name == "printer-darkness-configured")
            out.emplace_back(name, ValueText(attr));
        else if (name == "print-speed-default")
            out.emplace_back("print-speed", ValueText(attr));
        else if (name == "orientation-requested-default")
            out.emplace_back("orientation-requested", ValueText(attr));
        else if (name == "media-default" || name == "media-ready")
            out.emplace_back("media", ValueText(attr));
        else if (name == "media-col-default" || name == "media-col-ready")
            FromMediaCol(ippGetCollection(attr, 0), &out);
        else if (name == "label-mode-configured") {
            if (const char* action = PostActionOfLabelMode(ValueText(attr)))
                out.emplace_back("clx-post-action", action);
            else if (unsupported)
                unsupported->push_back(attr);
        } else if (name.rfind("clx-", 0) == 0 && name.size() > 8 &&
                   name.compare(name.size() - 8, 8, "-default") == 0)
            out.emplace_back(name.substr(0, name.size() - 8), ValueText(attr));
    }
    return out;
}

Pairs SettingsFromJob(pappl_job_t* job, const LabelSettings& settings)
{
    Pairs out;
    if (ipp_attribute_t* media = papplJobGetAttribute(job, "media"))
        out.emplace_back("media", ValueText(media));
    if (ipp_attribute_t* col = papplJobGetAttribute(job, "media-col"))
        FromMediaCol(ippGetCollection(col, 0), &out);
    if (ipp_attribute_t* darkness = papplJobGetAttribute(job, "print-darkness")) {
        // Relative to the printer's darkness, -100 to 100.
        const int configured = std::atoi(settings.Get("printer-darkness-configured").c_str());
        const int wanted = configured + ippGetInteger(darkness, 0);
        out.emplace_back("printer-darkness-configured", std::to_string(wanted < 0     ? 0
                                                                       : wanted > 100 ? 100
                                                                                      : wanted));
    }
    if (ipp_attribute_t* speed = papplJobGetAttribute(job, "print-speed"))
        out.emplace_back("print-speed", ValueText(speed));
    if (ipp_attribute_t* orientation = papplJobGetAttribute(job, "orientation-requested"))
        out.emplace_back("orientation-requested", ValueText(orientation));
    for (const Setting& setting : settings.ListSettings())
        if (IsVendor(setting))
            if (ipp_attribute_t* attr = papplJobGetAttribute(job, setting.ipp.c_str()))
                out.emplace_back(setting.ipp, ValueText(attr));
    return out;
}

bool SettingsOperationCallback(pappl_client_t* client, void* /*data*/)
{
    if (papplClientGetOperation(client) != IPP_OP_SET_PRINTER_ATTRIBUTES)
        return false;
    pappl_printer_t* printer = papplClientGetPrinter(client);
    LabelSettings* settings = printer ? SettingsOf(printer) : nullptr;
    // Whoever may not change the printer gets PAPPL's own answer.
    if (!settings || papplClientIsAuthorized(client) != HTTP_STATUS_CONTINUE)
        return false;
    std::vector<ipp_attribute_t*> unsupported;
    const Pairs values = SettingsFromRequest(papplClientGetRequest(client), &unsupported);
    std::string refusal = unsupported.empty() ? settings->SetAll(values)
                                              : "label-mode-configured: no such post-print action";
    if (refusal.empty()) {
        PublishSettings(printer);
        return false; // PAPPL sets its own copies of the standard attributes
    }
    papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", refusal.c_str());
    for (ipp_attribute_t* attr : unsupported)
        papplClientRespondIPPUnsupported(client, attr);
    return true;
}

DEVMODE JobDevmode(pappl_job_t* job, pappl_pr_options_t* options, const LabelSettings& settings)
{
    // The job's attributes go through the printer's own rules on a copy of
    // its settings; a value the rules refuse leaves the printer's.
    LabelSettings jobSettings(settings.model());
    jobSettings.Load(settings.Save());
    for (const auto& [name, value] : SettingsFromJob(job, settings))
        jobSettings.Set(name, value);
    Stock stock = jobSettings.SelectedStock();
    if (!papplJobGetAttribute(job, "media") && !papplJobGetAttribute(job, "media-col")) {
    } else if (!settings.FindStock(options->media.size_name, nullptr) &&
               options->media.size_width > 0 && options->media.size_length > 0) {
        // A size the printer has no stock for is printed at its own size.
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
    dm.dmCopies = static_cast<uint16_t>(options->copies > 0 ? options->copies : 1);
    dm.dmCollate = 0;
    return dm;
}
