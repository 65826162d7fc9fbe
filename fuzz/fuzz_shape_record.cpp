// The annotation shape record (one shape of a shapes file): read, written, read and written
// again; what is written must read back to the same shape (texts, counts, base time, finite fades) and,
// once its numbers are at the written six decimals, to the same record. A small mask is made of each shape,
// so its bounds and vertices reach the integer pixel arithmetic.
#include "../tests/shapes/ShapeTestSupport.h"
#include "FuzzSupport.h"

#include "shapes/UIShapeDrawer.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// Records are split as a file holds them (the tests' reader): the first line as it stands, the
// continuation lines trimmed.
using shapetest::readRecord;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::wstring text
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).toStdWString();
    const auto shape = readRecord(text);
    if (!shape)
        return 0;
    // As a file keeps it: its reader trims the record's last line, so blanks ending the last
    // value are the file's to keep, not the record's.
    const auto stored = [](std::wstring record) {
        while (!record.empty() && (record.back() == L' ' || record.back() == L'\t'))
            record.pop_back();
        return record;
    };
    const std::wstring written = stored(shape->toRecordString());
    const auto again = readRecord(written);
    // The texts come back as they were, and fades are numbers.
    bool same = again && again->type == shape->type && again->properties.ints == shape->properties.ints
        && again->properties.flags == shape->properties.flags
        && (!shape->timed || again->keyframeCount() == shape->keyframeCount())
        && again->timed == shape->timed && again->baseTime == shape->baseTime && std::isfinite(shape->fadeIn)
        && std::isfinite(shape->fadeOut);
    if (same) {
        for (const auto& [name, text] : shape->properties.texts) {
            const auto it = again->properties.texts.find(name);
            same = same && it != again->properties.texts.end()
                && (it->second == text || stored(it->second) == stored(text));
        }
    }
    // Numbers are written with six decimals: from the first writing on, the record is stable.
    const std::wstring rewritten = same ? stored(again->toRecordString()) : std::wstring();
    const auto third = same ? readRecord(rewritten) : nullptr;
    if (!same || !third || stored(third->toRecordString()) != rewritten) {
        std::fprintf(stderr, "shape record does not read back the same:\n%ls\n", written.c_str());
        std::abort();
    }
    shape->createMask(64, 48);
    shape->createMaskMat(64, 48, true);
    return 0;
}
