// The stock editor's texts: choice of table by language, unit rows, and the
// messages of the flows.

#include "ppdquery.h"
#include "stocktexts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(StockDialogTexts, TableFollowsTheLanguage)
{
    // Only zh_CN and zh_TW codes, in any letter case and with or without a suffix, pick a Chinese
    // table. Any other code, including zh_HK, empty or null, gets the English one.
    const struct {
        const char* language;
        const char* title;
    } cases[] = {
        {"en_US.UTF-8", "New Stock"},    {"zh_CN.UTF-8", "新建卷"}, {"zh_cn", "新建卷"},
        {"zh_TW.UTF-8", "新增標籤樣式"}, {"ZH_tw", "新增標籤樣式"}, {"fr_FR", "New Stock"},
        {"zh_HK", "New Stock"},          {"", "New Stock"},         {nullptr, "New Stock"},
    };
    for (const auto& c : cases) {
        // In every table, row 1001 holds the dialog title; the last argument is the unit.
        EXPECT_STREQ(StockDialogText(StockDialogTable(c.language), 1001, 0), c.title)
            << (c.language ? c.language : "(null)");
    }
}

TEST(StockDialogTexts, EveryTableHasTheSameRowsAndUnitsFollowTheUnit)
{
    // Each translated table must match the English one row by row in id and unitFlag. Its
    // substock_widget_num ids must all differ.
    for (const StockDialogRow* table :
         {stock_subdlgwidgets_en, stock_subdlgwidgets_cn, stock_subdlgwidgets_tw}) {
        std::set<int32_t> ids;
        for (int i = 0; i < substock_widget_num; ++i) {
            ids.insert(table[i].id);
            EXPECT_EQ(table[i].id, stock_subdlgwidgets_en[i].id);
            EXPECT_EQ(table[i].unitFlag, stock_subdlgwidgets_en[i].unitFlag);
        }
        EXPECT_EQ(ids.size(), static_cast<size_t>(substock_widget_num));
        // On these rows, unit 1 gives "mm" and any other unit, 2 included, gives "in".
        for (const int32_t unitRow : {1052, 1054, 1103, 1105}) {
            EXPECT_STREQ(StockDialogText(table, unitRow, 1), "mm");
            EXPECT_STREQ(StockDialogText(table, unitRow, 0), "in");
            EXPECT_STREQ(StockDialogText(table, unitRow, 2), "in");
        }
        // An id not in the dialog table gives nullptr, as does a null table.
        EXPECT_EQ(StockDialogText(table, 1, 0), nullptr); // a main window row
    }
    EXPECT_STREQ(StockDialogText(stock_subdlgwidgets_tw, 1003, 0), "名稱(_N)");
    EXPECT_STREQ(StockDialogText(stock_subdlgwidgets_en, 1101, 0), "Exposer Liner Width");
    EXPECT_EQ(StockDialogText(nullptr, 1001, 0), nullptr);
}

TEST(StockMessages, NameTheFailedOperation)
{
    // Each failure text is the mode's name, a comma, and one shared message.
    EXPECT_EQ(StockChangeFailureText(STOCK_MODE_NEW),
              "New,Fail to change of the current ppd file.Please check.");
    EXPECT_EQ(StockChangeFailureText(STOCK_MODE_EDIT),
              "Edit,Fail to change of the current ppd file.Please check.");
    EXPECT_EQ(StockChangeFailureText(STOCK_MODE_DELETE),
              "Delete,Fail to change of the current ppd file.Please check.");
    EXPECT_EQ(std::string(kStockNotInPpdText),
              "The PPD file of this printer is not exsited, or not contain the keyword.Please "
              "check PPD file.");
}

} // namespace
