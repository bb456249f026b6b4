// Every handler the window calls reaches the installations through their no-link rule. Two
// checks per handler, on an installation whose links point outside it: no file call at or below
// one of its fixed folders is made without the rule in force (so a handler that reads through
// the plain file system fails here even where no link lies on its way), and nothing outside is
// shown or changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "codec/gbk.h"
#include "convert/engine.h"
#include "convert/job.h"
#include "fixtures.h"
#include "io/beneath.h"
#include "io/paths.h"
#include "test_host.h"
#include "test_support.h"

using namespace testing_support;
using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Passes every call on to the real seam and notes each path at or below an anchor that a call
// reached with no anchor in force.
class Watching final : public io::FileSystem {
public:
    explicit Watching(std::vector<std::string> anchors) : m_anchors(std::move(anchors)) {}
    [[nodiscard]] std::vector<std::string> escapes() const {
        std::lock_guard lock(m_mutex);
        return m_escapes;
    }
    [[nodiscard]] int calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::expected<std::vector<io::DirEntry>, io::Error> list(const std::string& dir) override {
        return look(dir), m_real.list(dir);
    }
    std::expected<std::vector<std::string>, io::Error> listNames(const std::string& dir) override {
        return look(dir), m_real.listNames(dir);
    }
    std::expected<io::FileStatus, io::Error> stat(const std::string& path) override {
        return look(path), m_real.stat(path);
    }
    std::expected<std::string, io::Error> readAll(const std::string& path) override {
        return look(path), m_real.readAll(path);
    }
    std::expected<std::string, io::Error> readAllAtMost(const std::string& path, std::uint64_t maxBytes) override {
        return look(path), m_real.readAllAtMost(path, maxBytes);
    }
    std::expected<std::unique_ptr<io::WriteFile>, io::Error> openWrite(const std::string& path, bool exclusive) override {
        return look(path), m_real.openWrite(path, exclusive);
    }
    std::expected<void, io::Error> rename(const std::string& from, const std::string& to) override {
        return look(from), look(to), m_real.rename(from, to);
    }
    std::expected<void, io::Error> remove(const std::string& path) override { return look(path), m_real.remove(path); }
    std::expected<void, io::Error> keepPermissions(const std::string& existing, const std::string& replacement) override {
        return look(existing), look(replacement), m_real.keepPermissions(existing, replacement);
    }
    std::expected<void, io::Error> link(const std::string& existing, const std::string& newName) override {
        return look(existing), look(newName), m_real.link(existing, newName);
    }
    std::expected<void, io::Error> makeDirectory(const std::string& path) override {
        return look(path), m_real.makeDirectory(path);
    }
    std::expected<void, io::Error> removeDirectory(const std::string& path) override {
        return look(path), m_real.removeDirectory(path);
    }
    bool caseSensitive() const override { return m_real.caseSensitive(); }

private:
    // The way to an anchor and the anchor itself are followed by design (a USERDATA moved to
    // another disk); what lies below one is not.
    void look(const std::string& path) {
        const auto within = [](const std::string& inner, const std::string& outer) {
            return inner.starts_with(outer) && (inner.size() == outer.size() || io::isSeparator(inner[outer.size()]));
        };
        bool below = false, onTheWay = false;
        for (const std::string& a : m_anchors) {
            below |= within(path, a) && path != a;
            onTheWay |= within(a, path);
        }
        below &= !onTheWay;
        std::lock_guard lock(m_mutex);
        ++m_calls;
        if (below && !io::beneathAnchor(path).beneath) m_escapes.push_back(path);
    }
    io::FileSystem& m_real = io::systemFileSystem();
    std::vector<std::string> m_anchors;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_escapes;
    int m_calls = 0;
};

// Only the outside files hold this value; Dazhihui's records are a time and a value too.
constexpr float kOutsideValue = 4321.5f;
constexpr const char* kOutsideText = "4321.5";

