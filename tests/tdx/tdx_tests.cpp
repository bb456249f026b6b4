/*
 * Feeds hand-built bytes and text to the tdx parsers and compares the decoded values with literal
 * expectations. Definitions come as 60-byte records, sequence data as 8-byte records of date and
 * value, and string data as lines split by bars. Most cases stay in memory; the reading and
 * listing cases build a temporary folder, and one of them injects a read fault to separate an
 * unreadable file from a missing one. Each test makes its own input, so they share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "tdx/tdx.h"
#include "test_support.h"

using namespace testing_support;

namespace {
// Builds one definition record: the number in bytes 0 and 1, low byte first, the kind in byte 4,
// the name from byte 8. For 300 (0x012C) the first bytes are 2C 01. The name is capped at 52 bytes
// and replaces as many zeros as it has bytes, so the record stays 60 long and records can be
// joined end to end.
std::string definition(unsigned number, int kind, const std::string& nameBytes) {
    std::string rec(60, '\0');
    rec[0] = static_cast<char>(number & 0xFF);
    rec[1] = static_cast<char>(number >> 8);
    rec[4] = static_cast<char>(kind);
    rec.replace(8, std::min<std::size_t>(nameBytes.size(), 52), nameBytes.substr(0, 52));
    return rec;
}
}  // namespace

TEST(Definitions, RecordsDecodeNumberKindAndName) {
    std::string file = definition(5, 1, "five") +
                       definition(300, 0, bytes({0xB2, 0xE2, 0xCA, 0xD4})) +
                       definition(0xFFFF, 0x0A, "") + definition(9, 0xFF, std::string(52, 'N'));
    // Bytes after the first zero of the name field never show.
    std::string withJunk = definition(7, 1, "ab");
    // The name starts at byte 8, so "ab" fills 8 and 9, byte 10 is its closing zero and this stray
    // letter lies behind it. The 52-byte name above is the opposite edge: it fills the field and
    // has no closing zero at all.
    withJunk[11] = 'Z';
    file += withJunk;
    const auto d = tdx::parseDefinitions(file).inFileOrder;
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].number, 5);
    EXPECT_EQ(d[0].kindText, "1");
    EXPECT_EQ(d[0].name, "five");
    EXPECT_EQ(d[1].number, 300);
    EXPECT_EQ(d[1].kindText, "0");
    EXPECT_TRUE(d[1].isString());
    EXPECT_EQ(d[1].name, "测试");
    EXPECT_EQ(d[2].number, 65535);
    // The kind shows as upper-case hex without a leading zero, so 0x0A gives "A" and 0xFF gives
    // "FF". Of the two kinds tested with isString, 0 is a string and 0x0A is not.
    EXPECT_EQ(d[2].kindText, "A");
    EXPECT_FALSE(d[2].isString());
    EXPECT_EQ(d[2].name, "");
    EXPECT_EQ(d[3].kindText, "FF");
    EXPECT_EQ(d[3].name, std::string(52, 'N'));
    EXPECT_EQ(d[4].name, "ab");
}

TEST(Definitions, ATrailingPieceIsCountedAndIgnored) {
    // 60 + 17 = 77 bytes: one whole record, and the remaining 17 are reported instead of failing
    // the parse.
    auto f = tdx::parseDefinitions(definition(1, 1, "a") + std::string(17, 'x'));
    EXPECT_EQ(f.inFileOrder.size(), 1u);
    EXPECT_EQ(f.trailingBytes, 17u);
    EXPECT_TRUE(tdx::parseDefinitions("").inFileOrder.empty());
}

TEST(Definitions, GarbageNeverFailsAndBadGbkShowsAsReplacement) {
    std::string garbage;
    // 1200 bytes make exactly 20 records. As 131 is odd, each run of 256 steps passes through all
    // byte values, so the fields get every kind of content.
    for (int i = 0; i < 60 * 20; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    auto f = tdx::parseDefinitions(garbage);
    EXPECT_EQ(f.inFileOrder.size(), 20u);
    auto bad = tdx::parseDefinitions(definition(1, 1, bytes({'a', 0xFF, 'b'})));
    EXPECT_FALSE(bad.namesValidGbk);
    // One bad byte costs one replacement character and the "b" after it survives. The literal is
    // split because "b" is a hex digit and would otherwise be read as part of the \xBD escape.
    EXPECT_EQ(bad.inFileOrder[0].name,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Definitions, ReadsFromTheInstallationAndTellsMissingFromUnreadable) {
    TempDir dir;
    io::PathResolver r(io::systemFileSystem());
    EXPECT_EQ(tdx::readDefinitions(r, dir.path()).error().kind, tdx::DefinitionsError::Missing);
    // A folder where the file belongs counts as missing.
    std::filesystem::create_directories(fsPath(dir.at({"T0002", "signals", "datacfg.dat"})));
    EXPECT_EQ(tdx::readDefinitions(r, dir.path()).error().kind, tdx::DefinitionsError::Missing);

    TempDir other;
    writeFile(other.at({"T0002", "signals", "datacfg.dat"}), definition(12, 1, "x"));
    FaultyFileSystem fs;
    // The file is there and well formed; only the first ReadAll fails, which has to come out as
    // Unreadable and not as Missing.
    fs.failNth(FaultyFileSystem::Op::ReadAll, 1);
    io::PathResolver fr(fs);
    EXPECT_EQ(tdx::readDefinitions(fr, other.path()).error().kind,
              tdx::DefinitionsError::Unreadable);
    // The same file through the real file system gives its record, so the error above came from
    // the injected fault and not from the content.
    io::PathResolver ok(io::systemFileSystem());
    EXPECT_EQ(tdx::readDefinitions(ok, other.path())->inFileOrder.at(0).number, 12);
}

TEST(Sequence, RecordsGiveTheItemTextsOfTheList) {
    struct Case {
        std::string bytes;
        std::string item;
    };
    // Each record is a little-endian unsigned 32-bit date and a 32-bit float. AA 13 34 01 is
    // 0x013413AA, or 20190122. Values are rounded to seven significant digits, then shown with
    // three decimals: the second is about 14534.123 and reads 14534.120, the last is 12345678 and
    // reads 12345680.000. Dates are not checked, so 0 and 4294967295 show as they are.
    const Case cases[] = {
        {bytes({0xAA, 0x13, 0x34, 0x01, 0x00, 0x18, 0x63, 0x46}), "1_600000\t20190122\t14534.000"},
        {bytes({0xAA, 0x13, 0x34, 0x01, 0x7E, 0x18, 0x63, 0x46}), "1_600000\t20190122\t14534.120"},
        {bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xBF}), "1_600000\t0\t-1.500"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x4E, 0x61, 0x3C, 0x4B}),
         "1_600000\t4294967295\t12345680.000"},
    };
    for (const Case& c : cases) {
        const tdx::RecordView f(c.bytes);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(tdx::sequenceItemText("1_600000", f[0]), c.item);
    }
}

TEST(Sequence, WholeRecordsOnlyAndFileOrderKept) {
    std::string two =
        bytes({0xA9, 0x13, 0x34, 0x01, 0, 0, 0x80, 0x3F, 0xAA, 0x13, 0x34, 0x01, 0, 0, 0, 0x40});
    // 19 bytes hold two records of 8; the three left over must not count as a third.
    const std::string image = two + "abc";
    const tdx::RecordView f(image);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f.date(0), 20190121u);
    EXPECT_EQ(f.date(1), 20190122u);
    EXPECT_EQ(f.value(0), 1.0f);
    EXPECT_EQ(f.value(1), 2.0f);
    EXPECT_TRUE(tdx::RecordView(std::string_view()).empty());
}

TEST(Sequence, StockListItemsCountWholeRecordsFromTheLength) {
    // Only the name and the length go in, and the count is the length divided by 8, rounded down:
    // 12 bytes give 1.
    EXPECT_EQ(tdx::stockListItem("1_600000.dat", 16), "1_600000 共2条");
    EXPECT_EQ(tdx::stockListItem("0_000001.dat", 80), "0_000001 共10条");
    EXPECT_EQ(tdx::stockListItem("0_000002.DAT", 12), "0_000002 共1条");
    EXPECT_EQ(tdx::stockListItem("0_000003.dat", 0), "0_000003 共0条");
    // Characters, not bytes, are cut.
    EXPECT_EQ(tdx::stockListItem("股票.dat", 8), "股票 共1条");
}

TEST(Sequence, ListingTakesDatFilesInAnyCaseInNameOrder) {
    TempDir dir;
    for (std::string n : {"1_600000.dat", "0_000001.DAT", "0_000002.dat", "notes.txt", "x.dat.bak"})
        writeFile(dir.at({n}), "12345678");
    // A folder can carry the extension too, and must not be listed as a stock file.
    std::filesystem::create_directories(fsPath(dir.at({"folder.dat"})));
    auto files = tdx::listSequenceFiles(io::systemFileSystem(), dir.path());
    ASSERT_TRUE(files);
    std::vector<std::string> names;
    for (auto& f : *files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"0_000001.DAT", "0_000002.dat", "1_600000.dat"}));
    EXPECT_EQ((*files)[0].size, 8u);
    // A missing folder is an error, which a caller can tell from a folder that holds no sequence
    // files.
    EXPECT_FALSE(tdx::listSequenceFiles(io::systemFileSystem(), dir.at({"missing"})));
}

TEST(StringFile, TakesTheLinesOfTheDataNumber) {
    struct Case {
        std::string text;
        std::vector<std::string> items;  // file order
    };
    // Fields are market, code, data number, text and extra. A line gives an item only with the
    // wanted number, a text that is not empty and at least five fields. A text without any LF
    // gives nothing, yet once there is one LF, the piece after the last one counts as a line.
    const Case cases[] = {
        {"0|000001|12|甲|1\r\n1|000001|12|乙|5\r\n", {"SZ000001\t甲\t1", "SH000001\t乙\t5"}},
        {"1|000001|13|乙|5\r\n1|000001|12||5\r\n1|000001|12|乙\r\n", {}},
        {"2|600000|12|丙|0\r\n", {"SH600000\t丙\t0"}},
        {"x|600000|12|丁|0\r\n|600001|12|戊|0\r\n 1|600002|12|己|0\r\n",
         {"SZ600000\t丁\t0", "SZ600001\t戊\t0", "SH600002\t己\t0"}},
        {"1|000001|12|乙|5", {}},       // no line break at all
        {"1|000001|012|乙|5\r\n", {}},  // compared as text
        {"1|000001|12|乙|5|6|7\r\n", {"SH000001\t乙\t5"}},
        {"1|000001|12|a|b\r\n1|000001|12|c|d",
         {"SH000001\ta\tb", "SH000001\tc\td"}},  // last piece too
        // Lines as other writers end them: LF alone, CR CR LF, mixed, no final line break.
        {"1|600000|12|092500|0.000\n0|000001|12|093003|0.000\r\n",
         {"SH600000\t092500\t0.000", "SZ000001\t093003\t0.000"}},
        {"1|600000|12|a|1\r\r\n0|000001|12|b|2\r\r\n", {"SH600000\ta\t1", "SZ000001\tb\t2"}},
        {"1|600000|12|a|1\n0|000001|12|b|2", {"SH600000\ta\t1", "SZ000001\tb\t2"}},
        {"1|600000|12|a|1\n\n1|600001|12|b|2\r\n0|000001|12|c|3\n",
         {"SH600000\ta\t1", "SH600001\tb\t2", "SZ000001\tc\t3"}},
        {"1|600000|12|a\rb|1\r\n", {"SH600000\ta\rb\t1"}},  // a CR inside a line stays
        {"1|600000|12|a|1\r", {}},                          // a CR alone ends no line
        {"1|600000|12|a|1\n1|600001|12|b|2\r",
         {"SH600000\ta\t1", "SH600001\tb\t2\r"}},  // last piece as it stands
    };
    // The loop runs over a member of the temporary result, which keeps that whole result alive
    // until the loop ends. A reference returned by a function call would not do so before C++23.
    const auto items = [](const std::string& text) {
        std::vector<std::string> got;
        for (auto& i : tdx::parseStringFile(text, "12").inFileOrder) got.push_back(i.itemText());
        return got;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(items(c.text), c.items) << c.text;
        // The same lines after a line of another kind, so that their separators fall at every
        // place of the eight-byte words the text is read in.
        if (c.text.find('\n') == std::string::npos) continue;
        // The added LF makes the shift 1 to 8 bytes, which covers each offset within a word. Texts
        // without an LF are left out above because this added one would turn them into a last
        // piece that counts, so their expected empty list would no longer hold.
        for (std::size_t pad = 0; pad < 8; ++pad)
            EXPECT_EQ(items(std::string(pad, '-') + "\n" + c.text), c.items)
                << pad << ' ' << c.text;
    }
}

TEST(StringFile, CountsTheLinesOfTheNumberItPassesOver) {
    // Value-only lines (empty text) and short lines of data number 12; other numbers are not
    // counted.
    auto f = tdx::parseStringFile(
        "1|600000|12||5.2\n1|600001|12|x\n1|600002|12\n1|600003|13||1\n0|000001|12|y|1\n1|6|12|z|"
        "\n",
        "12");
    // The two items are the last two lines. "1|6|12|z|" is one of them: an empty fifth field still
    // counts as a field, and the code's length is not checked.
    EXPECT_EQ(f.inFileOrder.size(), 2u);
    EXPECT_EQ(f.skippedEmptyText, 1u);
    EXPECT_EQ(f.skippedFewFields, 2u);
}

TEST(StringFile, LineEndsAndFieldsPastTheFifth) {
    // CRs before an LF end the line; a last line without LF keeps its CR; a sixth field is
    // not part of the fifth.
    auto f =
        tdx::parseStringFile("1|600000|12|a|b\r\r\n0|000001|12|c|d|e\n1|600002|12|f|g\r", "12");
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(f.inFileOrder.size(), 3u);
    EXPECT_EQ(f.inFileOrder[0].code, "SH600000");
    EXPECT_EQ(f.inFileOrder[0].extra, "b");
    EXPECT_EQ(f.inFileOrder[1].code, "SZ000001");
    EXPECT_EQ(f.inFileOrder[1].extra, "d");
    EXPECT_EQ(f.inFileOrder[2].extra, "g\r");
}

TEST(StringFile, MarketFieldTable) {
    // True means Shenzhen: the field reads as zero or does not begin with a number. Any other
    // leading number means the other market, so "1abc" counts as 1, and "0.5" is not cut down to
    // 0.
    const std::pair<std::string, bool> cases[] = {
        {"0", true},    {"", true},    {"x", true},
        {"1", false},   {"2", false},  {" 0", true},
        {"00", true},   {"0.0", true}, {"1abc", false},
        {"-1", false},  {"+0", true},  {"01", false},
        {"0.5", false}, {"0 ", true},  {"0000000000000000000001", false},
        {"1e5", false}};
    for (auto& [field, sz] : cases) EXPECT_EQ(tdx::marketIsShenzhen(field), sz) << field;
}
