// What the state lets a sync pass over: a stock passes only when both files have exactly the
// remembered stamps, and a stamp is remembered only when its times lie well before the look.
#include <gtest/gtest.h>

#include <functional>

#include "../convert/test_host.h"
#include "codec/text.h"
#include "sync/gate.h"
#include "sync/state.h"
#include "sync_fixture.h"

using namespace testing_support;
using syncplan::FileStamp;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
const FileStamp kOld{true, 2400, 1'700'000'000 * kSecond + 123456789, 1'700'000'000 * kSecond + 123456789, 64769, 4711};

TEST(SyncCache, AStockPassesOnlyWhenBothFilesAreAsRemembered) {
    struct Case {
        const char* what;
        std::function<void(FileStamp& tdx, FileStamp& dzh)> change;
        bool unavailable = false;  // the file cannot be looked at (a link, an error)
        bool passes;
    };
    const Case cases[] = {
        {"both as remembered", [](FileStamp&, FileStamp&) {}, false, true},
        {"Tongdaxin file grew", [](FileStamp& t, FileStamp&) { t.size += 8; }, false, false},
        {"same size rewritten, new time", [](FileStamp& t, FileStamp&) { t.modifiedNs += 1; }, false, false},
        {"same size rewritten in place, time put back",
         [](FileStamp& t, FileStamp&) { t.changedNs += kSecond; }, false, false},
        {"replaced by another file of the same size and time", [](FileStamp& t, FileStamp&) { t.file += 1; }, false,
         false},
        {"on another disk now", [](FileStamp& t, FileStamp&) { t.device += 1; }, false, false},
        {"FAT: rewritten within its two seconds (only the size tells)",
         [](FileStamp& t, FileStamp&) { t.size -= 8; }, false, false},
        {"Dazhihui wrote its own file", [](FileStamp&, FileStamp& d) { d.modifiedNs += 5 * kSecond; d.changedNs += 5 * kSecond; }, false, false},
        {"Dazhihui file removed", [](FileStamp&, FileStamp& d) { d = FileStamp{}; }, false, false},
        {"Tongdaxin file removed", [](FileStamp& t, FileStamp&) { t = FileStamp{}; }, false, false},
        {"a file that cannot be looked at", [](FileStamp&, FileStamp&) {}, true, false},
    };
    for (const Case& c : cases) {
        FileStamp tdx = kOld, dzh = kOld;
        dzh.file += 100;
        const syncplan::StockRecord remembered{tdx, dzh};
        c.change(tdx, dzh);
        std::optional<FileStamp> seenTdx = tdx, seenDzh = dzh;
        if (c.unavailable) seenDzh.reset();
        EXPECT_EQ(syncplan::mayPassOver(remembered, seenTdx, seenDzh), c.passes) << c.what;
    }
    // A stock once missing on the Dazhihui side passes only while it stays missing.
    const syncplan::StockRecord noDzh{kOld, FileStamp{}};
    EXPECT_TRUE(syncplan::mayPassOver(noDzh, kOld, FileStamp{}));
    EXPECT_FALSE(syncplan::mayPassOver(noDzh, kOld, kOld));
}

TEST(SyncCache, AStampVouchesOnlyWhenItsTimesLieWellBeforeTheLook) {
    struct Case {
        const char* what;
        std::int64_t modifiedBefore, changedBefore;  // how long before the look
        bool vouches;
    };
    const Case cases[] = {
        {"written a minute ago", 60 * kSecond, 60 * kSecond, true},
        {"racily clean: written just before the look", kSecond / 100, kSecond / 100, false},
        {"within one step of a one-second file system", kSecond, kSecond, false},
        {"FAT: two whole seconds before", 2 * kSecond, 2 * kSecond, true},
        {"FAT: just under two seconds before", 2 * kSecond - 1, 2 * kSecond - 1, false},
        {"clock set back: the file is from the future", -3600 * kSecond, -3600 * kSecond, false},
        {"old time put back, but changed just now", 60 * kSecond, kSecond / 10, false},
    };
    const std::int64_t look = 1'800'000'000 * kSecond;
    for (const Case& c : cases) {
        FileStamp s = kOld;
        s.modifiedNs = look - c.modifiedBefore;
        s.changedNs = look - c.changedBefore;
        EXPECT_EQ(syncplan::vouches(s, look), c.vouches) << c.what;
    }
    EXPECT_TRUE(syncplan::vouches(FileStamp{}, look)) << "a missing file";
}

