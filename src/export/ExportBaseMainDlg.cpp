/*
 * Carries the common part of an export dialog: the layout, the session list, the saved folder and
 * format, and the check that turns the typed name into a target path. The sessions come from
 * sessionList(), which is asked anew at each use; its currentIndex is a pointer, so writing
 * through it moves the owner's selection. loadSettings() has to run before OnInitDialog(), which
 * copies outputPath into the folder field. The controls start locked and wait for
 * lockControls(false). finish() saves the current session and the settings once, whether it is
 * called directly or through OnDestroy().
 */
#include "export/ExportBaseMainDlg.h"

#include "export/ExportSession.h"

#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "platform/KnownFolders.h"
#include "platform/Profile.h"
#include "platform/ShellOpen.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <filesystem>
#include <system_error>

// The one editor slot, made on the first call and returned by reference so that it can be filled
// from outside. OnCreate() looks at it once to show or hide the edit button, so an editor has to
// be installed before the dialog is created.
ExportSessionEditor& exportSessionEditor()
{
    static ExportSessionEditor editor;
    return editor;
}

ExportBaseMainDlg::ExportBaseMainDlg(QWidget* parent)
    : UIDialog(102, parent)
    , folderPicker(browseForFolder)
{
    setFrameStyle(1, static_cast<int>(kTitleHeight * RES->scale()));
    resizable = false;
}

ExportBaseMainDlg::~ExportBaseMainDlg() = default;

void ExportBaseMainDlg::loadSettings()
{
    outputPath = platform::Profile::readString(profileSection, L"outputPath", L"");
    // Until the user picks a folder, exports go to the Documents folder (a profile may hold the
    // empty folder an earlier start saved).
    if (outputPath.empty())
        outputPath = platform::documentsFolder();
    formatIndex = platform::Profile::readInt(profileSection, L"encodingFormat", 0);
    // The profile keeps a position in formats, not a name, so reordering that list changes what a
    // saved number means. formats must be filled before this runs: with an empty list every saved
    // index falls back to 0.
    if (formatIndex < 0 || formatIndex >= static_cast<int>(formats.size()))
        formatIndex = 0;
}

// Stores outputPath as it stands. Text typed into the folder field is taken over by
// checkedTargetPath(), not here.
void ExportBaseMainDlg::saveSettings()
{
    platform::Profile::writeInt(profileSection, L"encodingFormat", formatIndex);
    platform::Profile::writeString(profileSection, L"outputPath", outputPath);
}

int ExportBaseMainDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    // Design units to pixels, rounded down: 65 units at a scale of 1.25 are 81.25 and give 81.
    auto px = [s](int units) { return static_cast<int>(units * s); };
    textColour = RES->color("SUBDLG_BODY_TEXT");
    subTextColour = RES->color("SUBDLG_BODY_TEXT_SUB");
    titleFont = RES->font(0, 13, 1);
    bodyFont = RES->font(1, 12, 0);
    titleFill.kind = UIFillStyle::kSolid;
    titleFill.brush = RES->brush("SUBDLG_TITLE_BG");
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setFrameColors(RES->color("SUBDLG_BORDER_SECONDARY"), RES->color("SUBDLG_BORDER_MAIN"));
    setCornerRadius(px(18));
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");

    auto place = [this](const auto& widget, const UIRect& r) {
        widget->createAt(this, 0, UIConstraint::fixed(r.left), UIConstraint::fixed(r.top),
            UIConstraint::fixed(r.width()), UIConstraint::fixed(r.height()));
        addChild(widget);
    };
    auto button = [&](const UIRect& r, const char* icon, float iconScale, const char* textKey) {
        auto b = std::make_shared<UIWidgetButton>();
        if (textKey)
            b->setIconTextStyleByKey("FBOX_SUBDLG_BTN", icon, textKey, bodyFont);
        else
            b->setIconStyle("FBOX_SUBDLG_BTN", icon, iconScale);
        place(b, r);
        return b;
    };
    auto edit = [&](const UIRect& r) {
        auto e = std::make_shared<UIWidgetEdit>();
        e->setEditFont(bodyFont);
        place(e, r);
        return e;
    };

    // Layout: title bar, then the body inset by the gap; the list column 200 wide on the left.
    const int gap = px(kGap), row = px(kRowHeight), inner = px(kInner);
    const int rightWidth = px(previewWidth) + gap;
    const int bodyTop = px(kTitleHeight) + gap;
    const int left = gap + inner;
    const int listWidth = px(kListWidth);
    const int rightLeft = left + listWidth + gap + inner;
    // y is the top of the next row and moves down through the right column. Each captioned area
    // starts kCaptionHeight above its first row, which leaves the room its caption is drawn in.
    int y = bodyTop + px(kCaptionHeight);
    previewArea = UIRect::fromXYWH(rightLeft, y, rightWidth, px(previewHeight) + gap);
    y = previewArea.bottom + px(30);
    // Rows above the format row (the video dialog's preset row) come first.
    const int rowsAbove = (row + gap) * (encodingRows - 1);
    encodingArea = UIRect::fromXYWH(rightLeft, y - px(kCaptionHeight), rightWidth, px(kCaptionHeight) + row + rowsAbove);
    y += rowsAbove;
    formatLabelArea = UIRect::fromXYWH(rightLeft, y, px(120), row);
    formatButtonArea = UIRect::fromXYWH(rightLeft + px(120) + gap, y, px(80), row);
    y += row + px(30);
    saveArea = UIRect::fromXYWH(rightLeft, y - px(kCaptionHeight), rightWidth, px(kCaptionHeight) + 3 * row + 2 * gap);
    const int labelWidth = px(120), small = row;
    // The label, the field and the square button share the width with a gap on both sides of the
    // field: with a width of 420, a row of 30 and a gap of 10 the field gets 420 - 120 - 30 - 20 =
    // 250.
    const int fieldWidth = rightWidth - labelWidth - small - 2 * gap;
    folderLabelArea = UIRect::fromXYWH(rightLeft, y, labelWidth, row);
    folderEdit = edit(UIRect::fromXYWH(folderLabelArea.right + gap, y, fieldWidth, row));
    folderButton = std::make_shared<UIWidgetButton>();
    folderButton->setTextStyle("FBOX_SUBDLG_BTN", L"...", "", bodyFont);
    place(folderButton, UIRect::fromXYWH(rightLeft + rightWidth - small, y, small, row));
    y += row + gap;
    fileNameLabelArea = UIRect::fromXYWH(rightLeft, y, labelWidth, row);
    fileNameEdit = edit(UIRect::fromXYWH(fileNameLabelArea.right + gap, y, fieldWidth, row));
    defaultNameButton = button(UIRect::fromXYWH(rightLeft + rightWidth - small, y, small, row), "ICON_BACK", 0.7f, nullptr);
    y += row + gap;
    const int exportWidth = px(120);
    exportButtonArea = UIRect::fromXYWH(rightLeft + rightWidth - small - gap - exportWidth, y, exportWidth, row);
    exportButton = button(exportButtonArea, "ICON_DISKETTE", 1.0f, "ExportBtnSave");
    openFolderButton = button(UIRect::fromXYWH(rightLeft + rightWidth - small, y, small, row), "ICON_FOLDER_OPEN",
        0.85f, nullptr);
    const int bottom = y + row + gap + inner;

    // The list column is laid out after the right one because it takes its height from it: its
    // bottom works out to bottom - inner, however many encoding rows there are.
    sessionArea = UIRect::fromXYWH(left, bodyTop, listWidth, bottom - bodyTop - inner);
    sessionTable = std::make_shared<UIWidgetQuickTable>();
    sessionTable->cellHeight = sessionTable->cellBitmapHeight = sessionTable->rowHeight = px(65);
    // Element 0 is the square of the trash can. Its computed rectangle is where
    // drawSessionRowFrame() and drawHoverTrash() paint the icon, and onRowClicked() takes a click
    // with element 0 as a wish to remove the session.
    sessionTable->cellElements[0].set({1.0, -(kRowHeight + kGap) * s}, {0.5, -kRowHeight * s / 2},
        UIConstraint::fixed(kRowHeight * s), UIConstraint::fixed(kRowHeight * s));
    sessionTable->elementEnabled[0] = true;
    sessionTable->firstElement = 0;
    sessionTable->lastElement = 0;
    sessionTable->elementHitTest = true;
    sessionTable->headerShown = false;
    sessionTable->rowFont = bodyFont;
    place(sessionTable, UIRect::fromXYWH(left, bodyTop + px(kCaptionHeight), listWidth,
        sessionArea.bottom - bodyTop - px(kCaptionHeight) - row - gap));
    editButton = button(UIRect::fromXYWH(left, sessionArea.bottom - row, listWidth, row), "ICON_EDIT", 1.0f,
        "ExportBtnEdit");
    editButton->setVisible(static_cast<bool>(exportSessionEditor()));

    dialogWidth = rightLeft + rightWidth + inner + gap;
    dialogHeight = bottom;
    // Placed last because it hangs on the right edge, known only now: 35 units in and 25 wide, it
    // leaves 10 units beside it.
    closeButton = button(UIRect::fromXYWH(dialogWidth - px(35), px(3), px(25), px(25)), "ICON_WIN_CLOSE", 1.0f,
        nullptr);
    resize(dialogWidth, dialogHeight);
    return 0;
}

