#pragma once
// The thermal settings of "configEtcXar.ini", read once per process: the temperature window of
// the day graphs, the window of measured values that may raise a region's alarm, where the
// thermal picture sits inside the picture of a dual camera's stream, and the outline switch.
// It also lists the thermal analysers made, so that a region edit can reload every analyser of
// the channel.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class XARVideoAnalyzer;

// The thermal picture inside a stream picture, fractions of the stream picture.
struct XARRoiGeometry {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const XARRoiGeometry&) const = default;
};

// A decimal number as the thermal texts write it: blanks, sign, digits, point, exponent; reading
// stops where the number ends and no digits give 0. "inf", "nan" and hexadecimal are not numbers
// here, and a value beyond the float range is held at its limit.
float readThermalNumber(std::wstring_view text);

class XAREtcConfig
{
public:
    static constexpr const wchar_t* kFileName = L"configEtcXar.ini";

    // Made and loaded on the first call (from the user's or the program's folder).
    static XAREtcConfig& instance();

    // A missing file assigns nothing: both windows stay 0 .. 0, so graphs and alarms take nothing.
    void load(const std::wstring& path);

    // The rectangle of the stream size; an unknown size is remembered as (0, 0, 0, 0).
    XARRoiGeometry geometryFor(int width, int height);
    XARRoiGeometry geometryFor(const std::wstring& resolution);
    // Where the thermal picture lies in a stream picture of that size, for the tiles and the
    // setup dialog alike: the rectangle the settings name, or the whole picture when they name
    // none (or an empty one) for that size.
    XARRoiGeometry thermalRectFor(int width, int height);
    std::map<std::wstring, XARRoiGeometry> geometries() const;

    // Analysers take themselves off the list when they go, so a walk never meets a freed one.
    void addAnalyzer(XARVideoAnalyzer* analyzer);
    void removeAnalyzer(XARVideoAnalyzer* analyzer);
    void forEachAnalyzer(const std::function<void(XARVideoAnalyzer&)>& callback) const;

    // Read-only after load.
    bool showRoiBoundary = false;
    float cropMinValue = 0.0f;
    float cropMaxValue = 0.0f;
    float tempCheckRangeLower = 0.0f;
    float tempCheckRangeUpper = 0.0f;

private:
    mutable std::recursive_mutex m_lock;
    std::map<std::wstring, XARRoiGeometry> m_geometry;
    std::vector<XARVideoAnalyzer*> m_analyzers;
};
