#include "platform/UserLocale.h"

#include <QLocale>

namespace platform
{

std::wstring userLanguageCode()
{
    // "de_DE" -> "de"; the C locale names itself "C".
    return QLocale().name().section(QLatin1Char('_'), 0, 0).toStdWString();
}

} // namespace platform
