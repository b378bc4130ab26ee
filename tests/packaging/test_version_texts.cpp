// The Support page's version sentence names the project's version in every
// language of the catalogue.
#include <gtest/gtest.h>

#include <string>

#include "texts.h"

TEST(VersionTexts, AboutTextNamesTheProjectVersionInEveryLanguage)
{
    for (const char* lang : {"en_US", "zh_CN", "zh_TW"}) {
        char text[TEXT_BUFFER_SIZE] = {};
        ASSERT_EQ(corvan_load_widget_title(ChooseTextTable(lang), 251, text, 0), 1) << lang;
        const std::string about = text;
        EXPECT_NE(about.substr(0, about.find('\n')).find(CLX_VERSION), std::string::npos)
            << lang << ": " << about;
    }
}