TEST(SyncState, IsUsedOnlyWhenWholeAndForTheseFolders) {
    TempDir dir;
    const std::string tdx = dir.at({"tdx"}), dzh = dir.path();
    syncplan::SyncState state(tdx, dzh);
    const std::string key = syncplan::SyncState::pairKey(1, "日线指标", false);
    const FileStamp other{};  // missing
    state.put(key, {{"1_600000", {kOld, other}}, {"0_000001", {kOld, kOld}}});
    state.put(syncplan::SyncState::pairKey(3, "题材", true), {{"", {kOld, kOld}}});
    const std::string text = state.text();

    auto parsed = syncplan::SyncState::parse(text, tdx, dzh);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(), text);
    ASSERT_TRUE(parsed->find(key));
    EXPECT_EQ(parsed->find(key)->at("1_600000").dzh, other);

    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;
        std::string tdx, dzh;
    };
    const Case cases[] = {
        {"cut short by a kill", [](std::string t) { return t.substr(0, t.size() / 2); }, tdx, dzh},
        {"its last line cut", [](std::string t) { return t.substr(0, t.size() - 1); }, tdx, dzh},
        {"a byte changed", [](std::string t) { t[t.size() / 2] ^= 1; return t; }, tdx, dzh},
        {"another version", [](std::string t) { t.replace(t.find("\t1\t"), 3, "\t2\t"); return t; }, tdx, dzh},
        {"another Tongdaxin folder", [](std::string t) { return t; }, tdx + "2", dzh},
        {"another Dazhihui folder", [](std::string t) { return t; }, tdx, dzh + "2"},
        {"empty", [](std::string) { return std::string(); }, tdx, dzh},
    };
    for (const Case& c : cases) EXPECT_FALSE(syncplan::SyncState::parse(c.damage(text), c.tdx, c.dzh)) << c.what;

    // Through the file: saved, loaded; a damaged file gives an empty state and says why.
    ASSERT_TRUE(state.save(io::systemFileSystem()));
    const std::vector<syncplan::Pair> plan{{1, "日线指标"}, {3, "题材"}};
    std::string why;
    EXPECT_EQ(syncplan::SyncState::load(io::systemFileSystem(), tdx, dzh, plan, &why).pairCount(), 2u);
    EXPECT_TRUE(why.empty());
    writeFile(syncplan::SyncState::filePath(dzh), text.substr(1));
    EXPECT_EQ(syncplan::SyncState::load(io::systemFileSystem(), tdx, dzh, plan, &why).pairCount(), 0u);
    EXPECT_FALSE(why.empty());
}

