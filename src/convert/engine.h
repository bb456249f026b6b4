#pragma once
// The working state of the main window as plain data, and every operation that the window's
// handlers run on it: the data-name lists of both sides, the stock and record lists, the current
// stock, the busy flags and the two progress bars. 开始转 builds the job from the selections and
// hands it to run() (convert/run.h), whose events the engine mirrors into its lists; the other
// front ends run jobs without it. The window holds no format, merge or run logic.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backup/backup.h"
#include "convert/host.h"
#include "convert/job.h"
#include "dzh/dzh.h"
#include "io/file_system.h"
#include "tdx/tdx.h"

namespace convert {

// What changed, so that a host refreshes only the affected widgets.
enum Change : unsigned {
    TdxNames = 1u << 0,       // 数据名 items (and 字符序列)
    TdxSelection = 1u << 1,   // selected 数据名 index, 数据号, Label5
    List4Changed = 1u << 2,
    List2Changed = 1u << 3,
    Frame2Caption = 1u << 4,
    DzhNames = 1u << 5,       // 大智慧数据名 items (and 大智慧字符序列)
    DzhSelection = 1u << 6,   // selected 大智慧数据名 index, 大智慧描述
    List3Changed = 1u << 7,
    List1Changed = 1u << 8,
    Frame1Caption = 1u << 9,
    BusyChanged = 1u << 10,   // TdxLoading, DzhLoading, running: Command4 enabled or not
    CurrentItem = 1u << 11,   // 代码名, Text31
    Progress1 = 1u << 12,     // ProgressBar1 (conversion, Dazhihui stock list)
    Progress2 = 1u << 13,     // ProgressBar2 (Tongdaxin stock list)
    List3Selection = 1u << 14,
};

class Engine {
public:
    explicit Engine(Host& host, io::FileSystem& fs = io::systemFileSystem());
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- folders (the two folder boxes; the host stores them in the settings file) ----------
    void setTdxFolder(std::string folder) { m_tdxFolder = std::move(folder); }
    void setDzhFolder(std::string folder) { m_dzhFolder = std::move(folder); }
    [[nodiscard]] const std::string& tdxFolder() const { return m_tdxFolder; }
    [[nodiscard]] const std::string& dzhFolder() const { return m_dzhFolder; }

    // ---- Tongdaxin side ----------------------------------------------------------------------
    // 通达信读自定义文件: fills the data names, selects item 0 (which loads it) and logs the result.
    // selectFirst = false fills the names only and logs nothing.
    void readTdxDefinitions(bool selectFirst = true);
    // The data-name selection: 数据号, Label5, then the stock list or the texts.
    // load = false: a sequence data set's stock keys alone, a string data set's texts not read.
    void selectTdxDataName(int index, bool load = true);
    void loadTdxSequenceStockList(std::string_view numberText);    // LoadTdxSequenceStockList
    void readTdxSequenceFile(std::string_view numberText, std::string_view key);
    void readTdxStringFile();                                      // ReadTdxStringFile
    void clickList4(int index);
    void clickList2(int index);

    [[nodiscard]] const std::vector<tdx::TdxDataDefinition>& tdxNames() const { return m_tdxNames; }  // item 0 first
    [[nodiscard]] int tdxSelected() const { return m_tdxSelected; }
    [[nodiscard]] const std::string& dataNumberText() const { return m_dataNumberText; }   // 数据号
    [[nodiscard]] const std::string& label5() const { return m_label5; }                 // Label5
    [[nodiscard]] const std::string& frame2Caption() const { return m_frame2Caption; }
    [[nodiscard]] std::size_t list4Count() const { return m_list4BottomUp.size(); }
    [[nodiscard]] const std::string& list4Item(std::size_t i) const {
        return m_list4BottomUp[m_list4BottomUp.size() - 1 - i];
    }
    [[nodiscard]] std::size_t list2Count() const;
    [[nodiscard]] std::string list2Item(std::size_t i) const;
    [[nodiscard]] bool tdxLoading() const { return m_tdxLoading; }

    // ---- Dazhihui side -----------------------------------------------------------------------
    // 大智慧读取数据名: rebuilds the catalogue, selects the data set preferredDzhDataSet picks
    // (which loads it) and logs the result. What the old catalogue showed is cleared first.
    // select = false fills the names only.
    void refreshDzhCatalogue(bool select = true, std::string_view remembered = {});
    // The Dazhihui data set that goes with the selected Tongdaxin one: `remembered` (the user's
    // own earlier choice) when it is listed, else the one of the same name and kind, else the
    // first of the same kind, else the first. -1 when the catalogue is empty.
    [[nodiscard]] int preferredDzhDataSet(std::string_view remembered = {}) const;
    // Reads the selected Dazhihui data set again as it is on disk now (after a run or an undo),
    // without the load's log lines; the stock selected in List3 stays selected when it is there.
    void reloadDzhDataSet();
    // load = false selects without loading its list.
    void selectDzhDataName(int index, bool load = true);
    void loadDzhSequenceStockList(bool logLines = true);           // LoadDzhSequenceStockList
    void readDzhSequenceFile(std::string_view dataName, std::string_view code);
    void clickList3(int index);
    void matchTdxStock(std::string_view key);
    void readDzhStringFile();                                      // ReadDzhStringFile
    void mergeOneString();                                         // 增加字符
    bool mergeAllStrings();                                        // 自动字符 (then 写入字符)
    bool writeStrings();                                           // 写入字符

