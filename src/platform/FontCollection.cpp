#include "platform/FontCollection.h"

#include <QFontDatabase>
#include <QStringList>

namespace platform {

std::vector<std::wstring> systemFontFamilies()
{
    std::vector<std::wstring> families;
    const QStringList names = QFontDatabase::families();
    families.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names)
        families.push_back(name.toStdWString());
    return families;
}

} // namespace platform