// The traps on real files: after a sync that found everything in step, one stock's file is
// changed in a way that keeps some of its figures; the next sync must convert that stock. A
// sync looks at each file under its name as spelled first and lists a folder only when one is
// missing there, so the cases of letter case and of whole folders are among them.
TEST(SyncCache, RealFilesChangedInTheKnownWaysAreConverted) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        // The change, given both paths of stock 0 of pair 1; true when the Dazhihui file must
        // afterwards differ from what the settled sync left.
        std::function<void(const std::string& tdx, const std::string& dzh)> change;
        bool dzhChanges;
        bool upperDzhChanges = false;  // the Dazhihui file, now in upper case, must differ
        int read = 1;  // stocks the next sync must read
        // Before the first sync, given the same paths.
        std::function<void(const std::string& tdx, const std::string& dzh)> prepare = {};
    };
    // The same file name in upper case (ASCII names only).
    const auto inUpperCase = [](const std::string& path) {
        const std::size_t slash = path.find_last_of("/\\");
        std::string out = path;
        for (std::size_t i = slash + 1; i < out.size(); ++i)
            if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
        return out;
    };
    // A place outside both installations for a file put aside.
    const auto aside = [](const std::string& dzh) {
        return fsPath(dzh).parent_path().parent_path().parent_path().parent_path().parent_path() / "aside.Dat";
    };
    const Case cases[] = {
        {"Tongdaxin file rewritten in place, same size, its time put back",
         [](const std::string& tdx, const std::string&) {
             const auto t = fs::last_write_time(fsPath(tdx));
             std::string bytes = readFile(tdx);
             bytes[0] = static_cast<char>(bytes[0] + 1);  // another date in the first record
             std::FILE* f = std::fopen(tdx.c_str(), "r+b");
             ASSERT_TRUE(f);
             std::fwrite(bytes.data(), 1, bytes.size(), f);
             std::fclose(f);
             fs::last_write_time(fsPath(tdx), t);
         },
         true},
        {"Tongdaxin file replaced by another of the same size and time",
         [](const std::string& tdx, const std::string&) {
             const auto t = fs::last_write_time(fsPath(tdx));
             std::string bytes = readFile(tdx);
             bytes[0] = static_cast<char>(bytes[0] + 1);
             writeFile(tdx + ".new", bytes);
             fs::last_write_time(fsPath(tdx + ".new"), t);
             fs::rename(fsPath(tdx + ".new"), fsPath(tdx));
         },
         true},
        {"Dazhihui wrote its own file, without our records",
         [](const std::string&, const std::string& dzh) { writeFile(dzh, readFile(dzh).substr(0, 8)); }, true},
        {"Dazhihui file removed", [](const std::string&, const std::string& dzh) { fs::remove(fsPath(dzh)); }, true},
        {"Tongdaxin file renamed to another letter case, a day added",
         [&](const std::string& tdx, const std::string&) {
             std::string bytes = readFile(tdx);
             bytes += bytes.substr(bytes.size() - 8);
             bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] + 1);  // the next date
             fs::remove(fsPath(tdx));
             writeFile(inUpperCase(tdx), bytes);
         },
         true},
        {"Dazhihui file renamed to another letter case, its Tongdaxin file grown",
         [&](const std::string& tdx, const std::string& dzh) {
             fs::rename(fsPath(dzh), fsPath(inUpperCase(dzh)));
             std::string bytes = readFile(tdx);
             bytes += bytes.substr(bytes.size() - 8);
             bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] + 1);
             writeFile(tdx, bytes);
         },
         false, true},
        {"Dazhihui file once missing (nothing to add), now there in another letter case",
         [&](const std::string&, const std::string& dzh) {
             fs::rename(aside(dzh), fsPath(inUpperCase(dzh)));
         },
         false, false, 1,
         [&](const std::string& tdx, const std::string& dzh) {
             writeFile(tdx, "");
             fs::rename(fsPath(dzh), aside(dzh));
         }},
        {"Tongdaxin stock file removed", [](const std::string& tdx, const std::string&) { fs::remove(fsPath(tdx)); },
         false, false, 0},
        {"Dazhihui data folder replaced by a copy of itself",
         [](const std::string&, const std::string& dzh) {
             const auto folder = fsPath(dzh).parent_path();
             fs::rename(folder, folder.string() + ".old");
             fs::copy(folder.string() + ".old", folder);
             fs::remove_all(folder.string() + ".old");
         },
         false, false, 6},
    };
    for (const Case& c : cases) {
        sync_fixture::Installation inst;
        syncplan::SyncOptions options = inst.syncOptions();
        options.clock = sync_fixture::laterClock;
        TestHost host;
        const std::string key = sample::stockKey(0);
        const std::string tdxPath = inst.dir.at({"tdx", "T0002", "signals", "signals_user_1", key + ".dat"});
        const std::string dzhPath =
            inst.dir.at({"dzh", "USERDATA", "SelfData", "日线指标", codec::tdxKeyToStockCode(key) + ".Dat"});
        if (c.prepare) c.prepare(tdxPath, dzhPath);
        // The first sync converts; the second finds everything in step and remembers it.
        ASSERT_EQ(syncplan::runSync(host, options).exitStatus(), 0);
        ASSERT_EQ(syncplan::runSync(host, options).exitStatus(), 0);
        const auto settled = inst.dzhFiles();
        const auto quiet = syncplan::runSync(host, options);
        ASSERT_EQ(quiet.pairs[0].passedOver, quiet.pairs[0].stocks) << c.what;
        ASSERT_TRUE(quiet.pairs[2].stringPassedOver) << c.what;

        c.change(tdxPath, dzhPath);
        const auto after = syncplan::runSync(host, options);
        EXPECT_EQ(after.pairs[0].passedOver, after.pairs[0].stocks - static_cast<std::size_t>(c.read)) << c.what;
        const std::string rel = "USERDATA/SelfData/日线指标/" + codec::tdxKeyToStockCode(key) + ".Dat";
        if (c.dzhChanges) {
            EXPECT_NE(inst.dzhFiles()[rel], settled.at(rel)) << c.what;
        }
        // The new day reaches the Dazhihui file under its real name; no second spelling is made.
        if (c.upperDzhChanges) {
            EXPECT_NE(readFile(inUpperCase(dzhPath)), settled.at(rel)) << c.what;
            EXPECT_EQ(inst.dzhFiles().size(), settled.size()) << c.what;
        }
        // What a full read now makes of the same files: nothing more to add.
        options.useState = false;
        const auto check = syncplan::runSync(host, options);
        EXPECT_EQ(check.pairs[0].updated, 0u) << c.what;
    }
}

