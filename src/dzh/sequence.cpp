#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <climits>
#include <cstdint>
#include <cstring>

#include "codec/text.h"
#include "codec/values.h"
#include "dzh/dzh.h"

namespace dzh {

namespace {
constexpr std::int64_t kZoneSeconds = codec::kChinaZoneHours * 3600;
constexpr std::int64_t kLastStorableDay = 49710;   // 2106-02-07: day * 86400 still fits 32 bits

std::int64_t dayOfStoredTime(std::uint32_t seconds) {
    return (static_cast<std::int64_t>(seconds) + kZoneSeconds) / 86400;
}
}  // namespace

DzhSequenceList parseSequenceFile(std::string_view code, std::string bytes) {
    DzhSequenceList list;
    list.code = std::string(code);
    list.fileBytes = std::move(bytes);
    list.wholeRecords = list.fileBytes.size() / kSequenceRecordSize;
    return list;
}

DzhSequenceItem DzhSequenceList::storedItem(std::size_t j) const {
    const auto* p = reinterpret_cast<const unsigned char*>(fileBytes.data()) + j * kSequenceRecordSize;
    return DzhSequenceItem{static_cast<std::int32_t>(dayOfStoredTime(codec::readU32(p))), codec::DecodeSequenceValue(p + 4),
                           static_cast<std::int32_t>(j)};
}

std::string dateText(const DzhSequenceItem& item) {
    std::string s;
    codec::appendDateText(s, codec::civilFromDays(item.day));
    return s;
}

std::string valueText(const DzhSequenceItem& item) { return codec::FormatValueText(item.value); }

std::string itemText(std::string_view code, const DzhSequenceItem& item) {
    std::string s;
    s.reserve(code.size() + 24);
    s += code;
    s += '\t';
    codec::appendDateText(s, codec::civilFromDays(item.day));
    s += '\t';
    codec::appendValueText(s, item.value);
    return s;
}

namespace {

// Items by day and value, so that a Tongdaxin record is compared only with items that have its
// text: equal texts give the same stored value (the single nearest to the text), so they share
// a key, and a key is as good as a text, which keeps the look-up constant even when a file
// holds hundreds of records per day.
class RecordIndex {
public:
    [[nodiscard]] static std::uint64_t keyOf(std::int64_t day, float value) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(day)) << 32 |
               std::bit_cast<std::uint32_t>(codec::SequenceValueOfText(value));
    }
    explicit RecordIndex(std::size_t capacity) {
        m_keys.reserve(capacity);
        m_next.reserve(capacity);
        std::size_t size = 16;
        int bits = 4;
        while (size < capacity * 2) size <<= 1, ++bits;
        m_shift = 64 - bits;
        m_slots.assign(size, -1);
    }
    // The items of that key, newest first, through next().
    [[nodiscard]] std::int32_t head(std::uint64_t key) const { return m_slots[slotOf(key)]; }
    [[nodiscard]] std::int32_t next(std::int32_t i) const { return m_next[static_cast<std::size_t>(i)]; }
    // Items are added with consecutive indexes from 0.
    void add(std::uint64_t key) {
        std::int32_t& slot = m_slots[slotOf(key)];
        m_keys.push_back(key);
        m_next.push_back(slot);
        slot = static_cast<std::int32_t>(m_keys.size() - 1);
    }

private:
    [[nodiscard]] std::size_t slotOf(std::uint64_t key) const {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t s = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift);
        while (m_slots[s] != -1 && m_keys[static_cast<std::size_t>(m_slots[s])] != key)
            s = (s + 1) & mask;
        return s;
    }
    std::vector<std::uint64_t> m_keys;  // key of each item, by bottom-up index
    std::vector<std::int32_t> m_slots;
    std::vector<std::int32_t> m_next;
    int m_shift = 60;
};

// Equal value texts. Equal bits always give equal texts; only differing bits need the texts.
bool sameValueText(float a, float b, std::string& textA, bool& haveTextA) {
    if (std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b)) return true;
    if (!haveTextA) {
        textA.clear();
        codec::appendValueText(textA, a);
        haveTextA = true;
    }
    thread_local std::string textB;
    textB.clear();
    codec::appendValueText(textB, b);
    return textA == textB;
}

