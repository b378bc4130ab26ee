/*
 * Turns each model into a PAPPL driver entry and fills a printer's PAPPL driver data from its
 * model and label settings: the job callbacks, the raster format, the supported ranges, the media
 * list and the defaults. DriverCallback fills the data from the model's default settings when
 * PAPPL sets a printer up, while PublishSettings calls FillDriverData with the printer's own
 * settings after a change. Strings handed to PAPPL are interned, because PAPPL keeps the pointers
 * after these functions return.
 */
#include "driver.h"

#include "appstate.h"
#include "clx.h"
#include "ippsettings.h"
#include "jobpath.h"
#include "labelsettings.h"

#include <cstdlib>
#include <cstring>
#include <string>

const char* const kClxMimeType = "application/vnd.corvan-clx";

std::vector<pappl_pr_driver_t> DriverList()
{
    std::vector<pappl_pr_driver_t> list;
    // Each name is interned, since PAPPL keeps these pointers for as long as the driver list is in
    // use.
    for (const Model& model : Models())
        list.push_back(
            {Intern(model.driver), Intern(model.description), Intern(model.deviceId), 0});
    return list;
}

namespace {

// A 16 x 16 ordered dither (Bayer), thresholds 1 to 255.
void FillDither(pappl_dither_t dither)
{
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Interleaves the bits of y and x^y, highest first, into an 8-bit index v from 0 to
            // 255; for example x=0, y=0 gives v=0, which becomes threshold 1.
            int v = 0, xc = x ^ y, yc = y;
            for (int bit = 0; bit < 4; ++bit) {
                v = (v << 2) | (((yc >> (3 - bit)) & 1) << 1) | ((xc >> (3 - bit)) & 1);
            }
            // v+1, except that 255 stays 255, so thresholds run from 1 to 255 and two cells share
            // 255.
            dither[y][x] = static_cast<unsigned char>(v + 1 - (v == 255 ? 1 : 0));
        }
    }
}

int Hundredths(float points)
{
    // Converts points to hundredths of a millimetre, where 72 points make 2540 hundredths,
    // rounding to nearest: a 288-point (4-inch) label gives 10160.
    return static_cast<int>(points * 2540.0f / 72.0f + 0.5f);
}

pappl_media_col_t MediaCol(const Stock& stock, pappl_media_tracking_t tracking, int left, int top)
{
    pappl_media_col_t col{};
    // Small margins rather than none: with zero margins CUPS's driverless
    // queues pick their "Borderless" sizes and render on Letter.
    col.bottom_margin = col.top_margin = col.left_margin = col.right_margin = 1;
    col.size_width = Hundredths(stock.width);
    col.size_length = Hundredths(stock.length);
    std::snprintf(col.size_name, sizeof col.size_name, "%s", StockMediaName(stock).c_str());
    std::snprintf(col.source, sizeof col.source, "main-roll");
    std::snprintf(col.type, sizeof col.type, "labels");
    col.tracking = tracking;
    col.left_offset = left;
    col.top_offset = top;
    return col;
}

void FillRanges(const Model& model, pappl_pr_driver_data_t* data)
{
    data->tracking_supported =
        PAPPL_MEDIA_TRACKING_CONTINUOUS | PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_MARK;
    data->left_offset_supported[0] = 0;
    data->left_offset_supported[1] = Hundredths(model.maxPaperWidth);
    data->top_offset_supported[0] = 0;
    data->top_offset_supported[1] = Hundredths(model.customMaxLength);
    if (!model.speeds.empty()) {
        // The first and last entries of the speed list are used as the lowest and highest speeds.
        data->speed_supported[0] = model.speeds.front() * 254;
        data->speed_supported[1] = model.speeds.back() * 254;
    }
    // One darkness step is offered per level the model lists.
    data->darkness_supported = static_cast<int>(model.darknessLevels.size());
    data->mode_supported =
        PAPPL_LABEL_MODE_TEAR_OFF | PAPPL_LABEL_MODE_PEEL_OFF | PAPPL_LABEL_MODE_CUTTER;
}