// Both installations, each with links to a folder beside them: a stock file, a data set's
// folder, the Dazhihui string file. What is reached without a link is ordinary data.
struct Crafted {
    TempDir dir;
    std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"}), outside = dir.at({"outside"});
    std::string signals = tdx + "/T0002/signals", selfData = dzh + "/USERDATA/SelfData";

    Crafted() {
        writeFile(signals + "/datacfg.dat", definition(1, 1, "指标") + definition(2, 1, "外链") + definition(3, 0, "题材"));
        writeFile(signals + "/signals_user_1/1_600000.dat", tdxRecord(20190122, 1.5f));
        writeFile(signals + "/extern_user.txt", codec::utf8ToGbk("1|600000|3|甲|1\r\n1|600036|3|乙|2\r\n"));
        writeFile(selfData + "/指标/SH600000.Dat", "");

        writeFile(outside + "/1_600036.dat", tdxRecord(20190123, kOutsideValue));
        writeFile(outside + "/1_600000.dat", tdxRecord(20190123, kOutsideValue));
        writeFile(outside + "/SH600036.Dat", tdxRecord(1548201600, kOutsideValue));
        writeFile(outside + "/SH600000.Dat", tdxRecord(1548201600, kOutsideValue));
        writeFile(outside + "/题材.str", strRecord("SH600000", "OUTSIDE"));
        link(outside + "/1_600036.dat", signals + "/signals_user_1/1_600036.dat");
        link(outside, signals + "/signals_user_2");
        link(outside + "/SH600036.Dat", selfData + "/指标/SH600036.Dat");
        link(outside, selfData + "/外链");
        link(outside + "/题材.str", selfData + "/题材.str");
    }

    // Where the system makes no such link (Windows without the right to), the name stays
    // missing: the handlers still run, and the watching seam still sees every call.
    static void link(const std::string& target, const std::string& at) {
        std::error_code ignored;
        if (fs::is_directory(fsPath(target))) fs::create_directory_symlink(fsPath(target), fsPath(at), ignored);
        else fs::create_symlink(fsPath(target), fsPath(at), ignored);
    }

    [[nodiscard]] std::map<std::string, std::string> outsideNow() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(fsPath(outside)))
            files[e.path().filename().string()] = readFile(e.path().string());
        return files;
    }
};

struct Handler {
    const char* name;
    std::function<void(convert::Engine&)> call;
};

