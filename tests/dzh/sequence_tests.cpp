/*
 * Checks the way of a Dazhihui sequence from file bytes through a merge to the new file image.
 * parseSequenceFile reads 8-byte records, seconds and then a single, into a list with the last
 * stored record on top. MergeNewTdxRecords puts the records whose date and value text are not yet
 * listed above them and returns their count, and BuildDzhSequenceImage writes the list from top to
 * bottom, so a parse and a rewrite reverse the stored records. Fixed bytes pin the format; seeded
 * random and crowded data are compared with a plain search through the line texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <unordered_set>

#include "codec/text.h"
#include "codec/values.h"
#include "dzh/dzh.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// Both fields are stored low byte first: 0x5C450B80 = 1548028800 is midnight UTC of the 21st, and
// 0x46629000 is the single 14500.
const std::string k21 = bytes({0x80, 0x0B, 0x45, 0x5C, 0x00, 0x90, 0x62, 0x46});   // 2019-01-21 14500
const std::string k22 = bytes({0x00, 0x5D, 0x46, 0x5C, 0x00, 0x18, 0x63, 0x46});   // 2019-01-22 14534

// The texts run from the top of the list down, so comparing them checks the order as well as the
// content.
std::vector<std::string> items(const dzh::DzhSequenceList& l) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < l.size(); ++i) out.push_back(dzh::itemText(l.code, l.at(i)));
    return out;
}

tdx::TdxRecord rec(std::uint32_t date, float v) { return {date, v}; }
}  // namespace

TEST(DzhSequence, ReadShowsTheLastStoredRecordFirst) {
    auto l = dzh::parseSequenceFile("SH600000", k21 + k22);
    EXPECT_EQ(items(l), (std::vector<std::string>{"SH600000\t2019-01-22\t14534.000", "SH600000\t2019-01-21\t14500.000"}));
}

TEST(DzhSequence, RecordTexts) {
    struct Case {
        std::string bytes;
        std::string item;
    };
    // The date shown is that of the stored time plus eight hours: 0x5C45EC80 is 16:00 UTC on the
    // 21st, which is midnight of the 22nd. 0xFFFFFFFF is 06:28:15 UTC on 2106-02-07 and stays on
    // that date. The single 0x4CEB79A3 is 123456792, but its text keeps seven digits and fills up
    // with zeros.
    const Case cases[] = {
        {k22, "SH600000\t2019-01-22\t14534.000"},
        {bytes({0x80, 0xEC, 0x45, 0x5C, 0x00, 0x18, 0x63, 0x46}), "SH600000\t2019-01-22\t14534.000"},   // 16:00 UTC the day before
        {bytes({0x00, 0x5D, 0x46, 0x5C, 0xA3, 0x79, 0xEB, 0x4C}), "SH600000\t2019-01-22\t123456800.000"},
        {bytes({0x00, 0x5D, 0x46, 0x5C, 0xCD, 0xCC, 0xCC, 0x3D}), "SH600000\t2019-01-22\t0.100"},
        {bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), "SH600000\t1970-01-01\t0.000"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x20, 0xC0}), "SH600000\t2106-02-07\t-2.500"},   // past 2038: unsigned
    };
    for (const Case& c : cases) EXPECT_EQ(items(dzh::parseSequenceFile("SH600000", c.bytes)), std::vector<std::string>{c.item});
    EXPECT_EQ(dzh::parseSequenceFile("SH600000", "").size(), 0u);
    // Parsing keeps a record that is stored twice; only a merge looks for equal lines.
    auto twice = dzh::parseSequenceFile("SH600000", k22 + k22);
    EXPECT_EQ(items(twice)[0], items(twice)[1]);
}

TEST(DzhMerge, NoDazhihuiFileTakesEveryRecordInTongdaxinOrder) {
    dzh::DzhSequenceList l{"SH600000", {}, 0, {}};
    // The Tongdaxin file stores 2019-01-21 first.
    EXPECT_EQ(dzh::MergeNewTdxRecords({rec(20190121, 14500), rec(20190122, 14534)}, l), 2u);
    // The result is as if the records were taken from last to first and each put on top: the 22nd
    // goes in first and the 21st ends above it.
    EXPECT_EQ(items(l), (std::vector<std::string>{"SH600000\t2019-01-21\t14500.000", "SH600000\t2019-01-22\t14534.000"}));
    EXPECT_EQ(dzh::BuildDzhRecordText(l), "2019-01-21,14500.000|2019-01-22,14534.000");
    EXPECT_EQ(hex(dzh::BuildDzhSequenceImage(l)), "80 0B 45 5C 00 90 62 46 00 5D 46 5C 00 18 63 46");
}

TEST(DzhMerge, OnlyNewRecordsAreAddedAndTheFileIsWrittenInListOrder) {
    auto l = dzh::parseSequenceFile("SH600000", k21 + k22);
    EXPECT_EQ(dzh::MergeNewTdxRecords({rec(20190121, 14500), rec(20190122, 14534), rec(20190123, 14600)}, l), 1u);
    const std::string image = dzh::BuildDzhSequenceImage(l);
    EXPECT_EQ(image.size(), 24u);
    // 2019-01-23 is 1548201600 = 0x5C47AE80 and 14600 is 0x46642000. The new record leads, and the
    // two stored ones follow in the reverse of their old order.
    EXPECT_EQ(hex(image.substr(0, 8)), "80 AE 47 5C 00 20 64 46");
    EXPECT_EQ(image.substr(8), k22 + k21);
}

TEST(DzhMerge, ASecondValueForADateIsAddedBesideTheOld) {
    auto l = dzh::parseSequenceFile("SH600000", k22);
    // Date and value text are matched together, so 14600.000 is new although the 22nd already has
    // 14534.000.
    EXPECT_EQ(dzh::MergeNewTdxRecords({rec(20190122, 14600)}, l), 1u);
    EXPECT_EQ(items(l), (std::vector<std::string>{"SH600000\t2019-01-22\t14600.000", "SH600000\t2019-01-22\t14534.000"}));
}

TEST(DzhMerge, NothingNewReturnsZero) {
    auto l = dzh::parseSequenceFile("SH600000", k21 + k22);
    EXPECT_EQ(dzh::MergeNewTdxRecords({rec(20190121, 14500), rec(20190122, 14534)}, l), 0u);
    EXPECT_EQ(dzh::MergeNewTdxRecords(std::vector<tdx::TdxRecord>{}, l), 0u);
    EXPECT_EQ(l.size(), 2u);
    // Equal texts from different bits are the same record: 14534.0001 shows as 14534.000.
    EXPECT_EQ(dzh::MergeNewTdxRecords({rec(20190122, 14534.001f)}, l), 0u);
}

TEST(DzhMerge, DatesOutsideTheRulesAreSkipped) {
    struct Case {
        std::uint32_t date;
        bool taken;
    };
    // The first date taken is 1979-01-02, and a date needs eight digits and a real month and day.
    // The last is 2106-02-07, day 49710: one day later, 49711 * 86400 = 4295030400 no longer fits
    // the unsigned 32-bit seconds.
    const Case cases[] = {{19790101, false}, {1979010, false}, {19790102, true}, {20190229, false}, {20200229, true},
                          {20190230, false}, {20191301, false}, {20190100, false}, {100000000, false}, {21060207, true},
                          {21060208, false}};
    for (const Case& c : cases) {
        dzh::DzhSequenceList l{"SH600000", {}, 0, {}};
        EXPECT_EQ(dzh::MergeNewTdxRecords({rec(c.date, 1)}, l), c.taken ? 1u : 0u) << c.date;
    }
}

TEST(DzhMerge, EveryStorableDayIsFoundWalkingForwardBackwardAndAtRandom) {
    // Every date from 1979-01-02 to 2106-02-07 with day numbers that no month has mixed in.
    std::vector<tdx::TdxRecord> dates;
    // Filled in calendar order and therefore already sorted, as the comparisons below need.
    std::vector<std::int32_t> expected;
    for (int y = 1979; y <= 2106; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 0; d <= 32; ++d) {
                const auto date = static_cast<std::uint32_t>(y * 10000 + m * 100 + d);
                // The range runs on past the last storable day, so 21060208 to 21060228 are fed in
                // too and must not be added.
                if (date <= 19790101 || date > 21060228) continue;
                dates.push_back(rec(date, static_cast<float>(d)));
                const codec::CivilDate c{y, m, d};
                if (codec::isValidDate(c) && date <= 21060207) expected.push_back(static_cast<std::int32_t>(codec::daysFromCivil(c)));
            }
    auto daysAdded = [](const std::vector<tdx::TdxRecord>& records) {
        dzh::DzhSequenceList l{"SH600000", {}, 0, {}};
        (void)dzh::MergeNewTdxRecords(records, l);
        std::vector<std::int32_t> days;
        for (const auto& a : l.added) days.push_back(a.day);
        // Sorting takes out the order of the input, while a day added twice would still show as an
        // extra entry.
        std::sort(days.begin(), days.end());
        return days;
    };
    EXPECT_EQ(daysAdded(dates), expected);
    // The same dates in another order must give the same days, whatever the merge carries over
    // from one record to the next.
    std::vector<tdx::TdxRecord> backward(dates.rbegin(), dates.rend());
    EXPECT_EQ(daysAdded(backward), expected);
    std::vector<tdx::TdxRecord> shuffled = dates;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    EXPECT_EQ(daysAdded(shuffled), expected);
}

TEST(DzhMerge, ARecordTwiceInTongdaxinIsAddedOnce) {
    dzh::DzhSequenceList l{"SH600000", {}, 0, {}};
    // The repeated record has to be matched against the one this same merge adds, since the list
    // starts empty.
    EXPECT_EQ(dzh::MergeNewTdxRecords({rec(20190122, 14534), rec(20190122, 14534)}, l), 1u);
}

TEST(DzhMerge, StoredRecordsKeepTheirBytesNewOnesAreEncodedFromTheirTexts) {
    // 16:00 UTC and a value that its text does not give back exactly: both survive the rewrite.
    const std::string intraday = bytes({0x80, 0xEC, 0x45, 0x5C, 0x19, 0x04, 0x9E, 0x3F});   // 1.23450005
    auto l = dzh::parseSequenceFile("SH600000", intraday);
    // The new record's value is stored as the single nearest to its text 1.235.
    EXPECT_EQ(dzh::MergeNewTdxRecords({rec(20190123, 1.23450005f)}, l), 1u);
    // The stored record keeps 0x5C45EC80 and 0x3F9E0419. Through its texts, 2019-01-22 and 1.235,
    // it would come back as midnight UTC, 0x5C465D00, and 0x3F9E147B, as the second check shows.
    EXPECT_EQ(hex(dzh::BuildDzhSequenceImage(l)), "80 AE 47 5C 7B 14 9E 3F 80 EC 45 5C 19 04 9E 3F");
    // What the record text alone would give: every record through its texts.
    EXPECT_EQ(hex(dzh::BuildDzhSequenceImageFromText(dzh::BuildDzhRecordText(l))),
              "80 AE 47 5C 7B 14 9E 3F 00 5D 46 5C 7B 14 9E 3F");
}

TEST(DzhMerge, ATrailingPieceStaysAtTheEnd) {
    // Eleven bytes make one whole record and three left over, which are held apart from the list
    // and written after its last record.
    auto l = dzh::parseSequenceFile("SH600000", k21 + "xyz");
    EXPECT_EQ(l.trailing(), "xyz");
    EXPECT_EQ(dzh::MergeNewTdxRecords({rec(20190122, 14534)}, l), 1u);
    EXPECT_EQ(dzh::BuildDzhSequenceImage(l), k22 + k21 + "xyz");
    // The size a run checks against its read limit before it builds anything.
    EXPECT_EQ(dzh::sequenceImageSize(l), 19u);
}

TEST(DzhMerge, ImagePumpsAfterEachRecordOfTwoOrMore) {
    int pumps = 0;
    // The builder hands its third argument back to the callback, here the address of the counter.
    auto count = [](void* p) { ++*static_cast<int*>(p); };
    auto one = dzh::parseSequenceFile("SH600000", k21);
    (void)dzh::BuildDzhSequenceImage(one, count, &pumps);
    // A single record gives no pump at all; two give one after each, the last included.
    EXPECT_EQ(pumps, 0);
    auto two = dzh::parseSequenceFile("SH600000", k21 + k22);
    (void)dzh::BuildDzhSequenceImage(two, count, &pumps);
    EXPECT_EQ(pumps, 2);
}

// The index must find exactly what comparing every line with every line finds.
TEST(DzhMerge, IndexGivesTheSameResultAsTheFullTextComparison) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        // 41 days and 7 values make only 287 pairs, so with up to 60 records on each side, repeats
        // within a side and matches between the sides are common. A count of 0 covers the empty
        // file and the empty input.
        std::uniform_int_distribution<int> day(0, 40), val(0, 6), n(0, 60);
        // Different singles may share a text: 1.0 and 1.0004 both read 1.000, while 1.0006 reads
        // 1.001. Both zeros are included because their bits differ.
        const float values[] = {1.0f, 1.0004f, 1.0006f, -0.0f, 0.0f, 2.00049996f, 2.001f};
        std::string stored;
        const int existing = n(rng);
        for (int i = 0; i < existing; ++i) {
            unsigned char b[8];
            // Times anywhere in the day at UTC+8, so one date has several stored times.
            codec::writeU32(b, static_cast<std::uint32_t>(1548115200 + day(rng) * 86400 - 28800 + (rng() % 86400)));
            float v = values[val(rng)];
            std::memcpy(b + 4, &v, 4);
            stored.append(reinterpret_cast<char*>(b), 8);
        }
        // Even rounds keep the stored times in random order; odd rounds sort them piece by piece.
        if (round % 2 == 1) {
            // As conversions leave files: a few runs of records in time order or its reverse.
            std::vector<std::string> recs;
            for (std::size_t i = 0; i + 8 <= stored.size(); i += 8) recs.push_back(stored.substr(i, 8));
            auto time = [](const std::string& r) { return codec::readU32(reinterpret_cast<const unsigned char*>(r.data())); };
            std::size_t from = 0;
            for (int run = 0; from < recs.size(); ++run) {
                // Each run takes 1 to 20 records, cut off at the end of the list; the 1 makes sure
                // that the loop moves on. Even runs are sorted by rising time, odd ones by falling
                // time.
                const std::size_t to = std::min(recs.size(), from + 1 + rng() % 20);
                std::sort(recs.begin() + static_cast<std::ptrdiff_t>(from), recs.begin() + static_cast<std::ptrdiff_t>(to),
                          [&](const std::string& a, const std::string& b) { return run % 2 ? time(a) > time(b) : time(a) < time(b); });
                from = to;
            }
            stored.clear();
            for (const auto& r : recs) stored += r;
        }
        std::vector<tdx::TdxRecord> tdxRecords;
        const int incoming = n(rng);
        for (int i = 0; i < incoming; ++i) {
            // Day 17918 is 2019-01-22, the same day as 1548115200 above, so stored and incoming
            // records draw from the same 41 dates.
            auto d = codec::civilFromDays(17918 + day(rng));
            tdxRecords.push_back(rec(static_cast<std::uint32_t>(d.year * 10000 + d.month * 100 + d.day), values[val(rng)]));
        }
        auto fast = dzh::parseSequenceFile("SH600000", stored);
        const std::size_t added = dzh::MergeNewTdxRecords(tdxRecords, fast);

        // The plain way: list of line texts, new lines inserted at the top.
        std::vector<std::string> naive = items(dzh::parseSequenceFile("SH600000", stored));
        std::size_t naiveAdded = 0;
        // Going from last to first and inserting at the top leaves the new lines in Tongdaxin
        // order. As each line goes into the list that is searched, a later repeat is found there
        // and skipped.
        for (std::size_t k = tdxRecords.size(); k-- > 0;) {
            std::string digits = std::to_string(tdxRecords[k].date);
            std::string line = "SH600000\t" + digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) +
                               "\t" + codec::FormatValueText(tdxRecords[k].value);
            if (std::find(naive.begin(), naive.end(), line) != naive.end()) continue;
            naive.insert(naive.begin(), line);
            ++naiveAdded;
        }
        ASSERT_EQ(added, naiveAdded) << "round " << round;
        // The whole list is compared, so a record in the wrong place fails as well as one wrongly
        // added or left out.
        ASSERT_EQ(items(fast), naive) << "round " << round;
    }
}

// New records are encoded from their texts however the image builder gets there.
TEST(DzhMerge, NewRecordsEncodeAsTheirTextsSayForAnyValue) {
    std::mt19937 rng(11);
    std::vector<tdx::TdxRecord> records;
    const float special[] = {0.0f, -0.0f, 0.0005f, -0.0005f, 2.00049996f, 99.9994965f, 123456792.0f, 1e-7f, 3.4e38f,
                             -3.4e38f, 16777217.0f, 0.1f, 1.0005f, 8388608.5f};
    std::vector<float> values(std::begin(special), std::end(special));
    for (int i = 0; i < 20000; ++i) {
        // Random bits reach singles of every size, very small and very large ones included; NaN
        // and infinity are left out, so only finite values are compared.
        std::uint32_t bits = rng();
        float v;
        std::memcpy(&v, &bits, 4);
        if (std::isnan(v) || std::isinf(v)) continue;
        values.push_back(v);
        // Adds a value in whole thousandths, from -1000.000 to 999.999, the grid on which the
        // three decimals of the texts lie.
        values.push_back(static_cast<float>(static_cast<int>(rng() % 2000000) - 1000000) / 1000.0f);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value gets a date of its own, so none is dropped as a repeat and the count below
        // must equal values.size(). At most 14 + 2 * 20000 = 40014 values reach day 48013, still
        // before the last storable day, 49710.
        auto d = codec::civilFromDays(8000 + static_cast<std::int64_t>(i));
        records.push_back(rec(static_cast<std::uint32_t>(d.year * 10000 + d.month * 100 + d.day), values[i]));
    }
    dzh::DzhSequenceList l{"SH600000", {}, 0, {}};
    ASSERT_EQ(dzh::MergeNewTdxRecords(records, l), values.size());
    // The left side builds the image straight from the list, the right side goes through the
    // record text; they must agree byte for byte.
    EXPECT_EQ(dzh::BuildDzhSequenceImage(l), dzh::BuildDzhSequenceImageFromText(dzh::BuildDzhRecordText(l)));
}

// Stored seconds past 2^31 (after 2038-01-19) are computed without overflow, up to the last
// date the unsigned field holds.
TEST(DzhMerge, NewRecordsAfter2038AreStoredAtMidnightUtcOfTheirDate) {
    // 2^31 seconds fall at 03:14:08 UTC on 2038-01-19, so midnight of the 19th, 2147472000, is
    // still below the limit and midnight of the 20th, 2147558400, is above it.
    const std::uint32_t dates[] = {20380118, 20380119, 20380120, 20380121,
                                   20991231, 21060206, 21060207};
    std::vector<tdx::TdxRecord> records;
    for (std::uint32_t d : dates) records.push_back(rec(d, 1.5f));
    dzh::DzhSequenceList l{"SH600000", {}, 0, {}};
    ASSERT_EQ(dzh::MergeNewTdxRecords(records, l), std::size(dates));
    const std::string image = dzh::BuildDzhSequenceImage(l);
    ASSERT_EQ(image.size(), 8 * std::size(dates));
    // Into an empty list the records go in the order given, so record i starts at byte 8 * i, with
    // its time in the first four bytes.
    for (std::size_t i = 0; i < std::size(dates); ++i) {
        const std::string digits = std::to_string(dates[i]);
        const auto want = codec::EncodeSequenceTime(
            digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2));
        ASSERT_TRUE(want) << dates[i];
        EXPECT_EQ(image.substr(8 * i, 4), std::string(want->begin(), want->end())) << dates[i];
    }
    EXPECT_EQ(hex(image.substr(16, 4)), "00 24 01 80");  // 2038-01-20: 24856 * 86400 = 0x80012400
}

namespace {
// Hundreds of distinct values on each date: no real file looks like this, a hostile one may.
std::vector<tdx::TdxRecord> crowdedDays(int days, int perDay) {
    // Day 17000 is 2016-07-18. The values 0.25, 1.25, 2.25 and so on have different texts, so no
    // two records of the result count as the same; they come out by date, then by value.
    std::vector<tdx::TdxRecord> out;
    for (int d = 0; d < days; ++d) {
        const auto c = codec::civilFromDays(17000 + d);
        for (int k = 0; k < perDay; ++k)
            out.push_back(rec(static_cast<std::uint32_t>(c.year * 10000 + c.month * 100 + c.day),
                              static_cast<float>(k) + 0.25f));
    }
    return out;
}
// Merging into an empty list keeps the given order and drops repeats. New records are stored at
// midnight UTC, so all records of one date get the same time.
std::string imageOf(const std::vector<tdx::TdxRecord>& records) {
    dzh::DzhSequenceList l{"SH600000", {}, 0, {}};
    (void)dzh::MergeNewTdxRecords(records, l);
    return dzh::BuildDzhSequenceImage(l);
}
}  // namespace

// Many records on one date, stored in one run of equal times: the same result as comparing
// every line with every line, also where the search through the runs gives way to the index.
TEST(DzhMerge, CrowdedDaysGiveTheSameResultAsTheFullTextComparison) {
    std::mt19937 rng(5);
    std::vector<tdx::TdxRecord> all = crowdedDays(3, 150);
    std::shuffle(all.begin(), all.end(), rng);
    // Of the 450 shuffled records, the first 200 are stored and those from 100 on come in: 350
    // incoming, of which 100 are already stored.
    std::vector<tdx::TdxRecord> storedPart(all.begin(), all.begin() + 200),
        incoming(all.begin() + 100, all.end());
    // Sorting by date alone brings each date's records together as one run of equal times, with
    // their values in no particular order.
    std::sort(storedPart.begin(), storedPart.end(),
              [](auto& a, auto& b) { return a.date < b.date; });
    const std::string stored = imageOf(storedPart);
    auto fast = dzh::parseSequenceFile("SH600000", stored);
    const std::size_t added = dzh::MergeNewTdxRecords(incoming, fast);
    std::vector<std::string> naive = items(dzh::parseSequenceFile("SH600000", stored));
    for (std::size_t k = incoming.size(); k-- > 0;) {
        const std::string digits = std::to_string(incoming[k].date);
        const std::string line = "SH600000\t" + digits.substr(0, 4) + "-" + digits.substr(4, 2) +
                                 "-" + digits.substr(6, 2) + "\t" +
                                 codec::FormatValueText(incoming[k].value);
        if (std::find(naive.begin(), naive.end(), line) == naive.end())
            naive.insert(naive.begin(), line);
    }
    // The 350 incoming records less the 100 stored ones leave 250 new.
    EXPECT_EQ(added, 450u - 200u);
    EXPECT_EQ(items(fast), naive);
}

// 500 records on each of 400 dates: every look-up finds its record through the index at once,
// where walking a date's records for every record took minutes under the sanitizers.
TEST(DzhMerge, CrowdedDaysMergeInLinearTime) {
    const std::vector<tdx::TdxRecord> records = crowdedDays(400, 500);
    const std::string image = imageOf(records);
    // 200000 records of 8 bytes each: had the merge taken any two for the same, the image would be
    // shorter and the checks below would start from the wrong data.
    ASSERT_EQ(image.size(), records.size() * 8);

    // With everything stored, each of the 200000 look-ups must find a match.
    auto same = dzh::parseSequenceFile("SH600000", image);
    EXPECT_EQ(dzh::MergeNewTdxRecords(records, same), 0u);

    // Every second record stored, each date's records in reverse: the other half is new.
    std::vector<tdx::TdxRecord> half;
    // Even positions only: as each date has 500 records, an even number, every date keeps 250
    // stored and gets 250 new.
    for (std::size_t i = 0; i < records.size(); i += 2) half.push_back(records[i]);
    std::reverse(half.begin(), half.end());
    auto l = dzh::parseSequenceFile("SH600000", imageOf(half));
    EXPECT_EQ(dzh::MergeNewTdxRecords(records, l), records.size() / 2);
    // The list now holds 100000 stored and 100000 new records. As many different texts as there
    // are records means that none was lost and none was added twice.
    std::unordered_set<std::string> texts;
    for (std::size_t i = 0; i < l.size(); ++i) texts.insert(dzh::itemText(l.code, l.at(i)));
    EXPECT_EQ(texts.size(), records.size());
}