    [[nodiscard]] const std::vector<dzh::DataSet>& dzhNames() const { return m_dzhNames; }
    [[nodiscard]] int dzhSelected() const { return m_dzhSelected; }
    [[nodiscard]] std::string dzhDataName() const;                 // text of 大智慧数据名
    [[nodiscard]] const std::string& dzhDescription() const { return m_dzhDescription; }  // 大智慧描述
    [[nodiscard]] const std::string& frame1Caption() const { return m_frame1Caption; }
    [[nodiscard]] std::size_t list3Count() const { return m_list3BottomUp.size(); }
    [[nodiscard]] const std::string& list3Item(std::size_t i) const {
        return m_list3BottomUp[m_list3BottomUp.size() - 1 - i];
    }
    [[nodiscard]] int list3Selected() const { return m_list3Selected; }
    [[nodiscard]] std::size_t list1Count() const;
    [[nodiscard]] std::string list1Item(std::size_t i) const;
    [[nodiscard]] bool dzhLoading() const { return m_dzhLoading; }

    // ---- shared working state ----------------------------------------------------------------
    [[nodiscard]] const std::string& currentKey() const { return m_currentKey; }    // 代码名
    void setCurrentKey(std::string key) { m_currentKey = std::move(key); }
    [[nodiscard]] const std::string& text31() const { return m_text31; }           // Text31
    void setText31(std::string text) { m_text31 = std::move(text); }
    // Text21: the record text of the current Dazhihui sequence record list (made on demand).
    [[nodiscard]] std::string text21() const;
    [[nodiscard]] const std::string& text11() const { return m_text11; }           // image bytes
    [[nodiscard]] const ProgressState& progress1() const { return m_progress1; }
    [[nodiscard]] const ProgressState& progress2() const { return m_progress2; }
    [[nodiscard]] bool running() const { return m_running; }
    // Command4: enabled when neither side is loading (and no run is going on).
    [[nodiscard]] bool startEnabled() const { return m_command4Enabled && !m_running; }

    // ---- the run (click of 开始转) ------------------------------------------------------------
    RunResult runConversion(const RunOptions& options = {});

    // Index of the first Tongdaxin data set with that number; of the Dazhihui data set with that
    // name (preferring the given kind when a name exists as both). -1 when there is none.
    [[nodiscard]] int findTdxDataSet(unsigned number) const;
    [[nodiscard]] int findDzhDataSet(std::string_view name, bool isString) const;

private:
    // The run's events, mirrored into the lists, the current stock and ProgressBar1.
    class RunMirror;
    // The run's job: what the boxes show now.
    [[nodiscard]] Job selectedJob() const;
    void notify(unsigned changes) { m_host.changed(changes); }
    void logLinkedFolder(const io::Error& e);
    void setTdxLoading(bool on);
    void setDzhLoading(bool on);

    // What every handler reads the installations through: no link below their fixed folders is
    // followed (the run confines its own).
    [[nodiscard]] io::ConfinedFileSystem confined();

    Host& m_host;
    io::FileSystem& m_outside;   // only ever confined()
    std::string m_tdxFolder, m_dzhFolder;

    std::vector<tdx::TdxDataDefinition> m_tdxNames;
    int m_tdxSelected = -1;
    std::string m_dataNumberText = "99";
    std::string m_label5 = "字符串";
    std::string m_frame2Caption = "通达信数据";
    std::vector<std::string> m_list4BottomUp;
    std::variant<TdxSequenceList, std::vector<tdx::TdxStringItem>> m_list2;   // strings bottom-up
    bool m_tdxLoading = false;
    unsigned m_tdxGeneration = 0;   // a load that sees it change during a pump was superseded

    std::vector<dzh::DataSet> m_dzhNames;
    int m_dzhSelected = -1;
    std::string m_dzhDescription = "字符串";
    std::string m_frame1Caption = "大智慧数据";
    std::vector<std::string> m_list3BottomUp;
    int m_list3Selected = -1;
    std::variant<dzh::DzhSequenceList, dzh::StringEntryList> m_list1;
    bool m_dzhLoading = false;
    unsigned m_dzhGeneration = 0;

    std::string m_currentKey = "SH000001";
    std::string m_text31;
    std::string m_text11;
    ProgressState m_progress1, m_progress2;
    bool m_running = false;
    bool m_command4Enabled = false;   // disabled at start-up and while a list loads
    bool m_list1Readable = false;     // the string entries came from a file that could be read
    std::size_t m_stringsAdded = 0, m_stringsReplaced = 0;
};

}  // namespace convert
