// The bookmark list in a host window, offscreen, with a test page as its delegate: clicks that
// open, the edit popover (cancel, rename, redefine, delete), reordering, "+" and reloading.
#include "playback/MTTimebeltBookmarkList.h"

#include "BookmarkTestSupport.h"
#include "app/ChannelListTestSupport.h"
#include "TimebeltTestSupport.h"
#include "support/DataInputFormSupport.h"
#include "support/RenderToPng.h"
#include "ui/TableTestSupport.h"
#include "ui/UIPopoverDataInputDialog.h"

#include <QApplication>

using namespace bookmarktest;

namespace
{

// The playback page's side: what is on screen now, and every call the list made.
class BookmarkTestPage : public MTTimebeltBookmarkListDelegate
{
public:
    bool addBookmark(MTTimebeltBookmarkList* list) override
    {
        ++adds;
        if (channels.empty())
            return false;
        auto item = std::make_unique<MTBookmarkItem>();
        item->setChannels(cursorTime, channels, secondView, zoom);
        list->store.items.push_back(std::move(item));
        return true;
    }
    bool redefineBookmark(MTBookmarkItem* item) override
    {
        ++redefines;
        if (channels.empty())
            return false;
        item->setChannels(cursorTime, channels, secondView, zoom);
        return true;
    }
    void openBookmark(MTTimebeltBookmarkList*, MTBookmarkItem* item) override { opened.push_back(item->time); }

    std::int64_t cursorTime = 1700001000;
    std::vector<int> channels, secondView;
    float zoom = 2.0f;
    int adds = 0, redefines = 0;
    std::vector<std::int64_t> opened;
};

constexpr int kListWidth = 260;
constexpr int kListHeight = 300; // seven rows above the "+" panel

} // namespace

class BookmarkList : public BookmarkFolder
{
protected:
    void SetUp() override
    {
        BookmarkFolder::SetUp();
        belttest::loadTheme(scale);
        ASSERT_TRUE(belttest::setBerlinServerZone());
        writeFile(dataFolder() + L"bookmark.ini", fixtureBytes("bookmark-golden.ini"));
        makeList();
    }
    void TearDown() override
    {
        list.reset();
        host.reset();
        belttest::loadTheme(1.0f);
        BookmarkFolder::TearDown();
    }
    void makeList()
    {
        list.reset();
        host.reset();
        list = std::make_shared<MTTimebeltBookmarkList>();
        list->delegate = &page;
        host = std::make_unique<zyntest::WidgetHost>(kListWidth + 20, kListHeight + 20);
        host->place(list, 10, 10, kListWidth, kListHeight);
        ASSERT_TRUE(host->Create());
        host->show();
        QApplication::processEvents();
        list->needsReload = true;
        list->reloadBookmarks();
    }
    // A point of a row: inside it at x, or on its setup icon.
    QPoint rowPoint(int row, int x = 20) const
    {
        const QRectF cell = list->cellRect(row);
        return QPoint(int(cell.left()) + x, int(cell.center().y()));
    }
    QPoint iconPoint(int row) const
    {
        const UIRect& e = list->cellElements[MTTimebeltBookmarkList::kSetupElement].computed;
        const QRectF cell = list->cellRect(row);
        return QPoint(int(cell.left()) + (e.left + e.right) / 2, int(cell.top()) + (e.top + e.bottom) / 2);
    }
    void click(QPoint p)
    {
        zyntest::mouseMove(list.get(), p);
        zyntest::mouseClick(list.get(), p);
        QApplication::processEvents();
    }
    // Clicks the selected row's setup icon with fn acting inside the edit popover's run.
    void editRow(int row, std::function<void(UIPopoverDataInputDialog*)> fn)
    {
        bool ran = false;
        zyntest::whenShown<UIPopoverDataInputDialog>(
            [] { return zyntest::visibleTopLevel<UIPopoverDataInputDialog>(); },
            [&ran, fn](UIPopoverDataInputDialog* form) {
                ran = true;
                ASSERT_NE(form, nullptr);
                fn(form);
            });
        click(iconPoint(row));
        EXPECT_TRUE(ran);
        EXPECT_TRUE(list->inputEnabled);
    }
    static void press(UIPopoverDataInputDialog* form, const std::wstring& action)
    {
        UIWidgetButton* button = zyntest::formButton(form, action);
        ASSERT_NE(button, nullptr) << std::string(action.begin(), action.end());
        form->onWidgetClicked(button);
    }
    QByteArray savedFile() const { return fileBytes(dataFolder() + L"bookmark.ini"); }

    float scale = 1.0f;
    BookmarkTestPage page;
    std::unique_ptr<zyntest::WidgetHost> host;
    std::shared_ptr<MTTimebeltBookmarkList> list;
};