// The day of Tongdaxin date digits, when they are 8 digits after 19790101 forming a real date
// that a stored time can hold. Consecutive records mostly share their month, which is kept.
class TdxDays {
public:
    std::int64_t dayOf(std::uint32_t date) {
        // A date of the month kept differs from the last one only in its day digits.
        const std::uint32_t dayOfMonth = m_dayOfMonth + (date - m_date);   // wraps for earlier dates
        if (dayOfMonth - 1 < m_length && date > 19790101u) {
            m_date = date;
            m_dayOfMonth = dayOfMonth;
            return m_firstDay + dayOfMonth - 1;
        }
        return dayOfOtherMonth(date);
    }
    static constexpr std::int64_t kInvalid = INT64_MIN;

    // What dayOf's first test needs, for a caller's loop to keep in registers.
    struct Month {
        std::uint32_t date = 0, dayOfMonth = 0, length = 0;
        std::int64_t firstDay = 0;
        // The day of a date of this month, or kInvalid when the date needs the calendar.
        std::int64_t dayOf(std::uint32_t d) {
            const std::uint32_t dom = dayOfMonth + (d - date);
            if (dom - 1 >= length || d <= 19790101u) return kInvalid;
            date = d;
            dayOfMonth = dom;
            return firstDay + dom - 1;
        }
    };
    [[nodiscard]] Month month() const { return Month{m_date, m_dayOfMonth, m_length, m_firstDay}; }

private:
    std::int64_t dayOfOtherMonth(std::uint32_t date) {
        if (date <= 19790101u || date > 99999999u) return kInvalid;
        const std::uint32_t month = date / 100, dayOfMonth = date % 100;
        if (month != m_month) {
            const int year = static_cast<int>(month / 100), monthOfYear = static_cast<int>(month % 100);
            if (monthOfYear < 1 || monthOfYear > 12) return kInvalid;
            const std::uint32_t days = daysInMonth(year, monthOfYear);
            // The neighbouring months, where a walk through the records goes, without the calendar.
            std::int64_t firstDay;
            if (m_month != 0 && month == monthAfter(m_month)) firstDay = m_firstDay + m_monthDays;
            else if (m_month != 0 && month == monthBefore(m_month)) firstDay = m_firstDay - days;
            else firstDay = codec::daysFromCivil(codec::CivilDate{year, monthOfYear, 1});
            // Days past the last storable one count as not in the month.
            const std::int64_t end = std::min<std::int64_t>(firstDay + days, kLastStorableDay + 1);
            const std::uint32_t length = end > firstDay ? static_cast<std::uint32_t>(end - firstDay) : 0;
            if (dayOfMonth - 1 >= length) return kInvalid;   // keep the month of the last valid date
            m_month = month;
            m_firstDay = firstDay;
            m_monthDays = days;
            m_length = length;
        }
        if (dayOfMonth - 1 >= m_length) return kInvalid;
        m_date = date;
        m_dayOfMonth = dayOfMonth;
        return m_firstDay + dayOfMonth - 1;
    }

    static std::uint32_t daysInMonth(int year, int month) {
        static constexpr std::uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : kDays[month - 1];
    }
    static std::uint32_t monthAfter(std::uint32_t yyyymm) { return yyyymm % 100 == 12 ? yyyymm + 89 : yyyymm + 1; }
    static std::uint32_t monthBefore(std::uint32_t yyyymm) { return yyyymm % 100 == 1 ? yyyymm - 89 : yyyymm - 1; }

    // The month of the last valid date seen, and that date; no month at first.
    std::uint32_t m_month = 0;   // yyyymm
    std::int64_t m_firstDay = 0;
    std::uint32_t m_monthDays = 0;   // its length in the calendar
    std::uint32_t m_length = 0;
    std::uint32_t m_date = 0;
    std::uint32_t m_dayOfMonth = 0;
};

}  // namespace

namespace {

// What the merge needs once a record is not found next to the previous match: an index of
// all items by day, built on first use. Kept out of the scan loop so that loop stays in registers.
class SlowPlacer {
public:
    SlowPlacer(tdx::RecordView tdx, DzhSequenceList& list) : m_tdx(tdx), m_list(list) {}
    static constexpr std::size_t kAdded = SIZE_MAX;

