#pragma once
// Small helpers of the shape tests.
#include "shapes/UIShapeDrawer.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace shapetest
{

// A record as a file holds it: the first line, then the continuation lines trimmed.
struct SplitRecord {
    std::wstring line;
    std::vector<std::wstring> lines;
};

inline SplitRecord splitRecord(const std::wstring& record)
{
    SplitRecord out;
    std::wstringstream stream(record);
    std::wstring part;
    bool first = true;
    while (std::getline(stream, part, L'\n')) {
        if (first) {
            out.line = part;
            first = false;
            continue;
        }
        const std::size_t a = part.find_first_not_of(L" \t\r");
        const std::size_t b = part.find_last_not_of(L" \t\r");
        out.lines.push_back(a == std::wstring::npos ? std::wstring() : part.substr(a, b - a + 1));
    }
    return out;
}

// A record file of tests/fixtures/shapes; empty when it cannot be read.
inline std::wstring fixture(const char* name)
{
    const char* source = std::getenv("ZYN_SOURCE_DIR");
    QFile file(QString("%1/tests/fixtures/shapes/%2").arg(source ? source : ".", name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).toStdWString();
}

inline std::shared_ptr<UIShapeDrawer> readRecord(const std::wstring& record)
{
    const SplitRecord split = splitRecord(record);
    return UIShapeDrawer::create(split.line, split.lines);
}

} // namespace shapetest
