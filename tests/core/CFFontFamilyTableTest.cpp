/*
 * Checks the lookup of font family names by index and the store of text formats keyed by family
 * and size. The tests work on one shared table, so what one leaves in it is visible to the next.
 */
#include "core/CFFontFamilyTable.h"

#include <gtest/gtest.h>

#include <QFont>

namespace {

class FontFamilyTableTest : public ::testing::Test {
protected:
    // An empty list drops the made-up families, so the test for installed fonts does not see them.
    void TearDown() override { CFFontFamilyTable::instance().setFamiliesForTest({}); }
};

TEST_F(FontFamilyTableTest, NamesGiveTheirIndexExactly)
{
    auto& table = CFFontFamilyTable::instance();
    table.setFamiliesForTest({L"Alpha Sans", L"Beta Serif", L"Gamma Mono"});
    EXPECT_EQ(table.indexOf(L"Alpha Sans"), 0);
    EXPECT_EQ(table.indexOf(L"Gamma Mono"), 2);
    EXPECT_EQ(table.indexOf(L"gamma mono"), -1);
    EXPECT_EQ(table.indexOf(L"Delta"), -1);
    // Filled once: later lookups never list the collection again.
    EXPECT_EQ(table.loadCount(), 1);
}

TEST_F(FontFamilyTableTest, TheInstalledFontsAreListed)
{
    auto& table = CFFontFamilyTable::instance();
    // The theme's families are installed by the dependency script.
    EXPECT_GE(table.indexOf(L"Liberation Sans"), 0);
    EXPECT_EQ(table.indexOf(L"liberation sans"), -1);
}

TEST_F(FontFamilyTableTest, TextFormatsAreKeptPerFamilyAndTwoDecimalSize)
{
    auto& table = CFFontFamilyTable::instance();
    QFont first(QStringLiteral("Liberation Sans"));
    first.setPixelSize(12);
    const QFont* kept = table.addTextFormat(L"Liberation Sans", 12.001f, first);
    ASSERT_NE(kept, nullptr);
    // 12.001 and 12.0 both round to 12.00 and share an entry, while 12.01 below is another key.
    EXPECT_EQ(table.textFormat(L"Liberation Sans", 12.0f), kept);
    QFont second(QStringLiteral("Liberation Sans"));
    second.setPixelSize(30);
    // The first format stays: the second, of 30 pixels, is ignored and the kept pointer returned.
    EXPECT_EQ(table.addTextFormat(L"Liberation Sans", 12.0f, second), kept);
    EXPECT_EQ(kept->pixelSize(), 12);
    EXPECT_EQ(table.textFormat(L"Liberation Sans", 12.01f), nullptr);
}

} // namespace
