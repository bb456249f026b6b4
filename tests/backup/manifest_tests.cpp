// The manifest's lines: what goes in comes out, a cut last line is left out, a damaged line
// and a path that leaves its folder are refused.
#include <gtest/gtest.h>

#include "backup/backup.h"
#include "backup/manifest.h"

using namespace backup::manifest;

// A round trip through the line writers and parse. The names hold a tab, a newline and a literal
// "%0A": raw, the first two would split a field or a line, and the third has to come back as those
// three characters, not as a newline.
TEST(Manifest, LinesComeBackAsWrittenWhateverTheNamesHold) {
    const Header h{7, 1766632680, false, 4321, "日线\t指标%0A\n"};
    // The hash has its top bit set, so a reader going through a signed 64-bit number could not
    // hold it.
    const Entry replaced{EntryKind::Replaced, "USERDATA/SelfData/日线\t指标%0A\n/SH600000.Dat",
                         "日线\t指标%0A\n/SH600000.Dat", 20008, 0xFEDCBA9876543210ull};
    // A created file replaced nothing, so its backup path is empty; the line must still count as
    // an entry.
    const Entry created{EntryKind::Created, "USERDATA/SelfData/题材.str", "", 0, 0};
    // The same file as the entry before but for the case of its folders; parse keeps it as an
    // entry of its own and does not merge the two.
    const Entry again{EntryKind::Rewritten, "userdata/selfdata/题材.str", "", 512, 1};
    const std::string text = headerLine(h) + entryLine(replaced) + entryLine(created) +
                             entryLine(again) + endLine({1, 1});
    // Header, three entries and end make five. The names hold three newlines of their own, so
    // without escaping the count would be 8.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << "one line each, fields escaped";

    const Parsed p = parse(text);
    ASSERT_TRUE(p.header);
    EXPECT_EQ(p.header->sequence, 7u);
    EXPECT_EQ(p.header->startedUnix, 1766632680);
    EXPECT_FALSE(p.header->isString);
    EXPECT_EQ(p.header->writer, 4321u);
    EXPECT_EQ(p.header->dataSet, h.dataSet);
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[0].relative, replaced.relative);
    EXPECT_EQ(p.entries[0].backupRelative, replaced.backupRelative);
    EXPECT_EQ(p.entries[0].size, 20008u);
    EXPECT_EQ(p.entries[0].hash, replaced.hash);
    EXPECT_EQ(p.entries[1].kind, EntryKind::Created);
    EXPECT_EQ(p.entries[2].kind, EntryKind::Rewritten);
    ASSERT_TRUE(p.end);
    EXPECT_EQ(p.end->replaced, 1u);
    EXPECT_EQ(p.damagedLines, 0u);
}

TEST(Manifest, ACutLastLineIsLeftOutAndADamagedLineIsCounted) {
    const std::string head = headerLine({1, 0, true, 42, "题材"});
    const std::string a = entryLine({EntryKind::Created, "USERDATA/SelfData/a.str", "", 1, 2});
    const std::string b = entryLine({EntryKind::Created, "USERDATA/SelfData/b.str", "", 3, 4});
    // Every cut of the last line: a kill while it was written.
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
        // The longest cut lacks just the final newline, and even then the line is left out: the
        // newline is what makes a line complete. A cut line is not counted as damage.
        const Parsed p = parse(head + a + b.substr(0, cut));
        ASSERT_EQ(p.entries.size(), 1u) << cut;
        EXPECT_EQ(p.damagedLines, 0u) << cut;
        EXPECT_FALSE(p.end);
    }
    // One changed byte anywhere in a complete line fails its check.
    for (std::size_t at = 0; at + 1 < a.size(); ++at) {
        std::string bad = a;
        // The new byte differs from the old one whatever that was. The loop stops short of the
        // newline, since changing it would join this line to the next.
        bad[at] = bad[at] == 'x' ? 'y' : 'x';
        const Parsed p = parse(head + bad + b);
        // The entry that remains is b: damage costs its own line and reading goes on at the next.
        EXPECT_EQ(p.entries.size(), 1u) << at;
        EXPECT_EQ(p.damagedLines, 1u) << at;
    }
    // A damaged or missing header: no run at all.
    EXPECT_FALSE(parse(head.substr(0, head.size() - 1)).header);
    EXPECT_FALSE(parse("x" + head + a).header);
    // Here the header line is intact but second; it counts only as the first line.
    EXPECT_FALSE(parse(a + head).header);
}

