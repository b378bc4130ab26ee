/*
 * Holds the stock dialog's caption tables in English, Simplified Chinese and Traditional Chinese,
 * each with one row per widget id in the same order, and looks texts up in them. A language name
 * picks a table. A lookup by id returns the row's text, or the display unit's name for rows
 * flagged as unit rows, so their stored "in" is never shown. The failure message is built from a
 * prefix chosen by mode and one common sentence.
 */
#include "stocktexts.h"

#include "ppdquery.h"
#include "units.h"

#include <strings.h>

const StockDialogRow stock_subdlgwidgets_en[substock_widget_num] = {
    {1001, 0, "New Stock"},  {1002, 0, "Edit Stock"},
    {1004, 0, "Stock"},      {1003, 0, "_Name"},
    {1050, 0, "Label Size"}, {1051, 0, "_Width"},
    {1052, 1, "in"},         {1053, 0, "_Height"},
    {1054, 1, "in"},         {1101, 0, "Exposer Liner Width"},
    {1102, 0, "_Left"},      {1103, 1, "in"},
    {1104, 0, "_Right"},     {1105, 1, "in"},
    {1151, 0, "Preview"},    {1201, 0, "OK"},
    {1202, 0, "Cancel"},
};

const StockDialogRow stock_subdlgwidgets_cn[substock_widget_num] = {
    {1001, 0, "新建卷"},   {1002, 0, "编辑卷"},
    {1004, 0, "卷"},       {1003, 0, "名称(_N)"},
    {1050, 0, "标签大小"}, {1051, 0, "宽度(_W)"},
    {1052, 1, "in"},       {1053, 0, "高度(_H)"},
    {1054, 1, "in"},       {1101, 0, "露出的衬底宽度"},
    {1102, 0, "左(_L)"},   {1103, 1, "in"},
    {1104, 0, "右(_R)"},   {1105, 1, "in"},
    {1151, 0, "预览"},     {1201, 0, "确认"},
    {1202, 0, "取消"},
};

const StockDialogRow stock_subdlgwidgets_tw[substock_widget_num] = {
    {1001, 0, "新增標籤樣式"}, {1002, 0, "編輯標籤樣式"},
    {1004, 0, "標籤樣式"},     {1003, 0, "名稱(_N)"},
    {1050, 0, "標籤大小"},     {1051, 0, "寬度(_W)"},
    {1052, 1, "in"},           {1053, 0, "高度(_H)"},
    {1054, 1, "in"},           {1101, 0, "露出的襯底寬度"},
    {1102, 0, "左(_L)"},       {1103, 1, "in"},
    {1104, 0, "右(_R)"},       {1105, 1, "in"},
    {1151, 0, "预览"},         {1201, 0, "确认"},
    {1202, 0, "取消"},
};

const char* const kStockNotInPpdText =
    "The PPD file of this printer is not exsited, or not contain the keyword.Please check PPD "
    "file.";

namespace {

bool StartsWithNoCase(const char* text, const char* prefix)
{
    // Only the prefix's length is compared, with case ignored, so "zh_TW.UTF-8" matches "zh_TW"; a
    // null name matches nothing and falls back to English.
    return text != nullptr &&
           strncasecmp(text, prefix, std::char_traits<char>::length(prefix)) == 0;
}

} // namespace

const StockDialogRow* StockDialogTable(const char* language)
{
    if (StartsWithNoCase(language, "zh_TW"))
        return stock_subdlgwidgets_tw;
    if (StartsWithNoCase(language, "zh_CN"))
        return stock_subdlgwidgets_cn;
    return stock_subdlgwidgets_en;
}

const char* StockDialogText(const StockDialogRow* table, int32_t id, int unit)
{
    if (table == nullptr)
        return nullptr;
    // Linear search over all 17 rows; the first row with the id decides.
    for (int i = 0; i < substock_widget_num; ++i) {
        if (table[i].id != id)
            continue;
        if (table[i].unitFlag != 0)
            return UnitName(unit);
        return table[i].text;
    }
    return nullptr;
}

std::string StockChangeFailureText(int mode)
{
    static const struct {
        int mode;
        const char* prefix;
    } kPrefixes[] = {
        {STOCK_MODE_NEW, "New,"},
        {STOCK_MODE_EDIT, "Edit,"},
        {STOCK_MODE_DELETE, "Delete,"},
    };
    // An unknown mode leaves the prefix empty, so only the common sentence is returned.
    const char* prefix = "";
    for (const auto& entry : kPrefixes) {
        if (entry.mode == mode)
            prefix = entry.prefix;
    }
    return std::string(prefix) + "Fail to change of the current ppd file.Please check.";
}