    // The index of an item with the same day and value text, or kAdded after adding the record.
    [[gnu::noinline]] std::size_t place(std::int64_t day, float value) {
        if (!m_index) {
            if (!m_scanned) scanStored();
            // A record later than every item cannot be among them: new records at the top of
            // a file are added without building the index.
            if (day > m_latest) return addWithoutIndex(day, value);
            // Files written by conversions hold a few runs of records in time order or its
            // reverse: searched by time, they need no index while few records have been added
            // and a day holds few records.
            if (m_runsUsable && m_list.added.size() <= kMaxAddedWithoutIndex) {
                if (const std::size_t j = findInRuns(day, value); j != kGaveUp) {
                    if (j != kAdded) return j;
                    return addWithoutIndex(day, value);
                }
            }
            build();
        }
        const std::uint64_t key = RecordIndex::keyOf(day, value);
        bool haveText = false;
        for (std::int32_t j = m_index->head(key); j != -1; j = m_index->next(j))
            if (sameValueText(value, valueAt(static_cast<std::size_t>(j)), m_text, haveText)) return static_cast<std::size_t>(j);
        m_list.added.push_back(DzhSequenceItem{static_cast<std::int32_t>(day), value, -1});   // on top of the list
        m_index->add(key);
        return kAdded;
    }

private:
    static constexpr std::size_t kMaxRuns = 8;
    static constexpr std::size_t kMaxAddedWithoutIndex = 16;
    // Records of one day looked at in the runs before the index is the cheaper way.
    static constexpr std::size_t kMaxScannedWithoutIndex = 64;
    static constexpr std::size_t kGaveUp = SIZE_MAX - 1;
    struct Run {
        std::size_t begin = 0, end = 0;   // stored records [begin, end)
        bool descending = false;
    };

    std::uint32_t storedTime(std::size_t j) const {
        return codec::readU32(reinterpret_cast<const unsigned char*>(m_list.fileBytes.data()) + j * kSequenceRecordSize);
    }

    std::size_t addWithoutIndex(std::int64_t day, float value) {
        m_list.added.push_back(DzhSequenceItem{static_cast<std::int32_t>(day), value, -1});
        m_latest = std::max(m_latest, day);
        return kAdded;
    }

    // The runs in which the stored times never fall (or never rise), as long as there are few
    // of them, and the latest day of all items.
    void scanStored() {
        m_scanned = true;
        const std::size_t n = m_list.wholeRecords;
        std::uint32_t largest = 0;
        std::size_t begin = 0;
        while (begin < n && m_runs.size() < kMaxRuns) {
            std::size_t end = begin + 1;
            while (end < n && storedTime(end) == storedTime(begin)) ++end;
            const bool descending = end < n && storedTime(end) < storedTime(begin);
            if (descending)
                while (end < n && storedTime(end) <= storedTime(end - 1)) ++end;
            else
                while (end < n && storedTime(end) >= storedTime(end - 1)) ++end;
            // A run's largest time is at one of its ends.
            largest = std::max({largest, storedTime(begin), storedTime(end - 1)});
            m_runs.push_back(Run{begin, end, descending});
            begin = end;
        }
        m_runsUsable = begin == n;
        for (std::size_t j = begin; j < n; ++j) largest = std::max(largest, storedTime(j));
        m_latest = n > 0 ? dayOfStoredTime(largest) : INT64_MIN;
        for (const auto& a : m_list.added) m_latest = std::max<std::int64_t>(m_latest, a.day);
    }

