/*
 * Camera requests here make a round trip between two threads. A UI-thread method posts a job
 * holding copies of the access record, the request path and a weak pointer; the worker does the
 * GET and parses the reply; toUi then queues a second job that applies the result if its object is
 * still there. A display mode is highlighted only after the camera's OK, while the slider moves
 * first and is read back after a refused write. OnCreate must set toUi before it copies the access
 * record into the mode list and starts the first reads.
 */
#include "thermal/XARVideoAnalyzerSetupDlg.h"

#include "core/CFEncoding.h"
#include "core/CFHttp.h"
#include "core/CFLanguage.h"
#include "core/CFSharedThread.h"
#include "core/CFStringUtil.h"
#include "server/CSetupDevice.h"
#include "thermal/MTVideoAnalyzerDataItemList.h"
#include "thermal/XAREtcConfig.h"
#include "thermal/XARVideoAnalyzer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

namespace
{
constexpr const char* kLedParam = "NET_THERMAL_WHITE_LED_BRIGHTNESS";

// The text after the first "=", with leading white space passed over and its sign taken off.
struct ReplyValue {
    // Points into the caller's body and may hold more text after the number, so each reader finds
    // its own end and finishes while that body lives.
    std::string_view digits;
    bool negative = false;
};
std::optional<ReplyValue> replyValue(std::string_view body)
{
    // A reply without "=" gives nothing, but "X=" gives empty digits, which both readers turn into
    // 0. "X= -12" gives the digits "12" with negative set.
    const std::size_t eq = body.find('=');
    if (body.empty() || eq == std::string_view::npos)
        return std::nullopt;
    std::string_view v = body.substr(eq + 1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front())))
        v.remove_prefix(1);
    ReplyValue out;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        out.negative = v.front() == '-';
        v.remove_prefix(1);
    }
    out.digits = v;
    return out;
}

template <class Job> auto alive(const std::weak_ptr<Job*>& life) -> Job*
{
    // The lookup fails in two ways: the owner is destroyed and the lock is empty, or its window
    // was closed and the stored pointer set to null. The result is a plain pointer that held does
    // not keep alive, so callers use it inside UI-thread jobs.
    const auto held = life.lock();
    return held ? *held : nullptr;
}
} // namespace

const std::wstring& thermalDisplayModeName(int row)
{
    static const std::wstring names[5] = { L"Visual", L"Thermal(BW)", L"Thermal", L"Overlay1", L"Overlay2" };
    static const std::wstring none;
    return row >= 0 && row < 5 ? names[row] : none;
}

std::string thermalDisplayModeParam(std::int32_t makerModel)
{
    switch (makerModel) {
    case CSetupDevice::kModelXarDual80x60Primary:
    case CSetupDevice::kModelXarDual160x120Primary:
        return "NET_THERMAL_DISPLAY_MODE_PRIMARY";
    case CSetupDevice::kModelXarDual80x60Secondary:
    case CSetupDevice::kModelXarDual160x120Secondary:
        return "NET_THERMAL_DISPLAY_MODE_SECONDARY";
    default:
        return "CAM_GEOW3_NMode";
    }
}