TEST_F(BookmarkList, ClickSelectsAndOpensAndASecondClickOpensAgain)
{
    ASSERT_EQ(list->itemCount, 7);
    EXPECT_EQ(list->selectedRow, -1);
    click(rowPoint(1));
    EXPECT_EQ(list->selectedRow, 1);
    // The icon of a row that is not selected is part of the row: it selects and opens.
    click(iconPoint(2));
    EXPECT_EQ(list->selectedRow, 2);
    click(rowPoint(2));
    EXPECT_EQ(page.opened, (std::vector<std::int64_t> { 1700000100, 1700000200, 1700000200 }));
    // Below the last row, above "+", there is no bookmark.
    click(QPoint(20, int(list->cellRect(6).bottom()) + 8));
    EXPECT_EQ(list->selectedRow, 2);
    EXPECT_EQ(page.opened.size(), 3u);
}

TEST_F(BookmarkList, CancelledEditChangesNothing)
{
    const QByteArray before = savedFile();
    click(rowPoint(0));
    editRow(0, [](UIPopoverDataInputDialog* form) {
        EXPECT_EQ(form->textValue(L"TITLE"), L"Gate at night");
        form->setTextValue(L"TITLE", L"Renamed");
        form->OnCancel();
    });
    EXPECT_EQ(list->store.items[0]->title, L"Gate at night");
    EXPECT_EQ(savedFile(), before);
    EXPECT_EQ(list->store.items.size(), 7u);
}

TEST_F(BookmarkList, RenameToEmptyTitleIsSaved)
{
    click(rowPoint(0));
    editRow(0, [](UIPopoverDataInputDialog* form) {
        form->setTextValue(L"TITLE", L"");
        press(form, L"@CONFIRM");
    });
    EXPECT_EQ(list->store.items[0]->title, L"");
    BookmarkManager reread;
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.items[0]->toLine(), L"1700000000,3/5/7,1.0000,");
}

// The redefinition saves at once, takes the form's title along and leaves the popover open; a
// cancel afterwards keeps it.
TEST_F(BookmarkList, RedefineSavesAndStaysOpen)
{
    page.channels = { 2, 4 };
    page.secondView = { 4 };
    click(rowPoint(3));
    bool stillOpen = false;
    editRow(3, [&](UIPopoverDataInputDialog* form) {
        form->setTextValue(L"TITLE", L"Moved");
        press(form, L"");
        stillOpen = form->isVisible();
        form->OnCancel();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(page.redefines, 1);
    BookmarkManager reread;
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.items[3]->toLine(), L"1700001000,2/1004,2.0000,Moved");

    // With nothing to bookmark the redefinition changes nothing.
    page.channels.clear();
    const QByteArray before = savedFile();
    editRow(3, [&](UIPopoverDataInputDialog* form) {
        press(form, L"");
        form->OnCancel();
    });
    EXPECT_EQ(page.redefines, 2);
    EXPECT_EQ(savedFile(), before);
}

// Deleting the last bookmark leaves the row number past the end: nothing counts as selected.
TEST_F(BookmarkList, DeletingTheLastLeavesNoneSelected)
{
    click(rowPoint(6));
    editRow(6, [](UIPopoverDataInputDialog* form) { press(form, L"@DELETE"); });
    ASSERT_EQ(list->store.items.size(), 6u);
    EXPECT_EQ(list->itemCount, 6);
    ASSERT_EQ(list->selectedItem(), nullptr);
    list->onEditChanged(nullptr, L"TITLE", L"typed");
    for (const auto& item : list->store.items)
        EXPECT_NE(item->title, L"typed");
    list->moveItem(0, 5);
    EXPECT_EQ(list->selectedRow, -1);
    BookmarkManager reread;
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.items.size(), 6u);

    // Deleting a middle one selects the next.
    click(rowPoint(1));
    editRow(1, [](UIPopoverDataInputDialog* form) { press(form, L"@DELETE"); });
    EXPECT_EQ(list->selectedRow, 1);
    ASSERT_NE(list->selectedItem(), nullptr);
    EXPECT_EQ(list->selectedItem()->time, 1700000300);
}

TEST_F(BookmarkList, DraggedSelectedRowStaysSelected)
{
    click(rowPoint(1));
    list->moveItem(1, 4);
    EXPECT_EQ(list->selectedRow, 4);
    EXPECT_EQ(list->store.items[4]->time, 1700000100);
    BookmarkManager reread;
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.items[4]->time, 1700000100);
    EXPECT_EQ(reread.items[1]->time, 1700000200);
    // Moving another row past the selected one shifts the selection with its bookmark.
    list->moveItem(6, 0);
    EXPECT_EQ(list->selectedRow, 5);
    ASSERT_NE(list->selectedItem(), nullptr);
    EXPECT_EQ(list->selectedItem()->time, 1700000100);
}