// The window's calls, each from a window that has read both sides as at start-up.
const std::vector<Handler>& handlers() {
    using E = convert::Engine;
    static const std::vector<Handler> table = {
        {"通达信读自定义文件", [](E& e) { e.readTdxDefinitions(); }},
        {"each Tongdaxin data set selected",
         [](E& e) {
             for (int i = 0; i < static_cast<int>(e.tdxNames().size()); ++i) e.selectTdxDataName(i);
         }},
        {"each Tongdaxin data set's stock keys for a run",
         [](E& e) {
             for (int i = 0; i < static_cast<int>(e.tdxNames().size()); ++i) e.selectTdxDataName(i, false);
         }},
        {"the stock lists of both sequence sets",
         [](E& e) {
             e.loadTdxSequenceStockList("1");
             e.loadTdxSequenceStockList("2");
         }},
        {"a linked stock file and a stock in a linked folder",
         [](E& e) {
             e.readTdxSequenceFile("1", "1_600036");
             e.readTdxSequenceFile("2", "1_600000");
         }},
        {"the Tongdaxin strings", [](E& e) { e.readTdxStringFile(); }},
        {"each stock of List4 clicked",
         [](E& e) {
             e.selectTdxDataName(e.findTdxDataSet(1));
             for (int i = 0; i < static_cast<int>(e.list4Count()); ++i) e.clickList4(i);
         }},
        {"大智慧读取数据名", [](E& e) { e.refreshDzhCatalogue(); }},
        {"each Dazhihui data set selected",
         [](E& e) {
             for (int i = 0; i < static_cast<int>(e.dzhNames().size()); ++i) e.selectDzhDataName(i);
         }},
        {"a Dazhihui stock list, its stocks clicked, a Tongdaxin stock matched",
         [](E& e) {
             e.selectDzhDataName(e.findDzhDataSet("指标", false), false);
             e.loadDzhSequenceStockList();
             for (int i = 0; i < static_cast<int>(e.list3Count()); ++i) e.clickList3(i);
             e.matchTdxStock("1_600036");
         }},
        {"a linked Dazhihui stock file and one in a linked folder",
         [](E& e) {
             e.readDzhSequenceFile("指标", "SH600036");
             e.readDzhSequenceFile("外链", "SH600000");
         }},
        {"the Dazhihui strings, merged and written",
         [](E& e) {
             e.selectTdxDataName(e.findTdxDataSet(3));
             e.selectDzhDataName(e.findDzhDataSet("题材", true), false);
             e.readDzhStringFile();
             e.clickList2(0);
             e.mergeOneString();
             e.mergeAllStrings();
             e.writeStrings();
         }},
        {"the Dazhihui side read again after a run", [](E& e) {
             e.selectDzhDataName(e.findDzhDataSet("指标", false));
             e.reloadDzhDataSet();
             e.selectDzhDataName(e.findDzhDataSet("题材", true));
             e.reloadDzhDataSet();
         }},
        {"开始转 on each pair",
         [](E& e) {
             for (const auto& [number, name, isString] :
                  {std::tuple{1u, "指标", false}, std::tuple{2u, "外链", false}, std::tuple{3u, "题材", true}}) {
                 e.selectTdxDataName(e.findTdxDataSet(number), false);
                 e.selectDzhDataName(e.findDzhDataSet(name, isString), false);
                 (void)e.runConversion();
             }
         }},
    };
    return table;
}

// Every text the window's lists and boxes show.
std::string shown(const convert::Engine& e) {
    std::string all = e.text31() + "\n" + e.text21() + "\n" + e.text11() + "\n";
    for (std::size_t i = 0; i < e.list1Count(); ++i) all += e.list1Item(i) + "\n";
    for (std::size_t i = 0; i < e.list2Count(); ++i) all += e.list2Item(i) + "\n";
    for (std::size_t i = 0; i < e.list3Count(); ++i) all += e.list3Item(i) + "\n";
    for (std::size_t i = 0; i < e.list4Count(); ++i) all += e.list4Item(i) + "\n";
    return all;
}

}  // namespace

TEST(WindowHandlers, EachReachesTheInstallationsOnlyThroughTheirNoLinkRule) {
    for (const Handler& h : handlers()) {
        SCOPED_TRACE(h.name);
        Crafted in;
        const auto before = in.outsideNow();
        Watching watching(convert::confine(io::systemFileSystem(), in.tdx, in.dzh).anchors());
        TestHost host;
        convert::Engine e(host, watching);
        e.setTdxFolder(in.tdx);
        e.setDzhFolder(in.dzh);
        e.readTdxDefinitions();
        e.refreshDzhCatalogue();
        const int startUp = watching.calls();
        h.call(e);

        EXPECT_GT(watching.calls(), startUp) << "the handler read nothing: the table no longer tests it";
        const auto escapes = watching.escapes();
        EXPECT_TRUE(escapes.empty()) << escapes.size() << " calls without the rule:\n" << [&] {
            std::string all;
            for (const std::string& p : escapes) all += "  " + p + "\n";
            return all;
        }();
        EXPECT_EQ(in.outsideNow(), before);
        const std::string screen = shown(e);
        EXPECT_EQ(screen.find(kOutsideText), std::string::npos) << screen;
        EXPECT_EQ(screen.find("OUTSIDE"), std::string::npos) << screen;
    }
}
