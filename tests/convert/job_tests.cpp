// findJob: the one place where the reasons a pair cannot run are decided, and the job it finds.
#include <gtest/gtest.h>

#include "codec/text.h"
#include "convert/engine.h"
#include "convert/job.h"
#include "fixtures.h"
#include "test_host.h"
#include "test_support.h"

using namespace testing_support;
using namespace fixtures;
using Kind = convert::JobProblem::Kind;

namespace {

// Builds the smallest folders findJob can look at. Nothing exists until definitions() or dataSet()
// is called, which is how the table below produces its missing files.
struct Installations {
    TempDir dir;
    std::string tdx = dir.at({"tdx"});
    std::string dzh = dir.at({"dzh"});
    // The bytes go into datacfg.dat as given, so a test can pass a fragment such as "abc" as well
    // as joined definitions.
    void definitions(const std::string& bytes) { writeFile(tdx + "/T0002/signals/datacfg.dat", bytes); }
    // A string set is a .str file and a sequence set is a folder, so one name can stand for both
    // at once. Both are created empty, which is enough to be listed.
    void dataSet(const std::string& name, bool isString) {
        if (isString) writeFile(dzh + "/USERDATA/SelfData/" + name + ".str", "");
        else std::filesystem::create_directories(fsPath(dzh + "/USERDATA/SelfData/" + name));
    }
};

}  // namespace

// Each row goes through findJob once, and the one error it returns is then worded by
// checkFailureText for a conversion and by skipReason for a sync. A new kind of problem needs a
// row with both wordings.
TEST(FindJob, EachReasonAPairCannotRunAndHowEachFrontEndWordsIt) {
    struct Case {
        const char* what;
        std::string definitions;  // empty: no datacfg.dat
        std::vector<std::pair<std::string, bool>> dataSets;
        unsigned number;
        std::string name;
        Kind kind;
        // The two texts can differ for one kind. For the three bytes "abc" the conversion says
        // that number 1 does not exist, while the sync gives the same reason as for a missing
        // file.
        std::string convertLine, syncReason;
    };
    // Number 1 is a sequence and number 3 a string. The two rows for differing kinds put both into
    // the file, so the number asked for decides the kind and not the mere presence of a
    // definition.
    const std::string seq1 = definition(1, 1, "指标"), str3 = definition(3, 0, "题材");
    const std::vector<Case> cases = {
        {"no definitions file", "", {{"seq", false}}, 1, "seq", Kind::DefinitionsMissing,
         "通达信目录设置错误，或未创建数据号。", "通达信目录设置错误，或未创建数据号"},
        {"a file shorter than one definition", "abc", {{"seq", false}}, 1, "seq", Kind::NoTdxDataSets,
         "通达信没有编号为 1 的自定义数据", "通达信目录设置错误，或未创建数据号"},
        {"no such number", seq1, {{"seq", false}}, 2, "seq", Kind::NoNumber, "通达信没有编号为 2 的自定义数据",
         "通达信没有编号为 2 的自定义数据"},
        {"no Dazhihui data set", seq1, {}, 1, "seq", Kind::NoDzhDataSets,
         "读取大智慧数据名失败,未正确设置大智慧目录或自定义数据", "大智慧没有名为“seq”的自定义数据"},
        {"no such name", seq1, {{"seq", false}}, 1, "日线", Kind::NoDzhName, "大智慧没有名为“日线”的自定义数据",
         "大智慧没有名为“日线”的自定义数据"},
        {"a sequence into a string set", seq1 + str3, {{"str", true}}, 1, "str", Kind::KindDiffers,
         "大智慧的类型也必须为 序列", "类型不同: 通达信为序列, 大智慧为字符串"},
        {"a string into a sequence set", seq1 + str3, {{"seq", false}}, 3, "seq", Kind::KindDiffers,
         "大智慧的类型也必须为 字符串", "类型不同: 通达信为字符串, 大智慧为序列"},
    };
    for (const Case& c : cases) {
        Installations in;
        // An empty string stands for no file here, so this table cannot describe a datacfg.dat of
        // zero bytes.
        if (!c.definitions.empty()) in.definitions(c.definitions);
        for (const auto& [name, isString] : c.dataSets) in.dataSet(name, isString);
        const auto job = convert::findJob(io::systemFileSystem(), in.tdx, in.dzh, c.number, c.name);
        // Has to be an ASSERT: the lines below call job.error(), which must not be called when a
        // job was found.
        ASSERT_FALSE(job) << c.what;
        EXPECT_EQ(job.error().kind, c.kind) << c.what;
        EXPECT_EQ(convert::checkFailureText(job.error()), c.convertLine) << c.what;
        EXPECT_EQ(convert::skipReason(job.error()), c.syncReason) << c.what;
    }
}