bool ExportBaseMainDlg::OnInitDialog()
{
    UIDialog::OnInitDialog();
    if (folderEdit)
        folderEdit->setText(outputPath);
    lockControls(true);
    return true;
}

// Locks or frees the buttons, both fields and the lists made by makeListButton(). The session
// table and the close button are left out, so a locked dialog can still be closed and a session
// still be picked. Controls that do not exist yet are skipped.
void ExportBaseMainDlg::lockControls(bool lock)
{
    for (UIWidget* w : {static_cast<UIWidget*>(defaultNameButton.get()), static_cast<UIWidget*>(folderButton.get()),
             static_cast<UIWidget*>(exportButton.get()), static_cast<UIWidget*>(openFolderButton.get()),
             static_cast<UIWidget*>(editButton.get())}) {
        if (!w)
            continue;
        w->setDisabled(lock);
        w->setEnabled(!lock);
        w->update();
    }
    for (UIWidgetEdit* e : {fileNameEdit.get(), folderEdit.get()})
        if (e)
            e->setEnabled(!lock);
    for (const auto& list : listButtons) {
        list->setDisabled(lock);
        list->setEnabled(!lock);
        list->update();
    }
}

void ExportBaseMainDlg::OnDestroy()
{
    // This goes ahead of the base class because finish() does nothing unless isCreated() still
    // holds.
    finish();
    UIDialog::OnDestroy();
}

void ExportBaseMainDlg::finish()
{
    if (!isCreated() || m_finished)
        return;
    // Set before the saving starts, so a second call, such as OnDestroy() after a direct finish(),
    // changes nothing.
    m_finished = true;
    const SessionList list = sessionList();
    if (list.current)
        list.current->save();
    // -1 means that no session is selected. It is written after the current session was saved.
    if (list.currentIndex)
        *list.currentIndex = -1;
    saveSettings();
}

// Builds the name from time, channel number, cleaned title and format: channel 3 titled
// "Front/Door" with the format mp4 gives the compact time followed by "-03-FrontDoor.mp4".
// session->channel is the key for the lookup, while the number printed is the device's channelId.
// Without a session, a valid format or a device the old name stays.
void ExportBaseMainDlg::setDefaultFileName(const ExportBaseSession* session, std::int64_t time)
{
    if (!session || formatIndex < 0 || formatIndex >= static_cast<int>(formats.size()))
        return;
    const auto setup = CSetupData::current();
    const CSetupDevice* device = setup->channel(session->channel);
    if (!device)
        return;
    setFileNameText(formatString(L"%s-%02d-%s.%s", zonedAt(time).formatCompact().c_str(), device->channelId,
        fileNameChannelTitle(device->title).c_str(), formats[static_cast<std::size_t>(formatIndex)].c_str()));
}

void ExportBaseMainDlg::scrollSessionListToEnd()
{
    sessionTable->setDelegate(this);
    // Ten rows of 65 in a table 400 high give 650 - 400 = 250; a list shorter than the table would
    // go negative and is held at 0.
    sessionTable->scrollOffset
        = std::max(0, sessionTable->itemCount * sessionTable->rowHeight - sessionTable->height());
    sessionTable->refreshRows();
}

int ExportBaseMainDlg::rowCount(UIWidgetQuickTable*)
{
    return sessionList().count;
}

