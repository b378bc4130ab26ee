/*
 * Holds the main window's captions in English, Simplified Chinese and Traditional Chinese, keyed
 * by widget id with every table in the same row order. A placement table ties each id to a kind of
 * widget writer and the widgets it addresses. ChooseTextTable picks a table from the language
 * name, and corvan_load_widget_title copies one row's text into a caller's buffer, replacing unit
 * rows by the display unit's name. FindTextPlacement finds where an id goes, and StripMnemonic
 * removes the underscore marks from a text.
 */
#include "texts.h"

#include "units.h"
#include "widgettable.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

// Row order matters: the refresh writes the rows in table order, and the
// command list rows (206 to 209) come after everything the first of them
// would make the command editor show.
const WidgetText wiget_string_en[widget_num] = {
    {1, 0, "Page SetUp"},
    {2, 0, "Stock"},
    {3, 0, "_Name"},
    {4, 0, "Ne_w"},
    {5, 0, "_Edit"},
    {6, 0, "_Delete"},
    {7, 0, "Preview"},
    {8, 0, "Orientation"},
    {9, 0, "_Portrait"},
    {10, 0, "_Landscape"},
    {11, 0, "P_ortrait 180"},
    {12, 0, "Land_scape 180"},
    {13, 0, "Effects"},
    {14, 0, "_Mirror Image"},
    {15, 0, "Nega_tive"},
    {50, 0, "Stock"},
    {51, 0, "Media Settings"},
    {52, 0, "_Method"},
    {53, 0, "_Type"},
    {54, 0, "Mark _Height"},
    {55, 0, "Mark _Offset"},
    {56, 0, "Media Handling"},
    {57, 0, "_Post-Print Action"},
    {58, 0, "O_ccurrence"},
    {59, 0, "_Interval"},
    {60, 0, "_Feed Offset"},
    {61, 0, "Position Adjustments"},
    {62, 0, "_Vertical Offset"},
    {63, 0, "Gap _Height"},
    {64, 0, "Gap _Offset"},
    {65, 1, "in"},
    {66, 1, "in"},
    {67, 1, "in"},
    {68, 1, "in"},
    {101, 0, "Options"},
    {102, 0, "Printer Options"},
    {103, 0, "_Print Speed"},
    {104, 0, "_Darkness"},
    {105, 0, "Graphics Format"},
    {106, 0, "Direct to _Buffer"},
    {107, 0, "_Stored Graphics"},
    {151, 0, "Printing Position"},
    {152, 0, "Position Adjustment"},
    {153, 0, "_Horizontal Offset"},
    {154, 0, "_Vertical Offset"},
    {155, 1, "in"},
    {156, 1, "in"},
    {201, 0, "User Commands"},
    {202, 0, "User Commands"},
    {203, 0, "_Function Character"},
    {204, 0,
     "The function character is used to insert control chararcters in both user commands\n and "
     "bar code fonts."},
    {205, 0, "Insert"},
    {206, 0, "Start of Job"},
    {207, 0, "Start of Label"},
    {208, 0, "End of Label"},
    {209, 0, "End of Job"},
    {210, 0, "None"},
    {231, 0, "Refresh"},
    {250, 0, "about"},
    {251, 0, "The version of SkerryUi is 0.1.1.\n\nSettings for CLX label printers."},
    {301, 0, "Apply"},
    {302, 0, "Ok"},
    {303, 0, "Cancel"},
    {401, 0, "Printer"},
};

