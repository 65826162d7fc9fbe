#pragma once
// The frame of an analyser's setup dialog: title bar with the drawing tools and the close
// button, the channel's moving picture with the analyser's own region shapes on the left and a
// column on the right. Runs modally on the UI thread; the channel's decode thread hands it
// pictures through the analyser while `ready` is set.
#include "shapes/canvas/UIWidgetImage.h"
#include "ui/UIDialog.h"
#include "ui/UIWidgetContainer.h"
#include "ui/controls/UIWidgetMultiButton.h"

#include <atomic>
#include <memory>
#include <string>

class CSetupDevice;
class MTAnalyzerItems;
class QFont;
class UIWidgetButton;
class XARVideoAnalyzer;
class XARVideoAnalyzerDataItemList;

// The dialog's picture: an image canvas that knows the analyser whose shapes it shows.
class MTVideoAnalyzerImageCtrl : public UIWidgetImage
{
public:
    ~MTVideoAnalyzerImageCtrl() override;
    // Shows the analyser's own shape objects (nothing is copied), in item order.
    void setAnalyzer(MTAnalyzerItems* analyzer);

    MTAnalyzerItems* analyzer = nullptr;
};

class MTVideoAnalyzerSetupDlg : public UIDialog, public UIWidgetMultiButtonDelegate, public UIWidgetImageDelegate
{
public:
    static constexpr int kCloseButtonId = 200;
    // Canvas tools.
    static constexpr std::int32_t kToolSelect = 0, kToolPoint = 1, kToolRect = 3, kToolOval = 4, kToolPoly = 5;

    MTVideoAnalyzerSetupDlg(QWidget* parent, const CSetupDevice* device);
    ~MTVideoAnalyzerSetupDlg() override;

    int OnCreate() override;
    void OnDestroy() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onDraw(UIGr& gr) override;

    void onItemClicked(UIWidgetMultiButton* bar, const UIWidgetMultiButton::Item* item, int index) override;
    void onToolChanged(UIWidgetImage* canvas, std::int32_t tool) override;
    void onShapeSelected(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape) override;
    void onShapeEdited(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape, bool created) override;
    void onShapeDeleted(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape) override;
    void onZoomChanged(UIWidgetImage*, int, int, float) override { }
    void onZoomValue(UIWidgetImage*, float) override { }

    // Used by the region list.
    void selectItemShape(int index);
    void removeItemShape(int index);

    // The tool's segment key (empty for a code without one) and back (-1 for another key).
    static std::wstring toolKey(std::int32_t tool);
    static std::int32_t toolForKey(const std::wstring& key);
    // The dialog's size: the wanted size, at most 90 % of the available screen.
    static QSize fittedSize(QSize wanted, QSize available);

    std::wstring title;
    const QFont* titleFont = nullptr;
    XARVideoAnalyzer* analyzer = nullptr;
    const CSetupDevice* device = nullptr;
    int frameWidth = 0, frameHeight = 0;
    bool isDual = false;
    bool pointToolEnabled = false;
    std::atomic<bool> ready { false };
    std::shared_ptr<MTVideoAnalyzerImageCtrl> imageCtrl;
    std::shared_ptr<XARVideoAnalyzerDataItemList> itemList;
    std::shared_ptr<UIWidgetMultiButton> toolBar;
    std::shared_ptr<UIWidgetButton> closeButton;
    std::shared_ptr<UIWidgetVStack> rightColumn;
    bool savedAlarmPopup = false, savedAlarmSound = false;

protected:
    // The closing steps, once (window destruction, or the destructor of a dialog never run
    // modally): store the items, tell the channel's analysers, give the picture and the alarm
    // switches back.
    void finish();
    // After a store, on the UI thread; stored tells whether the server took the items.
    virtual void onItemsStored(bool stored) { (void)stored; }

private:
    void selectTool(std::int32_t tool);
    // The shape of the analyser's item at the index; null when there is none.
    std::shared_ptr<UIShapeDrawer> itemShape(int index) const;

    bool m_created = false;
    bool m_finished = false;
};