void ExportBaseMainDlg::drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row)
{
    if (row.bitmap.isNull())
        return;
    const SessionList list = sessionList();
    UIGr gr(&row.bitmap);
    const float w = static_cast<float>(row.bitmap.width()), h = static_cast<float>(table->cellHeight);
    // The frame is painted even for a row outside the list, so its bitmap gets a background; the
    // session's own text needs a valid index.
    drawSessionRowFrame(table, gr, w, h, list.currentIndex && row.index == *list.currentIndex);
    if (row.index >= 0 && row.index < list.count)
        drawSessionRow(gr, row.index, w, h);
}

bool ExportBaseMainDlg::drawHoverRow(UIWidgetQuickTable* table, UIGr& gr, const UIRect& cell, int index, int)
{
    const SessionList list = sessionList();
    drawHoverTrash(table, gr, cell, list.currentIndex && index == *list.currentIndex);
    return true;
}

// Saves the current session before the selection can move away from it. The trash can counts only
// on the row that is already selected; on another row the same spot just selects that row, so
// removing takes a second click and a confirmation.
void ExportBaseMainDlg::onRowClicked(UIWidgetQuickTable*, int index, int element)
{
    const SessionList list = sessionList();
    if (!list.currentIndex)
        return;
    if (list.current)
        list.current->save();
    if (index == *list.currentIndex && element == 0) {
        if (showMessageBoxStyled(kMessageBoxOkCancel, std::wstring(L"Really")) == kMessageBoxIdOk
            && list.removeCurrent)
            list.removeCurrent();
    } else if (index >= 0 && index < list.count) {
        *list.currentIndex = index;
    }
    followCurrentIndex();
    // The selection is painted into the row bitmaps, so they have to be drawn again after the
    // index changed.
    sessionTable->refreshRows();
}

// Lists are told apart by the object name that makeListButton() sets from its key. Any name but
// "FORMAT" has 0 items here, which also makes itemText() and onItemSelected() ignore it; a dialog
// with further lists has to answer for them itself.
int ExportBaseMainDlg::itemCount(UIWidgetButtonList* button)
{
    return button && button->objectName() == "FORMAT" ? static_cast<int>(formats.size()) : 0;
}

std::wstring ExportBaseMainDlg::itemText(UIWidgetButtonList* button, int index)
{
    if (index < 0 || index >= itemCount(button))
        return {};
    return formats[static_cast<std::size_t>(index)];
}

void ExportBaseMainDlg::onItemSelected(UIWidgetButtonList* button, int index)
{
    if (index < 0 || index >= itemCount(button))
        return;
    formatIndex = index;
    // checkedTargetPath() compares the name's extension with the chosen format, so a new format
    // calls for a new name.
    makeDefaultFileName();
}

// Needs the layout of OnCreate(), since the left edge and the height come from the format row; a
// negative top takes that row's top as well. The list starts disabled and joins listButtons,
// through which lockControls(false) frees it along with the rest.
std::shared_ptr<UIWidgetButtonList> ExportBaseMainDlg::makeListButton(
    const std::wstring& key, int width, int selectedIndex, int listWidth, int listHeight, int top)
{
    auto list = std::make_shared<UIWidgetButtonList>();
    list->setTextStyle("FBOX_SUBDLG_BTN", L"", "", titleFont);
    list->setIconTextOverlay(titleFont, "ICON_OK", textColour, textColour, textColour, subTextColour, subTextColour);
    // The list's other rows take the icon of state 4: only the chosen entry carries the tick.
    list->overlayIcons[4] = nullptr;
    list->setEmptyText(L"");
    list->setDelegate(this);
    list->setObjectName(QString::fromStdWString(key));
    list->popoverWidth = listWidth;
    list->popoverHeight = listHeight;
    const UIRect r = UIRect::fromXYWH(formatButtonArea.left, top < 0 ? formatButtonArea.top : top,
        static_cast<int>(width * RES->scale()), formatButtonArea.height());
    list->createAt(this, 0, UIConstraint::fixed(r.left), UIConstraint::fixed(r.top), UIConstraint::fixed(r.width()),
        UIConstraint::fixed(r.height()));
    addChild(list);
    list->selectIndex(selectedIndex);
    list->setDisabled(true);
    list->setEnabled(false);
    listButtons.push_back(list);
    return list;
}