// A sync takes its first looks at the stocks in stretches made ahead on other threads: each
// answer must reach its own stock, at the ends of the stretches and of the list too.
TEST(SyncCache, ChangedStocksAmongManyAreTheOnesConverted) {
    constexpr int kStocks = 300;
    sync_fixture::Installation inst(kStocks, 3, 2);
    syncplan::SyncOptions options = inst.syncOptions();
    options.pairs = {{1, "日线指标"}};
    options.clock = sync_fixture::laterClock;
    TestHost host;
    ASSERT_EQ(syncplan::runSync(host, options).exitStatus(), 0);
    ASSERT_EQ(syncplan::runSync(host, options).exitStatus(), 0);
    const auto settled = inst.dzhFiles();
    const int changed[] = {0, 1, 127, 128, 129, 255, 256, 298, 299};
    for (const int i : changed) {
        const std::string tdx =
            inst.dir.at({"tdx", "T0002", "signals", "signals_user_1", sample::stockKey(i) + ".dat"});
        std::string bytes = readFile(tdx);
        bytes += bytes.substr(bytes.size() - 8);
        bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] + 1);  // the next date
        writeFile(tdx, bytes);
    }
    const auto after = syncplan::runSync(host, options);
    ASSERT_EQ(after.exitStatus(), 0);
    EXPECT_EQ(after.pairs[0].stocks, static_cast<std::size_t>(kStocks));
    EXPECT_EQ(after.pairs[0].passedOver, kStocks - std::size(changed));
    EXPECT_EQ(after.pairs[0].updated, std::size(changed));
    const auto files = inst.dzhFiles();
    for (const int i : changed) {
        const std::string rel = "USERDATA/SelfData/日线指标/" + codec::tdxKeyToStockCode(sample::stockKey(i)) + ".Dat";
        EXPECT_NE(files.at(rel), settled.at(rel)) << "stock " << i;
    }
}

}  // namespace
