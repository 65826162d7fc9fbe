#pragma once
// TEMPORARY: stand-ins for the profile and the job queues while those land on main. Same names
// and signatures as the real ones, so that this file is deleted and the includes switched when
// they arrive. The theme registry and the drawing helper have arrived.
#include "platform/WindowMessages.h"
#include "ui/draw/UIGr.h"
#include "ui/draw/UIGrDrawerSpinner.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

int tmpProfileInt(const std::wstring& section, const std::wstring& key, int def);
void tmpSetProfileInt(const std::wstring& section, const std::wstring& key, int value);

class CFSharedThread {
public:
    static CFSharedThread* instance();
    void postJob(std::function<void()> job);
};
void drainUiJobs(platform::WindowHandle handle);
