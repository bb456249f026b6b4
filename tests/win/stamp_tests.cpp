// A sync's looks at files on Windows: stamps taken from one listing of the folder must be the
// very stamps that a look at each file by itself gives (else every stock would be read again
// after the first run that mixes the two), and a listing may stand only for files old enough
// to vouch when it was made.
#include <windows.h>

#include <gtest/gtest.h>

#include "sync/stamp.h"
#include "test_support.h"

namespace {

using syncplan::FileStamp;
using syncplan::FolderListings;
using syncplan::FolderStamper;
using syncplan::stampFile;
using testing_support::TempDir;
using testing_support::writeFile;

// A clock a minute ahead: every file just written is old enough for its listing to stand for it.
std::int64_t aMinuteAhead() { return syncplan::nowNs() + 60'000'000'000; }

void append(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    CloseHandle(h);
}

TEST(FolderListingStamps, AreTheStampsOfEachFileLookedAtByItself) {
    TempDir dir;
    writeFile(dir.at({"1_600000.dat"}), std::string(2000, 'a'));
    writeFile(dir.at({"SH600000.Dat"}), "");
    writeFile(dir.at({"sub", "x.dat"}), "x");
    FolderListings listings(aMinuteAhead);
    FolderStamper stamper(listings);
    struct Case {
        const char* asked;    // the name asked for
        const char* onDisk;   // the name a look of its own is given; nullptr: no plain file
    } cases[] = {
        {"1_600000.dat", "1_600000.dat"},
        {"1_600000.DAT", "1_600000.dat"},   // Windows finds a name in any letter case
        {"sh600000.dat", "SH600000.Dat"},
        {"missing.dat", "missing.dat"},
        {"sub", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::optional<FileStamp> listed = stamper.stamp(dir.at({c.asked}));
        if (!c.onDisk) {
            EXPECT_FALSE(listed.has_value());
            continue;
        }
        const std::optional<FileStamp> own = stampFile(dir.at({c.onDisk}));
        ASSERT_TRUE(listed.has_value());
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(*listed, *own);
    }
    EXPECT_EQ(stamper.stamp(dir.at({"1_600000.dat"}))->size, 2000u);
    EXPECT_FALSE(stamper.stamp(dir.at({"missing.dat"}))->exists);
}

TEST(FolderListingStamps, StandForAFileOnlyWhenOldEnoughAtTheListingAndOnlyForTheirOwnPass) {
    TempDir dir;
    const std::string file = dir.at({"1_600000.dat"});
    writeFile(file, "12345678");
    {
        // Old enough: the listing stands for the file, as it was when listed.
        FolderListings listings(aMinuteAhead);
        FolderStamper stamper(listings);
        const std::optional<FileStamp> before = stamper.stamp(file);
        append(file, "abcdefgh");
        FolderStamper another(listings);   // another thread of the same pass
        EXPECT_EQ(another.stamp(file), before);
        EXPECT_EQ(before->size, 8u);
        // The next pass lists again.
        FolderListings next(aMinuteAhead);
        FolderStamper later(next);
        EXPECT_EQ(later.stamp(file)->size, 16u);
        EXPECT_EQ(later.stamp(file), stampFile(file));
    }
    {
        // Written just now by the real clock: never the listing's word, always a look of its own.
        FolderListings listings;
        FolderStamper stamper(listings);
        ASSERT_TRUE(stamper.stamp(file).has_value());
        append(file, "ijklmnop");
        const std::optional<FileStamp> now = stamper.stamp(file);
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(now->size, 24u);
        EXPECT_EQ(now, stampFile(file));
    }
}

}  // namespace