    // An item of that day and value text among the stored runs and the few added items, kAdded
    // when there is none, or kGaveUp when the day holds too many records to look at one by one.
    std::size_t findInRuns(std::int64_t day, float value) {
        const std::int64_t dayStart = day * 86400 - kZoneSeconds;
        bool haveText = false;
        std::size_t scanned = 0;
        for (const Run& run : m_runs) {
            // The first record of the run (in time order) at or after the day's start.
            std::size_t lo = 0, hi = run.end - run.begin;
            const auto at = [&](std::size_t k) { return run.descending ? run.end - 1 - k : run.begin + k; };
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (static_cast<std::int64_t>(storedTime(at(mid))) < dayStart) lo = mid + 1;
                else hi = mid;
            }
            for (std::size_t k = lo; k < run.end - run.begin; ++k) {
                const std::size_t j = at(k);
                if (static_cast<std::int64_t>(storedTime(j)) - dayStart >= 86400) break;
                if (++scanned > kMaxScannedWithoutIndex) return kGaveUp;
                if (sameValueText(value, valueAt(j), m_text, haveText)) return j;
            }
        }
        for (std::size_t a = 0; a < m_list.added.size(); ++a)
            if (m_list.added[a].day == day && sameValueText(value, m_list.added[a].value, m_text, haveText))
                return m_list.wholeRecords + a;
        return kAdded;
    }

    float valueAt(std::size_t j) const {
        if (j < m_list.wholeRecords)
            return codec::DecodeSequenceValue(reinterpret_cast<const unsigned char*>(m_list.fileBytes.data()) +
                                              j * kSequenceRecordSize + 4);
        return m_list.added[j - m_list.wholeRecords].value;
    }
    void build() {
        const std::size_t items = m_list.size();
        m_index.emplace(items + m_tdx.size());
        for (std::size_t j = 0; j < items; ++j) {
            const DzhSequenceItem item = m_list.item(j);
            m_index->add(RecordIndex::keyOf(item.day, item.value));
        }
    }

    tdx::RecordView m_tdx;
    DzhSequenceList& m_list;
    std::optional<RecordIndex> m_index;
    // Until the index exists: the latest day of all items, and the runs of the stored times.
    bool m_scanned = false;
    std::int64_t m_latest = INT64_MIN;
    bool m_runsUsable = false;
    std::vector<Run> m_runs;
    std::string m_text;
};

}  // namespace

std::size_t MergeNewTdxRecords(tdx::RecordView tdxFileOrder, DzhSequenceList& list) {
    if (list.size() == 0) {
        // Nothing to compare with: with strictly increasing dates no record can repeat another,
        // so every valid record is new.
        TdxDays calendar;
        std::int64_t previous = INT64_MIN;
        std::size_t valid = 0;
        bool increasing = true;
        for (std::size_t k = 0; k < tdxFileOrder.size(); ++k) {
            const std::int64_t d = calendar.dayOf(tdxFileOrder.date(k));
            if (d == TdxDays::kInvalid) continue;
            if (d <= previous) {
                increasing = false;
                break;
            }
            previous = d;
            ++valid;
        }
        if (increasing) {
            list.added.reserve(valid);
            for (std::size_t k = tdxFileOrder.size(); k-- > 0;)
                if (const std::int64_t d = calendar.dayOf(tdxFileOrder.date(k)); d != TdxDays::kInvalid)
                    list.added.push_back(DzhSequenceItem{static_cast<std::int32_t>(d), tdxFileOrder.value(k), -1});
            return valid;
        }
    }
    const std::size_t existing = list.wholeRecords;
    const auto* stored = reinterpret_cast<const unsigned char*>(list.fileBytes.data());
    const tdx::RecordView records = tdxFileOrder;
    SlowPlacer slow(tdxFileOrder, list);
    TdxDays calendar;
    TdxDays::Month month = calendar.month();
    std::size_t added = 0;
    std::size_t lastMatch = list.size();   // where the previous record was found
    constexpr std::size_t kDown = SIZE_MAX;   // a step of -1, in index arithmetic
    std::size_t step = kDown;                 // the side of lastMatch where it was found
    // From the top of the Tongdaxin list: its last record first.
    for (std::size_t k = tdxFileOrder.size(); k-- > 0;) {
        // An unchanged stock: each record is the stored one next to the previous match, on the
        // side where the last one was.
        while (lastMatch + step < existing) {
            const std::uint32_t date = records.date(k);
            const std::uint32_t dayOfMonth = month.dayOfMonth + (date - month.date);
            if (dayOfMonth - 1 >= month.length || date <= 19790101u) break;
            const unsigned char* s = stored + (lastMatch + step) * kSequenceRecordSize;
            if (codec::readU32(s + 4) != records.valueBits(k)) break;
            const std::int64_t dayStart = (month.firstDay + dayOfMonth - 1) * 86400 - kZoneSeconds;
            if (static_cast<std::uint64_t>(static_cast<std::int64_t>(codec::readU32(s)) - dayStart) >= 86400u) break;
            month.date = date;
            month.dayOfMonth = dayOfMonth;
            lastMatch += step;
            if (k == 0) return added;
            --k;
        }
        std::int64_t day = month.dayOf(records.date(k));
        if (day == TdxDays::kInvalid) {
            day = calendar.dayOf(records.date(k));
            if (day == TdxDays::kInvalid) continue;
            month = calendar.month();
        }
        const float value = records.value(k);
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        // Files written by a conversion hold runs of records in the Tongdaxin order or its
        // reverse, so a stored record next to the previous match is usually the match: any item
        // of the same day and value bits means the record is present. A stored time falls on
        // the day when it lies in the day's 86400 seconds at UTC+8.
        const std::int64_t dayStart = day * 86400 - kZoneSeconds;
        const auto onDay = [&](std::size_t r) {
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(codec::readU32(stored + r * 8)) - dayStart) < 86400u;
        };
        std::size_t j = lastMatch - 1;
        if (j < existing && codec::readU32(stored + j * 8 + 4) == bits && onDay(j)) {
            lastMatch = j;
            step = kDown;
            continue;
        }
        j = lastMatch + 1;
        if (j < existing && codec::readU32(stored + j * 8 + 4) == bits && onDay(j)) {
            lastMatch = j;
            step = 1;
            continue;
        }
        j = slow.place(day, value);
        if (j == SlowPlacer::kAdded) ++added;
        else lastMatch = j;
    }
    return added;
}