#ifndef _WIN32
// A definitions file that is there but cannot be read (a link, a name too long) says why on both
// front ends, not that the folder is wrong.
TEST(FindJob, AnUnreadableDefinitionsFileIsNamedWithItsReason) {
    Installations in;
    in.dataSet("seq", false);
    // The target holds a proper definition of number 1 and the data set exists, so the link is the
    // only thing that can make findJob fail.
    writeFile(in.dir.at({"outside.dat"}), definition(1, 1, "指标"));
    std::filesystem::create_directories(fsPath(in.tdx + "/T0002/signals"));
    std::filesystem::create_symlink(fsPath(in.dir.at({"outside.dat"})), fsPath(in.tdx + "/T0002/signals/datacfg.dat"));
    const auto job = convert::findJob(io::systemFileSystem(), in.tdx, in.dzh, 1, "seq");
    ASSERT_FALSE(job);
    // A kind of its own, apart from DefinitionsMissing, because the cure differs: here the folder
    // setting is right and the file is the trouble.
    EXPECT_EQ(job.error().kind, Kind::DefinitionsUnreadable);
    // Both front ends must give the same opening words and name the file, so one loop checks the
    // two texts.
    for (const std::string& line : {convert::checkFailureText(job.error()), convert::skipReason(job.error())}) {
        EXPECT_TRUE(line.starts_with("读取通达信数据名失败: ")) << line;
        EXPECT_NE(line.find("datacfg.dat"), std::string::npos) << line;
    }
}
#endif

// The pair is found without an engine, then an engine reads the same folders and the two results
// are compared. The order in which findJob lists stocks must therefore change together with the
// order of list4.
TEST(FindJob, FindsThePairAsTheWindowWouldAndItsStocksInTheWindowsOrder) {
    Installations in;
    // Two definitions of number 1: the window's list shows the file in reverse, and takes its first.
    in.definitions(definition(1, 1, "旧") + definition(3, 0, "题材") + definition(1, 1, "指标"));
    // Both kinds exist under one name. The definition's kind has to settle which is meant: number
    // 1 gets the folder here, and number 3 at the end gets the .str file.
    in.dataSet("同名", true);
    in.dataSet("同名", false);
    for (const char* key : {"1_600000", "0_000001", "1_600036"})
        writeFile(in.tdx + "/T0002/signals/signals_user_1/" + key + ".dat", tdxRecord(20190122, 1));
    const auto job = convert::findJob(io::systemFileSystem(), in.tdx, in.dzh, 1, "同名");
    ASSERT_TRUE(job);
    // Reversed, the definitions read 指标, 题材, 旧, so the later 指标 is met first for number 1. A
    // search from the start of the file would return 旧.
    EXPECT_EQ(job->tdxName, "指标");
    EXPECT_EQ(job->dataName, "同名");
    EXPECT_FALSE(job->isString);
    EXPECT_EQ(job->number, 1u);

    // The stocks the window's run goes through, in its order.
    TestHost host;
    convert::Engine e(host);
    e.setTdxFolder(in.tdx);
    e.setDzhFolder(in.dzh);
    e.readTdxDefinitions();
    // The stocks are already in the list: number 1 is the top definition, which
    // readTdxDefinitions() selected and loaded. This call selects it again without another load.
    e.selectTdxDataName(e.findTdxDataSet(1), /*load=*/false);
    std::vector<std::string> shown;
    // A row holds the key followed by its record count. The key is 8 characters, as in 1_600036:
    // market digit, underscore and six digits.
    for (std::size_t i = 0; i < e.list4Count(); ++i) shown.emplace_back(codec::firstChars(e.list4Item(i), 8));
    EXPECT_EQ(job->keys, shown);
    // Guards the comparison above, which would also hold for two empty lists.
    EXPECT_EQ(job->keys.size(), 3u);

    const auto strings = convert::findJob(io::systemFileSystem(), in.tdx, in.dzh, 3, "同名");
    ASSERT_TRUE(strings);
    EXPECT_TRUE(strings->isString);
    // A string job carries no keys, because its texts come from one shared file and not from a
    // file for each stock.
    EXPECT_TRUE(strings->keys.empty());
}
