#pragma once
// What the thermal targets do with an analyser once its regions are read: measure a raw frame
// of the sensor's size with a hot and a cold spot, then draw the overlay over a tile.
#include "../tests/thermal/ThermalTestSupport.h"

#include "server/MTData.h"
#include "thermal/XARVideoAnalyzer.h"

#include <QImage>
#include <QPainter>

namespace fuzz
{

inline void measureAndDraw(XARVideoAnalyzer& analyzer)
{
    thermaltest::RawFrame frame(analyzer.sensorWidth(), analyzer.sensorHeight());
    frame.set(analyzer.sensorWidth() / 4, analyzer.sensorHeight() / 3, 120.0);
    frame.set(analyzer.sensorWidth() * 3 / 4, analyzer.sensorHeight() * 2 / 3, -30.0);
    MTData packet;
    frame.fill(packet);
    analyzer.analyzeFrame(packet, nullptr, 0, nullptr);
    QImage tile(160, 120, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::black);
    QPainter painter(&tile);
    analyzer.drawOverlay(painter, { 0, 0, 160, 120 }, { 0, 0, 160, 120 }, { 0, 0, 1, 1 }, true, MTOverlayTools {});
}

} // namespace fuzz
