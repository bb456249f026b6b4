// The POSIX seam below an anchor: no call goes through a link there, by any part of the path;
// the anchor itself may be a link; named pipes and devices are refused without blocking.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "io/beneath.h"
#include "io/file_system.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A folder to anchor at and a victim folder beside it, each with one file whose bytes tell which
// side was read. dir has to stay the first member: anchor and victim are built from it, and
// members are initialised in the order they are declared.
struct Layout {
    TempDir dir;
    std::string anchor = dir.at({"SelfData"}), victim = dir.at({"victim"});
    Layout() {
        writeFile(victim + "/SH600000.Dat", "OUTSIDE!");
        writeFile(anchor + "/set/SH600001.Dat", "INSIDE!!");
    }
};

// True for the IsLink error alone. A call that succeeds, or that fails for another reason such as
// a missing file, does not count as refused.
bool refusedAsLink(const auto& r) { return !r && r.error().code == io::ErrorCode::IsLink; }

class BelowAnAnchor : public ::testing::TestWithParam<bool> {};   // the link: to a folder, to a file

TEST_P(BelowAnAnchor, NoCallGoesThroughALink) {
    const bool folder = GetParam();
    Layout l;
    io::FileSystem& plain = io::systemFileSystem();
    // With a folder, link is SelfData/EVIL and through is a file below it, so the link sits in the
    // middle of the path. With a file, link and through are the same path, the link being its last
    // part. Both lead to the victim's SH600000.Dat.
    const std::string link = folder ? l.anchor + "/EVIL" : l.anchor + "/set/SH600000.Dat";
    fs::create_symlink(folder ? l.victim : l.victim + "/SH600000.Dat", link);
    const std::string through = folder ? link + "/SH600000.Dat" : link;
    ASSERT_TRUE(plain.readAll(through)) << "outside every anchor the system follows it";

    io::ConfinedFileSystem seam(plain, {l.anchor + "/"});  // a trailing separator is no part of it
    EXPECT_TRUE(plain.readAll(through)) << "the rule holds for the confined file system's calls alone";
    EXPECT_TRUE(refusedAsLink(seam.stat(link)));
    EXPECT_TRUE(refusedAsLink(seam.readAll(through)));
    EXPECT_TRUE(refusedAsLink(seam.readAllAtMost(through, 100)));
    EXPECT_TRUE(refusedAsLink(seam.openWrite(folder ? link + "/new.Dat" : link, false)));
    // For a link to a file the call is still made but its error is left open; that the victim's
    // bytes survive it is checked at the end.
    EXPECT_TRUE(refusedAsLink(seam.openWrite(folder ? link + "/new.Dat" : link, true)) ||
                !folder) << "a new file at a link's name is a name that is taken";
    // Had this gone through, second.Dat would be a plain second name, inside the anchor, for a
    // file outside it.
    EXPECT_TRUE(refusedAsLink(seam.link(through, l.anchor + "/set/second.Dat")));
    // These need the link as a folder on the way. On a link to a file, remove and rename would act
    // on the link's own name, which is allowed and tried further down.
    if (folder) {
        EXPECT_TRUE(refusedAsLink(seam.list(link)));
        EXPECT_TRUE(refusedAsLink(seam.listNames(link)));
        EXPECT_TRUE(refusedAsLink(seam.remove(through)));
        EXPECT_TRUE(refusedAsLink(seam.makeDirectory(link + "/made")));
        EXPECT_TRUE(refusedAsLink(seam.rename(l.anchor + "/set/SH600001.Dat", link + "/moved.Dat")));
    }
    // The listing describes the link itself: isDirectory is false even when it points to a folder,
    // so a walk that goes by this flag does not descend into the victim.
    auto entries = seam.list(folder ? l.anchor : l.anchor + "/set");
    ASSERT_TRUE(entries);
    const auto it = std::find_if(entries->begin(), entries->end(), [&](const io::DirEntry& e) {
        return e.name == fs::path(link).filename().string();
    });
    ASSERT_NE(it, entries->end());
    EXPECT_TRUE(it->isLink);
    EXPECT_FALSE(it->isDirectory);
    // What is done to the link's own name is done to the link, never to what it points to.
    if (folder) {
        EXPECT_TRUE(seam.remove(link));
    } else {
        writeFile(l.anchor + "/set/new.tmp", "REPLACED");
        // Renaming over the link puts a regular file in its place, and the victim keeps its old
        // bytes.
        EXPECT_TRUE(seam.rename(l.anchor + "/set/new.tmp", link));
        EXPECT_FALSE(fs::is_symlink(link));
    }
    EXPECT_EQ(readFile(l.victim + "/SH600000.Dat"), "OUTSIDE!");
    EXPECT_FALSE(exists(l.victim + "/new.Dat"));
}

