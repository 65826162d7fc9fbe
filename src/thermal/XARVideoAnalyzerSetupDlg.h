#pragma once
// The thermal settings dialog: the regions of a thermal channel, and for a dual-sensor stream
// the camera's display mode and white LED brightness, read and written over the camera's HTTP
// parameter interface on the shared worker (results come back as UI-thread jobs that find the
// dialog gone when it closed meanwhile).
#include "thermal/MTVideoAnalyzerSetupDlg.h"
#include "ui/controls/UIWidgetSlider.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where and how the camera is asked, copied for the worker.
struct XARCameraAccess {
    std::string host;
    std::string user;
    std::string password;
    int port = 0;
    // One GET, the reply body (empty on failure); a new CFHttp each call unless a test replaces it.
    std::function<std::string(const XARCameraAccess& camera, const std::string& path)> get;
    // Runs a job on the shared worker unless a test replaces it.
    std::function<void(std::function<void()> job)> post;
    // Queues a job for the dialog's window on the UI thread (set by the dialog).
    std::function<void(std::function<void()> job)> toUi;

    static XARCameraAccess of(const CSetupDevice* device);
};

// The display mode names, in row order; the camera's value is the row plus 1.
const std::wstring& thermalDisplayModeName(int row);
// The camera's display-mode parameter of a thermal device kind.
std::string thermalDisplayModeParam(std::int32_t makerModel);
// The value after the first "=" of a reply: a whole number (spaces and a sign allowed, stops at
// the first non-digit, no digits give 0), or a decimal number; nothing without "=" or when the
// value overflows.
std::optional<long> readReplyInteger(std::string_view body);
std::optional<double> readReplyNumber(std::string_view body);
// A write reply is taken when it reads "OK" in any letter case, nothing more.
bool isReplyOk(std::string_view body);

class XARVideoAnalyzerDualModeList : public UIWidgetTableStyleSubDlg
{
public:
    XARVideoAnalyzerDualModeList();

    void renderItem(Row& row) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    // The camera's mode row is known (UI thread).
    void setCurrentMode(int row);
    // Reads the mode from the camera.
    void postRead();

    int currentMode = -1;
    std::string paramName;
    const CSetupDevice* device = nullptr;
    XARCameraAccess camera;
    // Jobs find the list through this; it goes with the list.
    std::shared_ptr<XARVideoAnalyzerDualModeList*> life = std::make_shared<XARVideoAnalyzerDualModeList*>(this);
};

class XARVideoAnalyzerSetupDlg : public MTVideoAnalyzerSetupDlg, public UIWidgetSliderDelegate
{
public:
    XARVideoAnalyzerSetupDlg(QWidget* parent, const CSetupDevice* device);
    ~XARVideoAnalyzerSetupDlg() override;

    int OnCreate() override;
    void OnDestroy() override;
    void onSliderChanged(UIWidgetSlider* slider, int knob, float value) override;

    // Brightness read and write on the worker.
    void postBrightnessRead();
    void postBrightnessWrite(int value);

    std::shared_ptr<XARVideoAnalyzerDualModeList> dualModeList;
    std::shared_ptr<UIWidgetSlider> ledSlider;
    // How the camera is reached; the device's by default (tests replace get and post before
    // the window is created).
    XARCameraAccess camera;

protected:
    void onItemsStored(bool stored) override;

private:
    std::shared_ptr<XARVideoAnalyzerSetupDlg*> m_life = std::make_shared<XARVideoAnalyzerSetupDlg*>(this);
};
