/*
 * Converts between UTC and the wall clock of one time zone, and lays out that zone's changes as a
 * binary block. load() hands a zone file's bytes to parse(), which fills a SimZone with listed
 * transitions, the types they name and the optional rule text at the end. Lookups go through
 * typeAt(), which uses the list before its last transition and the rule from there on. toUtc()
 * inverts that lookup by trying offsets, and block() builds on all of these. The calendar
 * arithmetic at the top knows no zone.
 */
#include "SimZone.h"

#include "SimWire.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sim {

std::int64_t daysFromCivil(int year, int month, int day)
{
    // Days-from-civil over 400-year eras (valid for every proleptic Gregorian date).
    std::int64_t y = std::int64_t(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round the era down:
    // -1 belongs to era -1.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    // Years start in March here, which puts the leap day last. 153 days per five months reproduces
    // the month lengths: 1 March gives 0 and 1 April gives (153 + 2) / 5 = 31.
    std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalTime civilFromSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // A negative remainder is moved into the day before: -1 becomes day -1 and 86399, which is
    // 23:59:59 on 31 December 1969.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing, so the last day of a leap year stays in its year:
    // doe 146096 gives 145999 / 365 = 399, not 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March, so 10 and 11 are January and February, which belong to the next
    // civil year.
    std::int64_t mp = (5 * doy + 2) / 153;
    LocalTime t;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    t.hour = int(rest / 3600);
    t.minute = int(rest % 3600 / 60);
    t.second = int(rest % 60);
    return t;
}

std::int64_t secondsFromCivil(const LocalTime& t)
{
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

int daysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

std::uint64_t localTimeKey(const LocalTime& t)
{
    // Subtracting 2764800, or 32 days, cancels January's month term, so 1 January 1970 at 00:00
    // gives 86400. The padded months leave gaps in the keys but keep them in date order.
    return std::uint64_t((std::int64_t(t.year - 1970) * 384 + t.month * 32 + t.day) * 86400 + t.hour * 3600 +
                         t.minute * 60 + t.second - 2764800);
}

namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::int64_t be64(const std::uint8_t* p)
{
    return std::int64_t(std::uint64_t(be32(p)) << 32 | be32(p + 4));
}

// POSIX TZ string pieces: "<+03>" or "CET" names, "[+-]hh[:mm[:ss]]" times.
bool parseName(const std::string& s, std::size_t& i, std::string& out)
{
    out.clear();
    // The bracketed form lets a name hold digits and signs; the brackets are not part of the
    // result.
    if (i < s.size() && s[i] == '<') {
        std::size_t close = s.find('>', i);
        if (close == std::string::npos)
            return false;
        out = s.substr(i + 1, close - i - 1);
        i = close + 1;
        return !out.empty();
    }
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
        out += s[i++];
    return out.size() >= 3;
}

// Reads one to three numbers and leaves i after them. The sign covers the whole time, so "5" gives
// 18000 and "-1:30" gives -5400. Without a leading digit it fails and leaves seconds untouched.
bool parseClock(const std::string& s, std::size_t& i, int& seconds)
{
    int sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        sign = s[i++] == '-' ? -1 : 1;
    int parts[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
            return k > 0;
        int v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            v = v * 10 + (s[i++] - '0');
        parts[k] = v;
        seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
        if (i >= s.size() || s[i] != ':')
            return true;
        ++i;
    }
    return true;
}

int parseNumber(const std::string& s, std::size_t& i)
{
    int v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        v = v * 10 + (s[i++] - '0');
    return v;
}

} // namespace

// Reads a text such as CET-1CEST,M3.5.0,M10.5.0/3: standard name and offset, optional daylight
// name and offset, then start and end dates. out is assigned only at the end, so a failure leaves
// it as it was.
bool SimZone::parseFooter(const std::string& text, Footer& out)
{
    std::size_t i = 0;
    Footer f;
    int offset = 0;
    if (!parseName(text, i, f.stdName) || !parseClock(text, i, offset))
        return false;
    f.stdOffsetS = -offset; // POSIX counts west as positive
    f.present = true;
    if (i < text.size()) {
        if (!parseName(text, i, f.dstName))
            return false;
        f.hasDst = true;
        // Daylight time is one hour ahead unless its own offset follows the name; CET-1CEST gives
        // 3600 and 7200.
        f.dstOffsetS = f.stdOffsetS + 3600;
        if (i < text.size() && text[i] != ',') {
            if (!parseClock(text, i, offset))
                return false;
            f.dstOffsetS = -offset;
        }
        auto parseRule = [&](Rule& r) {
            if (i >= text.size() || text[i] != ',')
                return false;
            ++i;
            if (i < text.size() && text[i] == 'M') {
                ++i;
                r.form = 'M';
                r.month = parseNumber(text, i);
                if (i >= text.size() || text[i++] != '.')
                    return false;
                r.week = parseNumber(text, i);
                if (i >= text.size() || text[i++] != '.')
                    return false;
                r.weekday = parseNumber(text, i);
                // Week 5 means the last such weekday of the month, which ruleUtc() resolves.
                if (r.month < 1 || r.month > 12 || r.week < 1 || r.week > 5 || r.weekday > 6)
                    return false;
            } else if (i < text.size() && text[i] == 'J') {
                ++i;
                r.form = 'J';
                r.dayNumber = parseNumber(text, i);
            } else {
                r.form = 'n';
                r.dayNumber = parseNumber(text, i);
            }
            // A rule without a time changes at 02:00 local time.
            r.timeS = 7200;
            if (i < text.size() && text[i] == '/') {
                ++i;
                if (!parseClock(text, i, r.timeS))
                    return false;
            }
            return true;
        };
        if (!parseRule(f.start) || !parseRule(f.end))
            return false;
    }
    out = f;
    return true;
}

// Fills a local SimZone and moves it to out at the end, so a failure leaves out unchanged. error
// may be null.
bool SimZone::parse(const std::vector<std::uint8_t>& tzif, SimZone& out, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (tzif.size() < 44 || std::string(tzif.begin(), tzif.begin() + 4) != "TZif")
        return fail("not a TZif file");
    auto counts = [&](std::size_t at, std::uint32_t c[6]) {
        for (int k = 0; k < 6; ++k)
            c[k] = be32(tzif.data() + at + 20 + 4 * k);
    };
    std::uint32_t c[6]; // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    counts(0, c);
    // One data block holds the transition times, a type index for each, 6-byte type records, name
    // characters, leap second records and two indicator arrays. Only times and leap records change
    // width with timeSize.
    auto blockSize = [&](const std::uint32_t cc[6], int timeSize) {
        return std::size_t(cc[3]) * timeSize + cc[3] + cc[4] * 6 + cc[5] + cc[2] * (timeSize + 4) + cc[1] + cc[0];
    };
    std::size_t at = 44;
    int timeSize = 4;
    std::size_t size = blockSize(c, 4);
    // From version 2 on, the data is repeated with 64-bit times after the 32-bit block, so the
    // first block is only measured and skipped.
    if (tzif[4] >= '2') {
        std::size_t second = 44 + size;
        if (tzif.size() < second + 44)
            return fail("TZif file cut short");
        counts(second, c);
        at = second + 44;
        timeSize = 8;
        size = blockSize(c, 8);
    }
    if (tzif.size() < at + size || c[4] == 0)
        return fail("TZif file cut short");
    SimZone z;
    const std::uint8_t* p = tzif.data() + at;
    // The 32-bit form passes through int32_t so that moments before 1970 keep their sign.
    for (std::uint32_t k = 0; k < c[3]; ++k)
        z.m_times.push_back(timeSize == 8 ? be64(p + 8 * k) : std::int32_t(be32(p + 4 * k)));
    p += std::size_t(c[3]) * timeSize;
    z.m_timeTypes.assign(p, p + c[3]);
    p += c[3];
    const std::uint8_t* chars = p + c[4] * 6;
    for (std::uint32_t k = 0; k < c[4]; ++k) {
        Type t;
        t.utcOffsetS = std::int32_t(be32(p + 6 * k));
        t.dst = p[6 * k + 4] != 0;
        std::uint8_t idx = p[6 * k + 5];
        if (idx < c[5])
            t.abbrev = std::string(reinterpret_cast<const char*>(chars + idx));
        z.m_types.push_back(t);
    }
    // Checked once here, because the lookups index m_types with these values without a test of
    // their own.
    for (std::uint8_t t : z.m_timeTypes)
        if (t >= z.m_types.size())
            return fail("TZif transition names no type");
    // The rule text stands between two newlines after the 64-bit block. It may be empty, which
    // leaves the zone with its listed transitions alone.
    if (timeSize == 8) {
        std::size_t footerAt = at + size;
        if (footerAt < tzif.size() && tzif[footerAt] == '\n') {
            auto end = std::find(tzif.begin() + footerAt + 1, tzif.end(), '\n');
            std::string text(tzif.begin() + footerAt + 1, end);
            if (!text.empty() && !parseFooter(text, z.m_footer))
                return fail("TZif rule string not understood");
        }
    }
    // Names: the rule's when there is one, else the last listed standard and daylight types.
    if (z.m_footer.present) {
        z.m_stdName = z.m_footer.stdName;
        z.m_dstName = z.m_footer.hasDst ? z.m_footer.dstName : z.m_footer.stdName;
    } else {
        for (const Type& t : z.m_types)
            (t.dst ? z.m_dstName : z.m_stdName) = t.abbrev;
        if (z.m_dstName.empty())
            z.m_dstName = z.m_stdName;
    }
    out = std::move(z);
    return true;
}

bool SimZone::load(const std::string& name, SimZone& out, std::string* error)
{
    // The name becomes part of a path, so one that climbs out of the zone directory or starts at
    // the root is refused.
    if (name.empty() || name.find("..") != std::string::npos || name[0] == '/') {
        if (error)
            *error = "bad zone name: " + name;
        return false;
    }
    const char* dir = std::getenv("TZDIR");
    std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "no zone file " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > (1u << 20)) {
        if (error)
            *error = "zone file too large: " + path;
        return false;
    }
    if (!parse(bytes, out, error))
        return false;
    // Set after parse(), which replaces the whole object and would wipe the name.
    out.m_name = name;
    return true;
}