TEST_F(BookmarkList, PlusAddsWhatThePageShowsAndNothingWithoutChannels)
{
    QFile::remove(QString::fromStdWString(dataFolder() + L"bookmark.ini"));
    makeList();
    ASSERT_EQ(list->itemCount, 0);
    UIWidgetTableButton::Item plus;
    plus.key = "P_NEW";
    list->onPanelButtonClicked(plus);
    EXPECT_EQ(page.adds, 1);
    EXPECT_TRUE(list->store.items.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdWString(dataFolder() + L"bookmark.ini")));

    page.channels = { 3 };
    list->onPanelButtonClicked(plus);
    list->onPanelButtonClicked(plus);
    EXPECT_EQ(list->itemCount, 2);
    EXPECT_EQ(list->selectedRow, 1);
    EXPECT_TRUE(page.opened.empty());
    BookmarkManager reread;
    ASSERT_TRUE(reread.load());
    ASSERT_EQ(reread.items.size(), 2u);
    EXPECT_EQ(reread.items[1]->toLine(), L"1700001000,3,2.0000,");
}

// The file is read again only when the page flagged it (its first showing, a change of server).
TEST_F(BookmarkList, ReloadsOnlyWhenFlagged)
{
    connectTo(L"10.1.1.1");
    list->reloadBookmarks();
    EXPECT_EQ(list->itemCount, 7);
    list->needsReload = true;
    list->reloadBookmarks();
    EXPECT_EQ(list->itemCount, 0);
    EXPECT_FALSE(list->needsReload);
}

TEST_F(BookmarkList, TypedTitleRenamesTheSelectedInMemory)
{
    const QByteArray before = savedFile();
    list->onEditChanged(nullptr, L"TITLE", L"nobody");
    click(rowPoint(2));
    list->onEditChanged(nullptr, L"TITLE", L"Typed");
    EXPECT_EQ(list->store.items[2]->title, L"Typed");
    EXPECT_EQ(savedFile(), before);
}

class BookmarkListPicture : public BookmarkList, public ::testing::WithParamInterface<float>
{
protected:
    void SetUp() override
    {
        scale = GetParam();
        BookmarkList::SetUp();
    }
};

// The selected row in its colour with the setup icon, the others plain; the hovered one framed.
// The list and its edit popover are written as PNGs to look at.
TEST_P(BookmarkListPicture, SelectedRowAndEditPopover)
{
    const QString suffix = scale > 1 ? "-15" : "-10";
    click(rowPoint(1));
    zyntest::mouseMove(list.get(), rowPoint(3));
    QApplication::processEvents();
    const QImage image = zyntest::renderToPng(list.get(), "bookmark-list" + suffix);
    const int w = list->width();
    const auto rowBand = [&](int row) {
        const QRectF cell = list->cellRect(row);
        return QRect(w - 45 * scale, int(cell.top()) + 3, 8, 4);
    };
    EXPECT_GT(chlisttest::shareNear(image, rowBand(1), QColor(0x1F, 0x3A, 0x4F), 12), 0.9);
    EXPECT_GT(chlisttest::shareNear(image, rowBand(0), QColor(0x1B, 0x1F, 0x24), 12), 0.9);
    // The grey setup icon sits in the selected row only.
    const QRectF selectedCell = list->cellRect(1);
    // (clear of the drag grip in the bottom right corner)
    const QRect iconBox(w - 28 * scale, int(selectedCell.top()) + 4 * scale, 16 * scale, 12 * scale);
    EXPECT_LT(chlisttest::shareNear(image, iconBox, QColor(0x1F, 0x3A, 0x4F), 12), 0.9);
    EXPECT_GT(chlisttest::shareNear(image, iconBox.translated(0, -list->rowHeight), QColor(0x1B, 0x1F, 0x24), 12), 0.99);
    // The hover frame on the row under the pointer.
    const QRectF hovered = list->cellRect(3);
    EXPECT_GT(chlisttest::shareNear(image, QRect(int(hovered.center().x()) - 5, int(hovered.top()), 10, 2),
                  QColor(0x3E, 0x9B, 0xD0), 60),
        0.2);

    zyntest::whenShown<UIPopoverDataInputDialog>(
        [] { return zyntest::visibleTopLevel<UIPopoverDataInputDialog>(); },
        [this, suffix](UIPopoverDataInputDialog* form) {
            ASSERT_NE(form, nullptr);
            QApplication::processEvents();
            const QRect area = host->frameGeometry().united(form->frameGeometry());
            zyntest::renderWindowsToPng({ host.get(), form }, area, "bookmark-edit" + suffix);
            form->OnCancel();
        });
    click(iconPoint(1));
}

INSTANTIATE_TEST_SUITE_P(Scales, BookmarkListPicture, ::testing::Values(1.0f, 1.5f));