void ExportBaseMainDlg::onWidgetClicked(UIWidget* widget)
{
    if (!widget)
        return;
    if (auto* button = dynamic_cast<UIWidgetButton*>(widget)) {
        // A click may open a modal window while the button still holds the mouse: let it go
        // first, or that window never gets a click.
        button->resetMouseState();
        button->releaseCapture();
    }
    widget->update();
    if (widget == folderButton.get()) {
        // An empty answer, from a cancelled choice or a missing picker, keeps the folder as it
        // was.
        const std::wstring chosen = folderPicker ? folderPicker(this, L"Select Folder", outputPath) : std::wstring();
        if (!chosen.empty()) {
            outputPath = chosen;
            folderEdit->setText(outputPath);
        }
    } else if (widget == openFolderButton.get()) {
        std::error_code error;
        // Only a folder that is there: an empty or stale path opens nothing.
        if (!outputPath.empty() && std::filesystem::is_directory(nativePath(outputPath), error))
            platform::openFolder(outputPath);
    } else if (widget == defaultNameButton.get()) {
        makeDefaultFileName();
    } else if (widget == closeButton.get()) {
        OnCancel();
    }
}

void ExportBaseMainDlg::drawSectionCaption(UIGr& gr, const UIRect& area, const char* key)
{
    gr.drawText(CFLanguage::instance().textByKey(key), static_cast<float>(area.left),
        static_cast<float>(area.top), static_cast<float>(area.width()), kCaptionHeight * RES->scale(),
        kAlignStart, kAlignCenter, titleFont, RES->brush("SUBDLG_BODY_TEXT"));
}

void ExportBaseMainDlg::drawFieldLabel(UIGr& gr, const UIRect& area, const char* key)
{
    const float inset = kInner * RES->scale();
    gr.drawText(CFLanguage::instance().textByKey(key), area.left + inset, static_cast<float>(area.top),
        area.width() - inset, static_cast<float>(area.height()), kAlignStart, kAlignCenter, bodyFont,
        RES->brush("SUBDLG_BODY_TEXT"));
}

void ExportBaseMainDlg::onDraw(UIGr& gr)
{
    const float s = RES->scale();
    // The title ends 45 units before the right edge, short of the close button that starts 35
    // units before it.
    gr.drawText(title, 15 * s, 0, dialogWidth - 60 * s, kTitleHeight * s, kAlignStart, kAlignCenter, titleFont,
        RES->brush("SUBDLG_TITLE_TEXT"));
    drawSectionCaption(gr, sessionArea, "ExportSessionList");
    drawSectionCaption(gr, encodingArea, "ExportEncoding");
    drawSectionCaption(gr, saveArea, "ExportSaveInfo");
    drawFieldLabel(gr, formatLabelArea, "ExportEncodingFormat");
    drawFieldLabel(gr, folderLabelArea, "ExportTargetFolder");
    drawFieldLabel(gr, fileNameLabelArea, "ExportFilename");
}

// The two fallback texts differ in cause: a negative channel means none is set, while the camera
// text means the current setup has no device for the number. A found device reads like "3) Front".
std::wstring ExportBaseMainDlg::sessionChannelLabel(const ExportBaseSession& session)
{
    if (session.channel < 0)
        return L"Not defined";
    const auto setup = CSetupData::current();
    const CSetupDevice* device = setup->channel(session.channel);
    if (!device)
        return L"Not defined (camera)";
    return std::to_wstring(device->channelId) + L") " + device->title;
}

// Once the field exists it holds the valid name, as typing changes the field and not fileName.
// Before that fileName stands in, which is why setFileNameText() writes both.
std::wstring ExportBaseMainDlg::fileNameText() const
{
    return fileNameEdit ? fileNameEdit->text : fileName;
}

void ExportBaseMainDlg::setFileNameText(const std::wstring& text)
{
    fileName = text;
    if (fileNameEdit)
        fileNameEdit->setText(text);
}

CFZonedTime ExportBaseMainDlg::zonedAt(std::int64_t time)
{
    CFZonedTime t;
    t.utcSeconds = static_cast<std::uint64_t>(time);
    t.update();
    return t;
}