TEST(Manifest, PathsThatLeaveTheirFolderAreRefused) {
    // Folder names match in any case. A backslash or a colon is refused too, since Windows reads
    // them as a separator and a drive, and so is the bare folder, which names no file.
    struct Case {
        const char* relative;
        bool safe;
    } cases[] = {
        {"USERDATA/SelfData/seq/SH600000.Dat", true},
        {"userdata/SELFDATA/题材.str", true},
        {"USERDATA/SelfData/seq/../../../x", false},
        {"USERDATA/SelfData/..", false},
        {"USERDATA/SelfData/./a", false},
        {"/etc/passwd", false},
        {"USERDATA/SelfData//a", false},
        {"USERDATA/SelfData/C:x", false},
        {"USERDATA/SelfData/a\\..\\..\\b", false},
        {"USERDATA/Other/a", false},
        {"USERDATA/SelfData", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSafeRelative(c.relative, true), c.safe) << c.relative;
        // entryLine gives the line a valid check and the backup path is harmless, so a dropped
        // entry can only be due to its relative path.
        const std::string text = headerLine({1, 0, false, 42, "seq"}) +
                                 entryLine({EntryKind::Replaced, c.relative, "seq/a", 1, 1});
        EXPECT_EQ(parse(text).entries.size(), c.safe ? 1u : 0u) << c.relative;
    }
    // With false the path need not begin with USERDATA/SelfData, as for paths inside a backup
    // folder, but it still may not climb out.
    EXPECT_FALSE(isSafeRelative("../a", false));
    EXPECT_TRUE(isSafeRelative("seq/SH600000.Dat", false));
}

// Only the files a run writes: a stock file one level below SelfData in a data set dzh-list
// shows, or a string file; ".Dat" and ".str" spelled as found on a disk copied from Windows.
TEST(Manifest, OnlyPathsOfTheShapeARunWritesAreRunFiles) {
    // Several refused paths stay inside SelfData and fail on shape alone: a folder beginning with
    // a dot, a level too many or too few, nothing before the extension, or a temporary file's
    // ending.
    struct Case {
        const char* relative;
        bool runFile;
    } cases[] = {
        {"USERDATA/SelfData/日线指标/SH600000.Dat", true},
        {"userdata/selfdata/日线指标/sh600000.dat", true},
        {"USERDATA/SelfData/日线指标/SH600000.DAT", true},
        {"USERDATA/SelfData/题材.str", true},
        {"USERDATA/SelfData/题材.STR", true},
        {"USERDATA/SelfData/.profile", false},
        {"USERDATA/SelfData/.bash_logout", false},
        {"USERDATA/SelfData/.ssh/authorized_keys", false},
        {"USERDATA/SelfData/.ssh/SH600000.Dat", false},
        {"USERDATA/SelfData/日线指标/sub/SH600000.Dat", false},
        {"USERDATA/SelfData/日线指标/题材.str", false},
        {"USERDATA/SelfData/SH600000.Dat", false},
        {"USERDATA/SelfData/.str", false},
        {"USERDATA/SelfData/日线指标/SH600000.Dat.tdx2dzh-1-1.tmp", false},
        {"USERDATA/SelfData/日线指标/SH600000.Dat:stream", false},
        {"USERDATA/SelfData/日线指标/../SH600000.Dat", false},
        {"USERDATA/Other/日线指标/SH600000.Dat", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isRunFile(c.relative), c.runFile) << c.relative;
    // The first two folders are dropped whatever their case, and the rest keeps its spelling.
    EXPECT_EQ(backupRelativeOf("USERDATA/SelfData/日线指标/SH600000.Dat"), "日线指标/SH600000.Dat");
    EXPECT_EQ(backupRelativeOf("userdata/selfdata/题材.str"), "题材.str");
}

TEST(ContentHash, TellsImagesApartThatDifferInOneByteOrInLength) {
    std::string image(20000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    const std::uint64_t h = backup::contentHash(image);
    // These offsets lie at both ends of the image and beside multiples of 32: 31 and 32 meet at
    // the first one, and 19967 is the last byte before 19968 = 624 * 32.
    for (std::size_t at : {0u, 1u, 31u, 32u, 19967u, 19999u}) {
        std::string other = image;
        // Flips the lowest bit alone, the smallest change a byte can have.
        other[at] ^= 1;
        EXPECT_NE(backup::contentHash(other), h) << at;
    }
    // Images of zeros differ in nothing but length, so the length itself must reach the hash; n =
    // 0 sets the empty image against a single zero byte.
    for (std::size_t n = 0; n < 70; ++n)
        EXPECT_NE(backup::contentHash(std::string(n, '\0')),
                  backup::contentHash(std::string(n + 1, '\0')))
            << n;
}
