#pragma once
// The common frame of the export dialogs: the session list on the left; on the right the preview
// area, the encoding section and the save section (folder, file name, export and open-folder
// buttons). It keeps the folder and the format in the profile section the subclass names and
// handles the buttons both dialogs share; the sessions, the preview, the default file name and
// the export itself are the subclass's.
#include "core/CFZonedTime.h"
#include "ui/UIDialog.h"
#include "ui/pickers/UIWidgetButtonList.h"
#include "ui/tables/UIWidgetQuickTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ExportBaseSession;
class UIWidgetButton;
class UIWidgetEdit;
class UIWidgetLabel;

// The shape editor lies above export and installs itself here; while it is absent the dialogs'
// edit buttons are hidden.
using ExportSessionEditor
    = std::function<void(UIDialog* parent, const std::shared_ptr<ExportBaseSession>& session)>;
ExportSessionEditor& exportSessionEditor();

class ExportBaseMainDlg : public UIDialog, public UIWidgetQuickTableDelegate, public UIWidgetButtonListDelegate
{
public:
    explicit ExportBaseMainDlg(QWidget* parent);
    ~ExportBaseMainDlg() override;

    int OnCreate() override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onDraw(UIGr& gr) override;

    virtual void makeDefaultFileName() = 0;
    virtual void lockControls(bool lock);
    virtual void loadSettings();
    virtual void saveSettings();

    // The session list over the dialog's centre (sessionList): a row per session, the current
    // one with its trash button; a click saves the current session, then selects the row or, on
    // the current row's trash and an OK to "Really", removes it; the dialog then follows the
    // centre's current index.
    int rowCount(UIWidgetQuickTable* table) override;
    void drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row) override;
    bool drawHoverRow(
        UIWidgetQuickTable* table, UIGr& gr, const UIRect& cell, int index, int element) override;
    void onRowClicked(UIWidgetQuickTable* table, int index, int element) override;
    // The format list ("FORMAT"): the formats; a choice makes the default file name anew.
    int itemCount(UIWidgetButtonList* button) override;
    std::wstring itemText(UIWidgetButtonList* button, int index) override;
    void onItemSelected(UIWidgetButtonList* button, int index) override;

    // A list button whose delegate is this dialog, told apart by `key`; disabled until unlocked.
    // In the format button's column, on the format row or at `top`.
    std::shared_ptr<UIWidgetButtonList> makeListButton(
        const std::wstring& key, int width, int selectedIndex, int listWidth, int listHeight, int top = -1);
    void drawSectionCaption(UIGr& gr, const UIRect& area, const char* key);
    void drawFieldLabel(UIGr& gr, const UIRect& area, const char* key);
    // "%d) %s" of the channel, "Not defined" for none, "Not defined (camera)" beyond the table.
    static std::wstring sessionChannelLabel(const ExportBaseSession& session);
    // A session row's background (selected for the current one) and, on the current row, the
    // trash button in the text's secondary colour.
    void drawSessionRowFrame(UIWidgetQuickTable* table, UIGr& gr, float width, float height, bool current) const;
    // A row line: the icon (when given) at the left and the text after it.
    void drawSessionRowLine(UIGr& gr, const char* icon, const std::wstring& text, float top, float lineHeight,
        float width) const;
    // The trash button of the current row tinted red under the pointer.
    static void drawHoverTrash(UIWidgetQuickTable* table, UIGr& gr, const UIRect& cell, bool current);
    // A UTC second in the server's zone.
    static CFZonedTime zonedAt(std::int64_t time);
    // The channel name as a file-name part: no "/" and no control characters.
    static std::wstring fileNameChannelTitle(const std::wstring& title);
    // The export button's checks of the folder and the file name (a leading "." gets a "-" in
    // front); the target path, or empty after the message.
    std::wstring checkedTargetPath();
    // The file name as the edit box holds it.
    std::wstring fileNameText() const;
    void setFileNameText(const std::wstring& text);

    // The folder picker (tests replace it): (owner, title, start folder) -> chosen or empty.
    std::function<std::wstring(QWidget*, const std::wstring&, const std::wstring&)> folderPicker;

    std::wstring fileName;
    std::wstring outputPath;
    std::int32_t formatIndex = 0;
    std::wstring title;
    std::wstring profileSection;
    std::vector<std::wstring> formats;
    std::uint32_t textColour = 0xFF000000;
    std::uint32_t subTextColour = 0xFF000000;
    int previewWidth = 240;
    int previewHeight = 160;
    // Rows of the encoding section; the format row is the last.
    int encodingRows = 1;

    std::shared_ptr<UIWidgetButton> closeButton;
    std::shared_ptr<UIWidgetQuickTable> sessionTable;
    std::shared_ptr<UIWidgetButton> editButton;
    std::shared_ptr<UIWidgetEdit> folderEdit;
    std::shared_ptr<UIWidgetButton> folderButton;
    std::shared_ptr<UIWidgetEdit> fileNameEdit;
    std::shared_ptr<UIWidgetButton> defaultNameButton;
    std::shared_ptr<UIWidgetButton> exportButton;
    std::shared_ptr<UIWidgetButton> openFolderButton;
    std::vector<std::shared_ptr<UIWidgetButtonList>> listButtons;

    // Areas the frame lays out (client pixels) for the subclass to fill.
    UIRect previewArea;
    UIRect encodingArea;
    UIRect formatLabelArea;
    UIRect formatButtonArea;
    UIRect exportButtonArea;

protected:
    // The dialog's centre as the session list sees it.
    struct SessionList {
        int count = 0;
        std::int32_t* currentIndex = nullptr;
        ExportBaseSession* current = nullptr; // the dialog's current session
        std::function<bool()> removeCurrent;
    };
    virtual SessionList sessionList() = 0;
    // The lines of the session in row `index` (inside the list) over the row's frame.
    virtual void drawSessionRow(UIGr& gr, int index, float width, float height) = 0;
    // The dialog's current session, controls and file name after the centre's current index.
    virtual void followCurrentIndex() = 0;
    // Shows the list's last rows and takes its rows from this dialog.
    void scrollSessionListToEnd();
    // The closing steps, once, when the window or the dialog goes: the current session saved,
    // no current index, the settings kept. Subclasses call it from their destructors too.
    void finish();
    // "<compact time>-<channel id>-<channel title>.<format>" for the session, at `time`; nothing
    // without a session, a format or the channel in the table.
    void setDefaultFileName(const ExportBaseSession* session, std::int64_t time);

    // Unscaled metrics.
    static constexpr int kTitleHeight = 30;
    static constexpr int kCaptionHeight = 25;
    static constexpr int kGap = 5;
    static constexpr int kInner = 10;
    static constexpr int kRowHeight = 25;
    static constexpr int kListWidth = 200;
    const QFont* titleFont = nullptr;
    const QFont* bodyFont = nullptr;
    UIRect sessionArea;
    UIRect saveArea;
    UIRect folderLabelArea;
    UIRect fileNameLabelArea;

private:
    bool m_finished = false;
};
