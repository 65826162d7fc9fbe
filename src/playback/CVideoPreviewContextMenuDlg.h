#pragma once
// The preview's popover menu: interval and grid layout, the export marks and exports, and the
// single view's commands, by mode. It only reports the chosen item (`result`, a pair
// {kind, index} made by itemId); the opener acts on it.
#include "ui/UIContextMenuDialog.h"

#include <cstdint>
#include <string>

class CVideoPreviewContextMenuDlg : public UIContextMenuDialog
{
public:
    enum Kind : std::int32_t { kKindInterval = 1, kKindLayout = 2, kKindExport = 3, kKindSingle = 5 };
    // Modes: 0 settings; 3 export; 4 settings, play and export; 5 single view and export.
    static constexpr std::int32_t kIntervals[6] = { 1, 2, 5, 10, 30, 60 };
    static constexpr int kFirstSide = 5; // the layouts run from 5 x 5 to 10 x 10

    // The pair as one id: kind in the low half, index in the high half.
    static constexpr std::int64_t itemId(std::int32_t kind, std::int32_t index)
    {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(kind))
            | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(index)) << 32));
    }
    static constexpr std::int32_t kindOf(std::int64_t id) { return static_cast<std::int32_t>(id & 0xFFFFFFFF); }
    static constexpr std::int32_t indexOf(std::int64_t id)
    {
        return static_cast<std::int32_t>(static_cast<std::uint64_t>(id) >> 32);
    }

    explicit CVideoPreviewContextMenuDlg(QWidget* anchor);

    // Adds the items of the mode, then places the menu.
    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;
    void onWidgetClicked(UIWidget* widget) override;

    std::int32_t count = 0;
    std::int32_t interval = 0;
    std::wstring markLetters;
    std::int32_t mode = 0;

private:
    void addSetupItems();
    void addExportItems();
    void addPlayItems();
};
