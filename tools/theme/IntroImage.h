#pragma once
// The splash picture "imageIntro.png": painted at twice the splash's size at scale 1, so it
// stays sharp when the splash is drawn larger.
#include <QColor>
#include <QImage>

namespace themegen
{

QImage paintIntroImage(const QColor& accent, const QColor& accentDeep);

} // namespace themegen