std::optional<long> readReplyInteger(std::string_view body)
{
    const auto v = replyValue(body);
    if (!v)
        return std::nullopt;
    long value = 0;
    for (char c : v->digits) {
        if (c < '0' || c > '9')
            break;
        // Tested before multiplying, since signed overflow is undefined. With a 32-bit long,
        // 214748364 followed by 7 passes and followed by 8 is refused. Negative values have the
        // same limit, so the negation at the end cannot overflow.
        if (value > (LONG_MAX - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return v->negative ? -value : value;
}

std::optional<double> readReplyNumber(std::string_view body)
{
    const auto v = replyValue(body);
    if (!v)
        return std::nullopt;
    const std::string_view d = v->digits;
    // Only decimal digits and a point make a number here (no "inf", "nan" or hexadecimal).
    std::size_t n = 0;
    while (n < d.size() && (std::isdigit(static_cast<unsigned char>(d[n])) || d[n] == '.'))
        ++n;
    double value = 0.0;
    const auto result = std::from_chars(d.data(), d.data() + n, value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range || !std::isfinite(value))
        return std::nullopt;
    // Empty text or a lone "." is no number to from_chars and counts as 0, as in the integer
    // reader. "1.2.3" is no error: parsing stops at the second point with 1.2.
    if (result.ec != std::errc())
        value = 0.0;
    return v->negative ? -value : value;
}

bool isReplyOk(std::string_view body)
{
    return body.size() == 2 && std::toupper(static_cast<unsigned char>(body[0])) == 'O'
        && std::toupper(static_cast<unsigned char>(body[1])) == 'K';
}

XARCameraAccess XARCameraAccess::of(const CSetupDevice* device)
{
    XARCameraAccess camera;
    if (device) {
        camera.host = wideToUtf8(device->host);
        camera.user = wideToUtf8(device->userId);
        camera.password = wideToUtf8(device->password());
        camera.port = device->webPort;
    }
    // Captures nothing and takes the record as an argument, so a copied record asks with its own
    // host and credentials.
    camera.get = [](const XARCameraAccess& c, const std::string& path) {
        CFHttp http;
        http.setServer(c.host, c.user, c.password, c.port);
        return http.get(path);
    };
    camera.post = [](std::function<void()> job) { CFSharedThread::instance().postJob(std::move(job)); };
    return camera;
}

// --- display mode list ---

XARVideoAnalyzerDualModeList::XARVideoAnalyzerDualModeList()
{
    const float s = RES->scale();
    title = CFLanguage::instance().textByKey("XARDualDisplayModeTitle");
    columnCount = 1;
    headerHeight = int(30 * s);
    cellHeight = cellBitmapHeight = int(25 * s);
    rowHeight = cellHeight + rowGap;
    cornerRadius = int(5 * s);
    itemCount = 5;
}

void XARVideoAnalyzerDualModeList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    UIGr gr(&row.bitmap);
    const float w = float(row.bitmap.width()), h = float(cellHeight);
    gr.fillRect(row.index == currentMode ? cellBackSelectedBrush : cellBackBrush, QRectF(-0.5, -0.5, w + 1, h + 1));
    const float s = RES->scale();
    gr.drawText(thermalDisplayModeName(row.index), QRectF(10 * s, 0, w - 10 * s, h), kAlignStart, kAlignCenter, cellFont,
        cellTextBrush);
}

void XARVideoAnalyzerDualModeList::setCurrentMode(int row)
{
    // A row outside 0 to 4 matches no cell and leaves none highlighted, as does the initial -1.
    currentMode = row;
    recalcLayout();
    // The row bitmaps hold the selection colour, so both the old and the new row have to be drawn
    // again.
    markAllRowsDirty();
    refreshRows();
    update();
}

void XARVideoAnalyzerDualModeList::postRead()
{
    if (!camera.post)
        return;
    // The path is built here and everything is captured by value, so the worker does not touch the
    // list itself.
    camera.post([camera = camera, path = "/httpapi/GetParam?action=readparam&" + paramName + "=0",
                    weak = std::weak_ptr(life)] {
        const auto value = readReplyInteger(camera.get(camera, path));
        // An empty body from a failed request ends here, and so does 0, which is also what a value
        // without digits reads as. The upper bound keeps the cast to int in range; mode 3 becomes
        // row 2.
        if (!value || *value < 1 || *value > INT_MAX)
            return;
        camera.toUi([weak, row = int(*value - 1)] {
            if (auto* list = alive(weak))
                list->setCurrentMode(row);
        });
    });
}

void XARVideoAnalyzerDualModeList::onItemClicked(int index, QPoint)
{
    if (index < 0 || index >= 5 || !camera.post)
        return;
    // The third row, index 2, is sent as 3. Without an OK the old highlight stays, so the list
    // does not show a mode the camera has not confirmed.
    camera.post([camera = camera,
                    path = "/httpapi/SetParam?action=writeparam&" + paramName + "=" + std::to_string(index + 1),
                    weak = std::weak_ptr(life), index] {
        if (!isReplyOk(camera.get(camera, path)))
            return;
        camera.toUi([weak, index] {
            if (auto* list = alive(weak))
                list->setCurrentMode(index);
        });
    });
}

// --- the dialog ---

XARVideoAnalyzerSetupDlg::XARVideoAnalyzerSetupDlg(QWidget* parent, const CSetupDevice* deviceRecord)
    : MTVideoAnalyzerSetupDlg(parent, deviceRecord)
    , camera(XARCameraAccess::of(deviceRecord))
{
    title = CFLanguage::instance().textByKey("XARSettingsTitle");
    pointToolEnabled = true;
}

XARVideoAnalyzerSetupDlg::~XARVideoAnalyzerSetupDlg()
{
    // The XAR steps of closing run while this is still the XAR dialog.
    finish();
    *m_life = nullptr;
}

int XARVideoAnalyzerSetupDlg::OnCreate()
{
    if (MTVideoAnalyzerSetupDlg::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    const platform::WindowHandle window = handle();
    // Holds the window handle by value instead of the dialog, because the worker may call this
    // when the dialog has gone.
    camera.toUi = [window](std::function<void()> job) {
        CFSharedThread::instance().postToUiThread(window, std::move(job));
    };
    itemList = makeWidget<XARVideoAnalyzerDataItemList>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    itemList->setAnalyzer(analyzer);
    if (isDual) {
        dualModeList = makeWidget<XARVideoAnalyzerDualModeList>(this, 0, { 1.0, 0 }, UIConstraint::fixed(160 * s));
        dualModeList->device = device;
        dualModeList->paramName = thermalDisplayModeParam(device ? device->makerModel : 0);
        // The list gets its own copy, toUi included. Both this and paramName must be in place
        // before postRead, which returns without asking when post is empty.
        dualModeList->camera = camera;
        dualModeList->postRead();
        rightColumn->addChild(dualModeList);
        ledSlider = makeWidget<UIWidgetSlider>(this, 0, { 1.0, 0 }, UIConstraint::fixed(20 * s),
            [this, s](const std::shared_ptr<UIWidgetSlider>& slider) {
                slider->minimum = 0;
                slider->maximum = 5;
                slider->step = 1.0f;
                slider->threshold = 2.5f;
                slider->setColors(0xFF808080, 0xFF808080, 0xFFA9A9A9, 0xFF000000);
                slider->setLabel(CFLanguage::instance().textByKey("XARWhiteLed"), int(100 * s), titleFont);
                slider->delegate = this;
            });
        rightColumn->addChild(ledSlider);
        postBrightnessRead();
    }
    itemList->owner = this;
    rightColumn->addChild(itemList);
    if (analyzer) {
        // The rectangle the tiles draw the regions in (XAREtcConfig::thermalRectFor).
        const XARRoiGeometry roi = analyzer->roiGeometry();
        imageCtrl->setShapeArea(roi.x, roi.y, roi.width, roi.height);
    }
    layoutClientArea();
    return 0;
}

void XARVideoAnalyzerSetupDlg::OnDestroy()
{
    // A camera answer after this finds nothing to apply to.
    *m_life = nullptr;
    // The list has a life pointer of its own, and another shared owner could keep the list past
    // its window, so clearing the dialog's pointer alone would not stop its answers.
    if (dualModeList)
        *dualModeList->life = nullptr;
    MTVideoAnalyzerSetupDlg::OnDestroy();
}

void XARVideoAnalyzerSetupDlg::onItemsStored(bool stored)
{
    if (!stored || !analyzer)
        return;
    // Every analyser of the channel, this one too, takes what was just stored.
    const int channel = analyzer->channelIndex();
    analyzer->config().forEachAnalyzer([channel](XARVideoAnalyzer& other) {
        if (other.channelIndex() == channel)
            other.requestReload();
    });
}

void XARVideoAnalyzerSetupDlg::onSliderChanged(UIWidgetSlider* slider, int, float value)
{
    if (slider && slider == ledSlider.get())
        postBrightnessWrite(int(value));
}

void XARVideoAnalyzerSetupDlg::postBrightnessRead()
{
    if (!camera.post)
        return;
    camera.post([camera = camera, weak = std::weak_ptr(m_life)] {
        const auto value = readReplyNumber(camera.get(camera, std::string("/httpapi/GetParam?action=readparam&") + kLedParam + "=0"));
        // The upper bound lies below the largest float, about 3.4e38, so the narrowing stays
        // finite. A failed GET has no value and leaves the slider as it was.
        if (!value || *value <= -1.0 || *value > 3.0e38)
            return;
        camera.toUi([weak, x = float(*value)] {
            auto* dialog = alive(weak);
            if (!dialog || !dialog->ledSlider)
                return;
            // Set directly on the slider, not through onSliderChanged, so a value read from the
            // camera is not sent back as a write.
            dialog->ledSlider->values[0] = x;
            dialog->ledSlider->update();
        });
    });
}

void XARVideoAnalyzerSetupDlg::postBrightnessWrite(int value)
{
    if (!camera.post)
        return;
    camera.post([camera = camera, weak = std::weak_ptr(m_life),
                    path = std::string("/httpapi/SetParam?action=writeparam&") + kLedParam + "=" + std::to_string(value)] {
        if (isReplyOk(camera.get(camera, path)))
            return;
        // The camera's value goes back on the slider.
        camera.toUi([weak] {
            // The read starts on the UI thread because it uses the dialog's members. If it fails
            // too, nothing is retried, so an unreachable camera causes no loop.
            if (auto* dialog = alive(weak))
                dialog->postBrightnessRead();
        });
    });
}