pappl_label_mode_t LabelModeOf(const std::string& action)
{
    if (action == "peel-off")
        return PAPPL_LABEL_MODE_PEEL_OFF;
    // Both cutter actions map to PAPPL's single cutter mode; any other action, including an empty
    // one, is treated as tear-off.
    if (action == "cutter" || action == "partial-cutter")
        return PAPPL_LABEL_MODE_CUTTER;
    return PAPPL_LABEL_MODE_TEAR_OFF;
}

} // namespace

void FillDriverData(const Model& model, const LabelSettings* settings, pappl_pr_driver_data_t* data,
                    ipp_t** attrs)
{
    data->printfile_cb = PrintRawFile;
    data->rstartjob_cb = StartRasterJob;
    data->rstartpage_cb = StartRasterPage;
    data->rwriteline_cb = WriteRasterLine;
    data->rendpage_cb = EndRasterPage;
    data->rendjob_cb = EndRasterJob;
    data->status_cb = PrinterStatus;
    data->format = kClxMimeType;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s",
                  model.description.c_str());
    data->kind = PAPPL_KIND_LABEL;
    data->ppm = 30;
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_AUTO;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    // 8-bit input, dithered and cropped here: PAPPL 1.3.1 overflows a heap
    // buffer when it makes 1-bit pages larger than the job's media.
    data->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    FillDither(data->gdither);
    FillDither(data->pdither);
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = model.dpi;
    data->x_default = data->y_default = model.dpi;
    data->borderless = false;
    data->left_right = data->bottom_top = 1;
    FillRanges(model, data);

    // With no settings given (the DriverCallback path), a fresh default LabelSettings for the
    // model supplies the stocks and defaults.
    LabelSettings defaults(model);
    const LabelSettings& from = settings ? *settings : defaults;
    data->num_media = 0;
    // Stocks beyond PAPPL_MAX_MEDIA are dropped silently, so PAPPL lists only the first ones.
    for (const Stock& stock : from.Stocks())
        if (data->num_media < PAPPL_MAX_MEDIA)
            data->media[data->num_media++] = Intern(StockMediaName(stock));
    data->num_source = 1;
    data->source[0] = "main-roll";
    data->num_type = 1;
    data->type[0] = "labels";
    // The printer's settings as PAPPL's defaults, so that clients which send
    // the defaults back with every job send the printer's own.
    data->media_default = MediaCol(from.SelectedStock(), TrackingOf(from.Get("media-tracking")),
                                   std::atoi(from.Get("media-left-offset").c_str()),
                                   std::atoi(from.Get("media-top-offset").c_str()));
    // Only the first ready-media slot is filled, with the same stock as the default;
    // PublishSettings then passes this one slot on to papplPrinterSetReadyMedia.
    data->media_ready[0] = data->media_default;
    data->orient_default =
        static_cast<ipp_orient_t>(std::atoi(from.Get("orientation-requested").c_str()));
    data->darkness_configured = std::atoi(from.Get("printer-darkness-configured").c_str());
    // The configured darkness comes from the settings, while the default stays 0.
    data->darkness_default = 0;
    data->speed_default = std::atoi(from.Get("print-speed").c_str());
    data->mode_configured = LabelModeOf(from.Get("clx-post-action"));
    AddVendorAttributes(from, data, attrs);
}

bool DriverCallback(pappl_system_t* /*system*/, const char* driver_name, const char* /*device_uri*/,
                    const char* /*device_id*/, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* /*cbdata*/)
{
    const Model* model = driver_name ? FindModel(driver_name) : nullptr;
    // An unknown or missing driver name makes the callback return false, so PAPPL gets no driver
    // data for that printer.
    if (!model)
        return false;
    FillDriverData(*model, nullptr, data, attrs);
    return true;
}