// offsetS is the offset in force just before the change, since a rule's time is read on the clock
// that is about to be changed.
std::int64_t SimZone::ruleUtc(const Rule& r, int year, int offsetS) const
{
    std::int64_t day; // days since 1970 of the rule's local date
    if (r.form == 'M') {
        std::int64_t first = daysFromCivil(year, r.month, 1);
        int dowFirst = int(((first % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
        // Finds the first matching weekday, then goes week - 1 weeks on. For M10.5.0 in 2024, 1
        // October is a Tuesday (2), so the first Sunday is 1 + 5 = 6 and week 5 gives 34, which
        // the loop brings back to 27.
        int dom = 1 + (r.weekday - dowFirst + 7) % 7 + 7 * (r.week - 1);
        while (dom > daysInMonth(year, r.month))
            dom -= 7;
        day = first + dom - 1;
    } else if (r.form == 'J') {
        // 1..365, 29 February never counted
        int n = std::clamp(r.dayNumber, 1, 365);
        day = daysFromCivil(year, 1, 1) + n - 1;
        // Day 60 is 1 March in this count, so in a leap year it and the later days move on by one.
        if (daysInMonth(year, 2) == 29 && n >= 60)
            ++day;
    } else {
        day = daysFromCivil(year, 1, 1) + std::clamp(r.dayNumber, 0, 365);
    }
    return day * 86400 + r.timeS - offsetS;
}

bool SimZone::footerDst(std::int64_t utc) const
{
    if (!m_footer.hasDst)
        return false;
    // The year is taken on the standard local clock, because the rule dates belong to a local year
    // and not to a UTC year.
    int year = civilFromSeconds(utc + m_footer.stdOffsetS).year;
    // The start is read on the standard clock and the end on the daylight clock. With M3.5.0 and
    // M10.5.0/3 in a zone at +1 h, both fall at 01:00 UTC.
    std::int64_t start = ruleUtc(m_footer.start, year, m_footer.stdOffsetS);
    std::int64_t end = ruleUtc(m_footer.end, year, m_footer.dstOffsetS);
    if (start < end)
        return utc >= start && utc < end;
    return utc >= start || utc < end; // southern hemisphere: daylight across the new year
}

SimZone::Type SimZone::typeAt(std::int64_t utc) const
{
    if (m_times.empty() || utc >= m_times.back()) {
        if (m_footer.present) {
            bool dst = footerDst(utc);
            return {dst ? m_footer.dstOffsetS : m_footer.stdOffsetS, dst,
                    dst ? m_footer.dstName : m_footer.stdName};
        }
        // With neither transitions nor a rule the first type holds throughout, and a zone that was
        // not filled reads as offset 0.
        if (m_times.empty())
            return m_types.empty() ? Type{} : m_types.front();
    }
    if (utc < m_times.front())
        return m_types.front();
    // upper_bound finds the first transition after utc, so the one before it is in force; the
    // exact moment of a change already has the new type.
    auto it = std::upper_bound(m_times.begin(), m_times.end(), utc);
    return m_types[m_timeTypes[std::size_t(it - m_times.begin()) - 1]];
}

int SimZone::utcOffsetAt(std::int64_t utc) const
{
    return typeAt(utc).utcOffsetS;
}

bool SimZone::isDstAt(std::int64_t utc) const
{
    return typeAt(utc).dst;
}

int SimZone::standardOffsetAt(std::int64_t utc) const
{
    Type t = typeAt(utc);
    if (!t.dst)
        return t.utcOffsetS;
    if (m_footer.present && (m_times.empty() || utc >= m_times.back()))
        return m_footer.stdOffsetS;
    // The standard offset in force is that of the last standard period before this one.
    auto it = std::upper_bound(m_times.begin(), m_times.end(), utc);
    for (std::size_t k = std::size_t(it - m_times.begin()); k-- > 0;) {
        const Type& prev = m_types[m_timeTypes[k]];
        if (!prev.dst)
            return prev.utcOffsetS;
    }
    // No earlier standard period is listed, so daylight time is taken to be one hour ahead.
    return t.utcOffsetS - 3600;
}

LocalTime SimZone::toLocal(std::int64_t utc) const
{
    // Years 1 to 9999: no offset or day count can overflow there.
    utc = std::clamp<std::int64_t>(utc, -62'135'596'800, 253'402'300'799);
    return civilFromSeconds(utc + utcOffsetAt(utc));
}

std::int64_t SimZone::toUtc(const LocalTime& local) const
{
    // Reading the local time as UTC is off by some hours at most, so two days either way gives the
    // offsets on both sides of a nearby change.
    const std::int64_t asUtc = secondsFromCivil(local);
    const int before = utcOffsetAt(asUtc - 2 * 86400);
    const int after = utcOffsetAt(asUtc + 2 * 86400);
    std::int64_t best = 0;
    bool found = false;
    for (int offset : {before, after, utcOffsetAt(asUtc)}) {
        std::int64_t candidate = asUtc - offset;
        // A candidate counts only if the zone has that offset at that moment. In Berlin, 02:30 on
        // 27 October 2024 fits as 00:30 and as 01:30 UTC, and the earlier wins; 02:30 on 31 March
        // 2024 fits neither.
        if (utcOffsetAt(candidate) == offset && (!found || candidate < best)) {
            best = candidate;
            found = true;
        }
    }
    // That skipped 02:30 becomes 01:30 UTC, which shows as 03:30 local time.
    return found ? best : asUtc - before;
}

std::int64_t SimZone::dayStart(int year, int month, int day) const
{
    return toUtc(LocalTime{year, month, day, 0, 0, 0});
}

std::vector<SimZone::Transition> SimZone::footerTransitions(int year) const
{
    if (!m_footer.hasDst)
        return {};
    std::vector<Transition> out{
        {ruleUtc(m_footer.start, year, m_footer.stdOffsetS), m_footer.dstOffsetS, true},
        {ruleUtc(m_footer.end, year, m_footer.dstOffsetS), m_footer.stdOffsetS, false}};
    // Where daylight time spans the new year, its end comes before its start within one year.
    std::sort(out.begin(), out.end(), [](const Transition& a, const Transition& b) { return a.at < b.at; });
    return out;
}

std::vector<SimZone::Transition> SimZone::transitions(std::int64_t from, std::int64_t to) const
{
    std::vector<Transition> all;
    for (std::size_t k = 0; k < m_times.size(); ++k) {
        const Type& t = m_types[m_timeTypes[k]];
        all.push_back({m_times[k], t.utcOffsetS, t.dst});
    }
    if (m_footer.present) {
        std::int64_t ruleFrom = m_times.empty() ? from : std::max(from, m_times.back() + 1);
        // A year is added on each side because local and UTC years differ around 1 January; the
        // range test below drops the surplus.
        int firstYear = civilFromSeconds(ruleFrom).year - 1;
        int lastYear = civilFromSeconds(to).year + 1;
        for (int y = firstYear; y <= lastYear; ++y)
            for (const Transition& t : footerTransitions(y))
                if (m_times.empty() || t.at > m_times.back())
                    all.push_back(t);
    }
    std::vector<Transition> out;
    Type previous = typeAt(from - 1);
    int prevOffset = previous.utcOffsetS;
    bool prevDst = previous.dst;
    for (const Transition& t : all) {
        if (t.at < from || t.at >= to)
            continue;
        // A transition may change only the name or repeat the state before it, and neither counts
        // as a change.
        if (t.utcOffsetS == prevOffset && t.dst == prevDst)
            continue;
        out.push_back(t);
        prevOffset = t.utcOffsetS;
        prevDst = t.dst;
    }
    return out;
}

std::vector<std::uint8_t> SimZone::block(int fromYear, int toYear) const
{
    auto u16 = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    wire::Writer w;
    // At most 31 units, so the 64-byte field keeps a closing zero unit.
    w.utf16Field(u16(m_stdName).substr(0, 31), 64);
    w.utf16Field(u16(m_dstName).substr(0, 31), 64);
    // Biases in minutes with the platform's sign: UTC = local time + bias (+ daylight bias).
    auto bias = [&](std::int64_t t) { return std::int32_t(-standardOffsetAt(t) / 60); };
    // The part of the offset beyond standard time: Berlin has -60 and -60 in summer, -60 and 0 in
    // winter.
    auto daylightBias = [&](std::int64_t t) {
        return std::int32_t(-(utcOffsetAt(t) - standardOffsetAt(t)) / 60);
    };
    auto entry = [&](std::uint64_t start, std::uint64_t key, std::int32_t b, std::int32_t d) {
        w.u64(start).u64(key).i32(b).i32(d);
    };
    const std::int64_t first = toUtc(LocalTime{fromYear, 1, 1, 12, 0, 0});
    const std::int64_t last = toUtc(LocalTime{toYear, 1, 1, 12, 0, 0});
    // Gives times before the range the biases of its start.
    entry(0, 0, bias(first), daylightBias(first));
    entry(std::uint64_t(first), localTimeKey(toLocal(first)), bias(first), daylightBias(first));
    std::int64_t lastChange = first;
    // first has its own entry already, so the search begins one second later.
    for (const Transition& t : transitions(first + 1, last)) {
        // Keyed with local noon of the day of the change, as the client's own table is.
        LocalTime noon = toLocal(t.at);
        noon.hour = 12;
        noon.minute = noon.second = 0;
        entry(std::uint64_t(t.at), localTimeKey(noon), bias(t.at), daylightBias(t.at));
        lastChange = t.at;
    }
    // Repeats the state after the last change, or the state at first if nothing changed.
    entry(~std::uint64_t(0), ~std::uint64_t(0), bias(lastChange), daylightBias(lastChange));
    return w.take();
}

} // namespace sim
