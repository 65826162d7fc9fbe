// The thermal regions of a channel as the server keeps them ("xar" text of request 80, written
// by this program or another, or hostile): split into records, made into items, measured on a
// raw frame and drawn over a tile as the render thread draws them. A region is added as a user
// adds one; what a save sends must read back to the same items and the added one, field by
// field, and be sent the same again.
#include "FuzzSupport.h"
#include "ThermalFuzz.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{

struct Reading {
    std::wstring title;
    float lower = 0, upper = 0;
    int type = -1; // -1: a record kept as read
    std::wstring record;
};

XAREtcConfig& config()
{
    static XAREtcConfig* made = [] {
        auto* c = new XAREtcConfig;
        const std::string path = fuzz::scratchFolder() + "configEtcXar.ini";
        QFile file(QString::fromStdString(path));
        if (file.open(QIODevice::WriteOnly))
            file.write("ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 80x60 : 0 : 0 : 1 : 1\n");
        file.close();
        c->load(std::wstring(path.begin(), path.end()));
        return c;
    }();
    return *made;
}

std::vector<Reading> readingsOf(XARVideoAnalyzer& a)
{
    std::vector<Reading> out;
    auto lock = a.lockItems();
    for (int i = 0; i < a.itemCount(); ++i) {
        XARVideoAnalyzerItem* item = a.thermalItemAt(i);
        Reading r { item->title, item->lowerLimit, item->upperLimit, item->shape ? item->shape->type : -1,
            item->toRecordText() };
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceMessageBoxes();
    config();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    std::wstring text
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).toStdWString();
    std::vector<std::wstring> stored;
    XARTextStore store;
    store.read = [&text](int) { return text; };
    store.write = [&stored](int, const std::wstring& t) {
        stored.push_back(t);
        return true;
    };
    store.post = [](std::function<void()> job) { job(); };

    XARVideoAnalyzer a(0, 80, 60, XARVideoAnalyzer::kFilterAll, store, config());
    a.setFrameSize(80, 60);
    a.reloadItems(0);
    const std::vector<Reading> first = readingsOf(a);

    fuzz::measureAndDraw(a);

    // The user adds a region; one save, one reading: the same items and the added one.
    {
        auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
        shape->setBounds(0.1f, 0.1f, 0.2f, 0.2f);
        auto lock = a.lockItems();
        XARVideoAnalyzerItem* added = a.applyItemEdit(shape).first;
        added->title = L"Added";
        added->lowerLimit = 5.0f;
        added->upperLimit = 50.0f;
    }
    if (!a.storeItems())
        return 0;
    fuzz::require(!stored.empty(), "a save sends the text");
    const std::wstring sent = stored.back();
    text = sent;
    a.reloadItems(0);
    std::vector<Reading> second = readingsOf(a);
    fuzz::require(second.size() == first.size() + 1, "every region reads back");
    fuzz::require(second.back().title == L"Added" && second.back().lower == 5.0f && second.back().upper == 50.0f,
        "the added region reads back");
    second.pop_back();
    for (std::size_t i = 0; i < first.size(); ++i) {
        fuzz::require(second[i].type == first[i].type, "region kind reads back");
        fuzz::require(second[i].title == first[i].title, "title reads back");
        fuzz::require(fuzz::sameAsWritten(first[i].lower, second[i].lower, 6), "lower limit reads back");
        fuzz::require(fuzz::sameAsWritten(first[i].upper, second[i].upper, 6), "upper limit reads back");
        if (first[i].type < 0)
            fuzz::require(second[i].record == first[i].record, "kept record reads back");
    }
    fuzz::require(a.storeItems() && stored.back() == sent, "the text is sent the same again");
    return 0;
}
