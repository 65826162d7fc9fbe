#include "platform/UserLocale.h"

#include <QLocale>

namespace platform
{

std::wstring userLanguageCode()
{
    // "de_DE" -> "de"; the C locale names itself "C".
    return QLocale().name().section(QLatin1Char('_'), 0, 0).toStdWString();
}

std::wstring userLocaleName()
{
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return {};
    return locale.name().replace(QLatin1Char('_'), QLatin1Char('-')).toStdWString();
}

} // namespace platform