// Simplified Chinese rows, with the same ids in the same order as the English table. The unit rows
// keep "in" as their text, but lookups replace it with the display unit's name.
const WidgetText wiget_string_cn[widget_num] = {
    {1, 0, "页面设置"},
    {2, 0, "卷"},
    {3, 0, "名称(_N)"},
    {4, 0, "新建(_W)"},
    {5, 0, "编辑(_E)"},
    {6, 0, "删除(_D)"},
    {7, 0, "预览"},
    {8, 0, "方向"},
    {9, 0, "纵向(_P)"},
    {10, 0, "横向(_L)"},
    {11, 0, "纵向180度(_o)"},
    {12, 0, "横向180度(_s)"},
    {13, 0, "效果"},
    {14, 0, "镜像(_M)"},
    {15, 0, "负片图像(_t)"},
    {50, 0, "卷"},
    {51, 0, "纸张设置"},
    {52, 0, "方式(_M)"},
    {53, 0, "类型(_T)"},
    {54, 0, "标记高度(_H)"},
    {55, 0, "标记偏移(_O)"},
    {56, 0, "介质处理"},
    {57, 0, "打印后操作(_P)"},
    {58, 0, "发生(_c)"},
    {59, 0, "间隔(_I)"},
    {60, 0, "进纸(_F)"},
    {61, 0, "位置调整"},
    {62, 0, "垂直偏移(_V)"},
    {63, 0, "间距高度(_H)"},
    {64, 0, "间距偏移(_O)"},
    {65, 1, "in"},
    {66, 1, "in"},
    {67, 1, "in"},
    {68, 1, "in"},
    {101, 0, "选项"},
    {102, 0, "打印机选项"},
    {103, 0, "打印速度(_P)"},
    {104, 0, "深度(_D)"},
    {105, 0, "图像格式"},
    {106, 0, "指向缓冲器(_B)"},
    {107, 0, "存储的图像(_S)"},
    {151, 0, "打印位置"},
    {152, 0, "位置调整"},
    {153, 0, "水平偏移(_H)"},
    {154, 0, "垂直偏移(_V)"},
    {155, 1, "in"},
    {156, 1, "in"},
    {201, 0, "用户命令"},
    {202, 0, "用户命令"},
    {203, 0, "功能字符(_F)"},
    {204, 0, "功能字符用于将控制字符插入到用户命令和条形码字体中。"},
    {205, 0, "插入"},
    {206, 0, "开始工作"},
    {207, 0, "开始标签"},
    {208, 0, "结束标签"},
    {209, 0, "结束工作"},
    {210, 0, "无"},
    {231, 0, "刷新"},
    {250, 0, "关于"},
    {251, 0, "打印机选项设置工具的版本是 0.1.1。\n\nCLX 标签打印机设置。"},
    {301, 0, "适用"},
    {302, 0, "确定"},
    {303, 0, "取消"},
    {401, 0, "条码打印机"},
};

// Traditional Chinese rows, again with the English table's ids and order, so a refresh writes the
// rows in the same sequence whichever language is chosen.
const WidgetText wiget_string_tw[widget_num] = {
    {1, 0, "頁面設定"},
    {2, 0, "標籤樣式"},
    {3, 0, "名稱(_N)"},
    {4, 0, "新增(_W)"},
    {5, 0, "編輯(_E)"},
    {6, 0, "刪除(_D)"},
    {7, 0, "預覽"},
    {8, 0, "方向"},
    {9, 0, "縱向(_P)"},
    {10, 0, "橫向(_L)"},
    {11, 0, "縱向180(_o)"},
    {12, 0, "橫向180(_s)"},
    {13, 0, "效果"},
    {14, 0, "鏡像(_M)"},
    {15, 0, "反白(_t)"},
    {50, 0, "標籤樣式"},
    {51, 0, "紙張設定"},
    {52, 0, "方式(_M)"},
    {53, 0, "類型(_T)"},
    {54, 0, "黑標高度(_H)"},
    {55, 0, "黑標偏移(_O)"},
    {56, 0, "紙張處理"},
    {57, 0, "列印後動作(_P)"},
    {58, 0, "發生(_c)"},
    {59, 0, "間隔(_I)"},
    {60, 0, "送紙位移(_F)"},
    {61, 0, "位置調整"},
    {62, 0, "垂直位移(_V)"},
    {63, 0, "間隔高度(_H)"},
    {64, 0, "間隔位移(_O)"},
    {65, 1, "in"},
    {66, 1, "in"},
    {67, 1, "in"},
    {68, 1, "in"},
    {101, 0, "選項"},
    {102, 0, "印表機選項"},
    {103, 0, "列印速度(_P)"},
    {104, 0, "明暗度(_D)"},
    {105, 0, "圖形格式"},
    {106, 0, "指向緩衝區(_B)"},
    {107, 0, "存儲的圖形(_S)"},
    {151, 0, "列印位置"},
    {152, 0, "位置調整"},
    {153, 0, "水平位移(_H)"},
    {154, 0, "垂直位移(_V)"},
    {155, 1, "in"},
    {156, 1, "in"},
    {201, 0, "使用者指令"},
    {202, 0, "使用者指令"},
    {203, 0, "功能字元(_F)"},
    {204, 0, "功能字元是用於在使用者指令和條形碼字型中插入控制字元。"},
    {205, 0, "插入"},
    {206, 0, "工作開始"},
    {207, 0, "標籤開頭"},
    {208, 0, "標籤結尾"},
    {209, 0, "列印工作結束"},
    {210, 0, "無"},
    {231, 0, "刷新"},
    {250, 0, "關於"},
    {251, 0, "印表機選項設置工具的版本是 0.1.1。\n\nCLX 標籤印表機設定。"},
    {301, 0, "套用"},
    {302, 0, "確定"},
    {303, 0, "取消"},
    {401, 0, "條碼印表機"},
};