std::string BuildDzhRecordText(const DzhSequenceList& list) {
    std::string text;
    text.reserve(list.size() * 22);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DzhSequenceItem item = list.at(i);
        if (i) text += '|';
        codec::appendDateText(text, codec::civilFromDays(item.day));
        text += ',';
        codec::appendValueText(text, item.value);
    }
    return text;
}

std::uint64_t sequenceImageSize(const DzhSequenceList& list) {
    return std::uint64_t{list.size()} * kSequenceRecordSize + list.trailing().size();
}

std::string BuildDzhSequenceImage(const DzhSequenceList& list, void (*pump)(void*), void* pumpContext) {
    const std::string_view trailing = list.trailing();
    std::string image(static_cast<std::size_t>(sequenceImageSize(list)), '\0');
    auto* out = reinterpret_cast<unsigned char*>(image.data());
    const bool pumping = pump && list.size() >= 2;
    // List order from the top: the added records, last added first, then the stored ones from
    // the last in the file to the first.
    for (std::size_t k = list.added.size(); k-- > 0; out += kSequenceRecordSize) {
        // A new record is stored from its texts: 00:00 UTC of its date, the single nearest to
        // its value text.
        const DzhSequenceItem& item = list.added[k];
        codec::writeU32(out, static_cast<std::uint32_t>(std::int64_t{item.day} * 86400));
        codec::writeU32(out + 4, std::bit_cast<std::uint32_t>(codec::SequenceValueOfText(item.value)));
        if (pumping) pump(pumpContext);
    }
    for (std::size_t j = list.wholeRecords; j-- > 0; out += kSequenceRecordSize) {
        std::memcpy(out, list.fileBytes.data() + j * kSequenceRecordSize, kSequenceRecordSize);
        if (pumping) pump(pumpContext);
    }
    std::memcpy(out, trailing.data(), trailing.size());
    return image;
}

std::string BuildDzhSequenceImageFromText(std::string_view recordText) {
    std::string image;
    if (recordText.empty()) return image;
    for (std::string_view rec : codec::split(recordText, '|')) {
        unsigned char b[8] = {};
        if (auto t = codec::EncodeSequenceTime(rec.substr(0, 10))) std::memcpy(b, t->data(), 4);
        auto v = codec::EncodeSequenceValue(rec.size() > 11 ? rec.substr(11) : std::string_view());
        std::memcpy(b + 4, v.data(), 4);
        image.append(reinterpret_cast<const char*>(b), 8);
    }
    return image;
}

}  // namespace dzh