// Drops slashes, control characters and DEL without a replacement, so "Hall/Gate" becomes
// "HallGate". A slash left in would be read as a folder when checkedTargetPath() joins folder and
// name.
std::wstring ExportBaseMainDlg::fileNameChannelTitle(const std::wstring& title)
{
    std::wstring out;
    for (wchar_t c : title)
        if (c != L'/' && c >= 0x20 && c != 0x7F)
            out += c;
    return out;
}

// Returns the full path, or an empty string after telling the user what is wrong, so a caller must
// stop on empty. Even a failed check leaves the typed folder in outputPath.
std::wstring ExportBaseMainDlg::checkedTargetPath()
{
    if (folderEdit)
        outputPath = folderEdit->text;
    std::error_code error;
    if (outputPath.empty() || !std::filesystem::is_directory(nativePath(outputPath), error)) {
        showMessageBox(std::wstring(L"File path error"));
        return {};
    }
    std::wstring name = fileNameText();
    // A bare ".mp4" becomes "-.mp4", which gives the file a stem and keeps it from being a hidden
    // dot file on Unix systems. The field shows the changed name.
    if (!name.empty() && name.front() == L'.') {
        name = L"-" + name;
        setFileNameText(name);
    }
    if (name.empty()) {
        showMessageBox(std::wstring(L"No filename"));
        return {};
    }
    const std::size_t dot = name.rfind(L'.');
    // The last dot counts, so "clip.v2.mp4" yields ".mp4". A name without a dot is compared whole
    // and can't match, as the expected text starts with one. Case matters: ".MP4" does not pass
    // for mp4.
    const std::wstring extension = dot == std::wstring::npos ? name : name.substr(dot);
    if (formatIndex < 0 || formatIndex >= static_cast<int>(formats.size())
        || extension != L"." + formats[static_cast<std::size_t>(formatIndex)]) {
        showMessageBox(std::wstring(L"File extension error"));
        return {};
    }
    // Trailing separators go so that exactly one slash joins the parts: "/media/out//" becomes
    // "/media/out", and a bare "/" becomes empty and still gives "/name".
    while (!outputPath.empty() && (outputPath.back() == L'/' || outputPath.back() == L'\\'))
        outputPath.pop_back();
    return outputPath + L"/" + name;
}

void ExportBaseMainDlg::drawSessionRowFrame(
    UIWidgetQuickTable* table, UIGr& gr, float width, float height, bool current) const
{
    // The fill reaches half a pixel past each side so that the row's edges are fully covered.
    gr.fillRect(RES->brush(current ? "SUBDLG_TABLE_CELL_BG_SELECTED" : "SUBDLG_TABLE_CELL_BG"),
        QRectF(-0.5, -0.5, width + 1, height + 1));
    if (!current)
        return;
    if (const QImage* icon = RES->tintedScaledImage("ICON_TRASHCAN", subTextColour)) {
        const UIRect b = table->cellElements[0].computed;
        gr.drawImageRect(icon, QRectF(b.left, b.top, b.width(), b.height()));
    }
}

void ExportBaseMainDlg::drawSessionRowLine(
    UIGr& gr, const char* icon, const std::wstring& text, float top, float lineHeight, float width) const
{
    const float s = RES->scale();
    const float iconSize = 16 * s;
    // Without an icon the text still starts at 30 units, which keeps the lines of a row aligned.
    if (const QImage* image = icon ? RES->tintedScaledImage(icon, textColour) : nullptr)
        gr.drawImageRect(image, QRectF(8 * s, top + (lineHeight - iconSize) / 2, iconSize, iconSize));
    const QBrush textBrush(QColor::fromRgba(textColour));
    gr.drawText(text, 30 * s, top, width - 60 * s, lineHeight, kAlignStart, kAlignCenter, bodyFont, &textBrush);
}

void ExportBaseMainDlg::drawHoverTrash(UIWidgetQuickTable* table, UIGr& gr, const UIRect& cell, bool current)
{
    if (!current)
        return;
    if (const QImage* icon = RES->tintedScaledImage("ICON_TRASHCAN", 0xFFFF0000u)) {
        const UIRect b = table->cellElements[0].computed;
        // The element's rectangle is relative to its row. drawSessionRowFrame() paints into the
        // row's own bitmap and uses it as it is, while here the cell's corner is added: a cell at
        // 130 and an icon at 20 give 150.
        gr.drawImageRect(icon, QRectF(cell.left + b.left, cell.top + b.top, b.width(), b.height()));
    }
}