namespace {

using W = TextWriter;

} // namespace

// One placement per text id, in the same order as the text tables. Rows 54 and 63, and likewise 55
// and 64, name the same label and entry widgets, so both ids write to one pair. The four command
// list rows 206 to 209 share F_CommandList and differ only in their last field, 0 to 3. Rows of
// the AccelLabel and PaperTypeRow kinds name a second widget in the fourth column; every other row
// has -1 there.
const TextPlacement g_textPlacements[text_placement_num] = {
    {1, W::Label, F_SetupTab, -1, false, 0},
    {2, W::Frame, F_StockFrame, -1, false, 0},
    {3, W::AccelLabel, F_NameLabel, F_StockList, true, 0},
    {4, W::AccelButton, F_NewButton, -1, false, 0},
    {5, W::AccelButton, F_EditButton, -1, false, 0},
    {6, W::AccelButton, F_DeleteButton, -1, false, 0},
    {7, W::Frame, F_PreviewFrame, -1, false, 0},
    {8, W::Frame, F_OrientationFrame, -1, false, 0},
    {9, W::AccelButton, F_Portrait, -1, false, 0},
    {10, W::AccelButton, F_Landscape, -1, false, 0},
    {11, W::AccelButton, F_Portrait180, -1, false, 0},
    {12, W::AccelButton, F_Landscape180, -1, false, 0},
    {13, W::Frame, F_EffectsFrame, -1, false, 0},
    {14, W::AccelButton, F_MirrorImage, -1, false, 0},
    {15, W::AccelButton, F_Negative, -1, false, 0},
    {50, W::Label, F_StockTab, -1, false, 0},
    {51, W::Frame, F_MediaFrame, -1, false, 0},
    {52, W::AccelLabel, F_MethodLabel, F_MethodList, true, 0},
    {53, W::AccelLabel, F_TypeLabel, F_TypeList, true, 0},
    {54, W::PaperTypeRow, F_MarkHeightLabel, F_MarkHeightEntry, true, 0},
    {55, W::PaperTypeRow, F_MarkOffsetLabel, F_MarkOffsetEntry, false, 0},
    {56, W::Frame, F_HandlingFrame, -1, false, 0},
    {57, W::AccelLabel, F_PostActionLabel, F_PostActionList, true, 0},
    {58, W::AccelLabel, F_OccurrenceLabel, F_OccurrenceList, true, 0},
    {59, W::AccelLabel, F_IntervalLabel, F_IntervalSpin, true, 0},
    {60, W::AccelLabel, F_FeedOffsetLabel, F_FeedOffsetEntry, false, 0},
    {61, W::Frame, F_AdjustFrame, -1, false, 0},
    {62, W::AccelLabel, F_VerOffsetLabel, F_VerOffsetEntry, true, 0},
    {63, W::PaperTypeRow, F_MarkHeightLabel, F_MarkHeightEntry, true, 0},
    {64, W::PaperTypeRow, F_MarkOffsetLabel, F_MarkOffsetEntry, false, 0},
    {65, W::Label, F_MarkHeightUnit, -1, false, 0},
    {66, W::Label, F_MarkOffsetUnit, -1, false, 0},
    {67, W::Label, F_FeedOffsetUnit, -1, false, 0},
    {68, W::Label, F_VerOffsetUnit, -1, false, 0},
    {101, W::Label, F_OptionsTab, -1, false, 0},
    {102, W::Frame, F_PrinterOptionsFrame, -1, false, 0},
    {103, W::AccelLabel, F_SpeedLabel, F_SpeedList, true, 0},
    {104, W::AccelLabel, F_DarknessLabel, F_DarknessScale, true, 0},
    {105, W::Frame, F_GraphicsFrame, -1, false, 0},
    {106, W::AccelLabel, F_DirectBufferLabel, F_DirectBufferList, true, 0},
    {107, W::AccelLabel, F_StoredGraphicsLabel, F_StoredGraphicsList, true, 0},
    {151, W::Label, F_PositionTab, -1, false, 0},
    {152, W::Frame, F_PositionFrame, -1, false, 0},
    {153, W::AccelLabel, F_HorOffsetLabel, F_HorOffsetEntry, true, 0},
    {154, W::AccelLabel, F_AdjVerOffsetLabel, F_AdjVerOffsetEntry, true, 0},
    {155, W::Label, F_HorOffsetUnit, -1, false, 0},
    {156, W::Label, F_AdjVerOffsetUnit, -1, false, 0},
    {201, W::Label, F_UserCmdTab, -1, false, 0},
    {202, W::Frame, F_UserCmdFrame, -1, false, 0},
    {203, W::AccelLabel, F_FuncCharLabel, F_FuncCharList, true, 0},
    {204, W::Label, F_NoteLabel, -1, true, 0},
    {205, W::Label, F_InsertLabel, -1, false, 0},
    {206, W::TreeItem, F_CommandList, -1, false, 0},
    {207, W::TreeItem, F_CommandList, -1, false, 1},
    {208, W::TreeItem, F_CommandList, -1, false, 2},
    {209, W::TreeItem, F_CommandList, -1, false, 3},
    {210, W::UsercmdNone, F_FuncCharList, -1, false, 0},
    {231, W::Button, F_RefreshButton, -1, false, 0},
    {250, W::Label, F_SupportTab, -1, false, 0},
    {251, W::Label, F_AboutLabel, -1, true, 0},
    {301, W::Button, F_ApplyButton, -1, false, 0},
    {302, W::Button, F_OkButton, -1, false, 0},
    {303, W::Button, F_CancelButton, -1, false, 0},
    {401, W::TreeColumn, F_PrinterList, -1, false, 0},
};