INSTANTIATE_TEST_SUITE_P(Links, BelowAnAnchor, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "ToAFolder" : "ToAFile"); });

TEST(AnAnchor, MayItselfBeALinkAndHoldsWhileItsFileSystemLives) {
    Layout l;
    io::FileSystem& plain = io::systemFileSystem();
    const std::string moved = l.dir.at({"USERDATA"});
    fs::create_symlink(l.anchor, moved);
    {
        io::ConfinedFileSystem seam(plain, {moved});
        {
            // The inner one is gone before the first read below, so those reads also show that its
            // end takes nothing away from the outer one.
            io::ConfinedFileSystem inner(seam, {moved});  // confined twice: the outer one holds alone
        }
        auto bytes = seam.readAll(moved + "/set/SH600001.Dat");
        ASSERT_TRUE(bytes) << io::errorText(bytes.error());
        EXPECT_EQ(*bytes, "INSIDE!!");
        EXPECT_TRUE(seam.list(moved));
        EXPECT_TRUE(seam.stat(moved));
        // The link is made after the file system was set up, so the refusal has to come from a
        // look at the path during the call, not from a scan at the start.
        fs::create_symlink(l.victim, l.anchor + "/set/EVIL");
        EXPECT_TRUE(refusedAsLink(seam.readAll(moved + "/set/EVIL/SH600000.Dat")));
        // One ".." leads from set back to the anchor, the next one out of it to the victim's real
        // file. Only the failure is checked, not its code.
        EXPECT_FALSE(seam.readAll(moved + "/set/../../victim/SH600000.Dat")) << "no way up from below it";
    }
    EXPECT_TRUE(plain.readAll(moved + "/set/EVIL/SH600000.Dat")) << "no anchor left";
}

// The rule goes with the value: through a seam it wraps (the tests' faulty one), on any thread
// that calls it, and a confined file system made from another keeps the outer anchors too.
TEST(AConfinedFileSystem, CarriesTheRuleThroughWrappersThreadsAndNesting) {
    TempDir dir;
    const std::string tdx = dir.at({"signals"}), dzh = dir.at({"SelfData"}), victim = dir.at({"victim"});
    writeFile(victim + "/SH600000.Dat", "OUTSIDE!");
    fs::create_directories(tdx);
    fs::create_directories(dzh);
    fs::create_symlink(victim, tdx + "/EVIL");
    fs::create_symlink(victim, dzh + "/EVIL");
    FaultyFileSystem faulty(io::systemFileSystem());
    io::ConfinedFileSystem outer(faulty, {tdx});
    io::ConfinedFileSystem both(outer, {dzh});
    // anchors() names only the folders given to this one, though the loop below shows that it
    // refuses links under the outer one's folder too.
    EXPECT_EQ(both.anchors(), std::vector<std::string>{dzh});
    for (const std::string& folder : {tdx, dzh}) {
        const std::string through = folder + "/EVIL/SH600000.Dat";
        EXPECT_TRUE(refusedAsLink(both.readAll(through))) << through;
        EXPECT_TRUE(refusedAsLink(both.openWrite(folder + "/EVIL/new.Dat", true))) << through;
        // Starts out as a success with an empty string, so the check passes only if the thread
        // really stored a refusal. The join comes first, so the value is complete when it is read.
        std::expected<std::string, io::Error> onAnother;
        std::thread([&] { onAnother = both.readAll(through); }).join();
        EXPECT_TRUE(refusedAsLink(onAnother)) << "on another thread: " << through;
        EXPECT_TRUE(faulty.readAll(through)) << "not through a confined one: followed";
    }
    EXPECT_TRUE(refusedAsLink(outer.readAll(tdx + "/EVIL/SH600000.Dat")));
    EXPECT_TRUE(outer.readAll(dzh + "/EVIL/SH600000.Dat")) << "the inner anchors are the inner one's";
    EXPECT_GT(faulty.totalCalls(), 0);
    EXPECT_FALSE(exists(victim + "/new.Dat"));
}

TEST(FileSeam, ANamedPipeOrADeviceIsRefusedWithoutBlocking) {
    TempDir dir;
    const std::string pipe = dir.at({"pipe"});
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    io::ConfinedFileSystem seam(io::systemFileSystem(), {dir.path()});
    // Opening a pipe to read can wait for a writer, and /dev/zero never ends, so a plain read of
    // either could hang the test. The device lies outside the anchor: the rule about regular files
    // is not tied to it.
    for (const std::string& path : {pipe, std::string("/dev/zero")}) {
        auto r = seam.readAll(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().code, io::ErrorCode::NotRegular) << path;
    }
    auto w = seam.openWrite(pipe, false);  // no reader: would block without O_NONBLOCK
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().code, io::ErrorCode::NotRegular);
}

}  // namespace