// The ids of the six rows whose unit flag is 1 in every text table: 65 to 68, 155 and 156.
const int32_t g_unitRows[unit_row_num] = {65, 66, 67, 68, 155, 156};

const WidgetText* ChooseTextTable(const char* lang)
{
    // Without a language name, English is used.
    if (lang == nullptr)
        return wiget_string_en;
    // Five bytes are compared with case ignored, so "zh_cn.utf8" matches, while "zh" alone falls
    // through to English.
    if (strncasecmp(lang, "zh_CN", 5) == 0)
        return wiget_string_cn;
    if (strncasecmp(lang, "zh_TW", 5) == 0)
        return wiget_string_tw;
    return wiget_string_en;
}

int corvan_load_widget_title(const WidgetText* table, int32_t id, char* buffer, int unit)
{
    // A null table or buffer, or an id not in the table, returns 0 with the buffer untouched; 1
    // means the buffer holds the text.
    if (table == nullptr || buffer == nullptr)
        return 0;
    for (int i = 0; i < widget_num; ++i) {
        if (table[i].id != id)
            continue;
        // Rows flagged 1 take the display unit's name, so their stored "in" is never copied.
        const char* text = table[i].unitFlag == 1 ? UnitName(unit) : table[i].text;
        // The text goes through "%s", so any "%" in it is copied as is. snprintf cuts the text to
        // TEXT_BUFFER_SIZE - 1 bytes plus a terminator, so the buffer must hold TEXT_BUFFER_SIZE
        // bytes.
        std::snprintf(buffer, TEXT_BUFFER_SIZE, "%s", text);
        return 1;
    }
    return 0;
}

const TextPlacement* FindTextPlacement(int32_t id)
{
    // Linear search where the first match wins; the pointer is into the static table, so it stays
    // valid for the whole run.
    for (const TextPlacement& placement : g_textPlacements) {
        if (placement.id == id)
            return &placement;
    }
    // Null when no row has the id.
    return nullptr;
}

void StripMnemonic(const char* text, char* out, size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return;
    size_t n = 0;
    // A null text is read as empty. Copying stops one byte short of outSize, so out is always
    // terminated, even when the text is cut.
    for (const char* p = text != nullptr ? text : ""; *p != '\0' && n + 1 < outSize; ++p) {
        // A lone underscore is dropped and a doubled one is kept once. Example: "Mark _Height"
        // gives "Mark Height", and "a__b" gives "a_b". A trailing "_" vanishes, since the byte
        // after it is the terminator.
        if (*p == '_') {
            if (p[1] != '_')
                continue;
            ++p;
        }
        out[n++] = *p;
    }
    out[n] = '\0';
}
