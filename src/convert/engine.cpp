#include "convert/engine.h"

#include <charconv>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>

#include "codec/gbk.h"
#include "codec/text.h"
#include "io/save.h"
#include "io/save_pool.h"
#include "io/task_pool.h"
#include "io/temporaries.h"

namespace convert {

namespace {

void pumpHost(void* host) { static_cast<Host*>(host)->pumpEvents(); }

// The number value of a decimal text, as the data number is handed around as text.
unsigned numberValue(std::string_view text) {
    unsigned v = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::from_chars(text.data() + i, text.data() + text.size(), v);
    return v;
}

std::string fileName(const std::string& path) {
    auto pos = path.find_last_of(io::separator());
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string parentOf(const std::string& path) {
    auto pos = path.find_last_of(io::separator());
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// The numbered steps of the sequence write, which its error line reports.
int writeStepOf(io::SaveStep step, bool replacing) {
    switch (step) {
        case io::SaveStep::CreateTemporary: return 12;
        case io::SaveStep::Write: return 13;
        case io::SaveStep::Flush:
        case io::SaveStep::Close: return 14;
        case io::SaveStep::KeepOld: return 11;
        case io::SaveStep::Replace: return replacing ? 10 : 14;
    }
    return 14;
}

}  // namespace

// Reads and writes that return their failures, shared by the handlers and the run.
struct Engine::Impl {
    // A sequence file. A missing file (or a folder in its place) is no file; any other failure,
    // a file over kMaxSequenceFileBytes too, is an error. A
    // file that exists but cannot be examined is never taken for missing, so it is never
    // written over.
    static std::expected<std::optional<std::string>, io::Error> readIfFile(io::FileSystem& fs, const std::string& path) {
        auto bytes = fs.readAllAtMost(path, kMaxSequenceFileBytes);
        if (bytes) return std::optional<std::string>(std::move(*bytes));
        const io::ErrorCode c = bytes.error().code;
        if (c == io::ErrorCode::NotFound || c == io::ErrorCode::PathNotFound || c == io::ErrorCode::IsDirectory)
            return std::optional<std::string>();
        return std::unexpected(bytes.error());
    }

    // ReadTdxSequenceFile: a missing file gives an empty list; a file that cannot be read fails.
    static std::expected<TdxSequenceList, io::Error> readTdxSequence(io::FileSystem& fs,
                                                                     const std::string& path,
                                                                     std::string_view key) {
        TdxSequenceList list{std::string(key), {}};
        auto bytes = readIfFile(fs, path);
        if (!bytes) return std::unexpected(bytes.error());
        if (*bytes) list.fileBytes = std::move(**bytes);
        return list;
    }

    // The temporary files that a run killed before its renames left in a folder it writes into.
    static void removeStaleTemporaries(Host& host, io::FileSystem& fs, const std::string& dir) {
        const io::SweepResult swept = io::removeStaleTemporaries(fs, dir);
        if (swept.removed > 0)
            host.appendLog(" 已删除中断的转换留下的临时文件" + std::to_string(swept.removed) +
                           "个: " + dir);
        if (swept.failed > 0)
            host.appendLog(" 无法删除中断的转换留下的临时文件" + std::to_string(swept.failed) +
                           "个: " + dir);
    }

    static std::expected<dzh::DzhSequenceList, io::Error> readDzhSequence(io::FileSystem& fs, const std::string& path,
                                                                          std::string_view code, bool* existed = nullptr) {
        auto bytes = readIfFile(fs, path);
        if (!bytes) return std::unexpected(bytes.error());
        if (existed) *existed = bytes->has_value();
        if (!*bytes) return dzh::DzhSequenceList{std::string(code), {}, 0, {}};
        return dzh::parseSequenceFile(code, std::move(**bytes));
    }
};

Engine::Engine(Host& host, io::FileSystem& fs) : m_host(host), m_fs(fs) {}
Engine::~Engine() = default;

void Engine::setTdxLoading(bool on) {
    m_tdxLoading = on;
    if (on) m_command4Enabled = false;
    else if (!m_dzhLoading) m_command4Enabled = true;
    notify(BusyChanged);
}

void Engine::setDzhLoading(bool on) {
    m_dzhLoading = on;
    if (on) m_command4Enabled = false;
    else if (!m_tdxLoading) m_command4Enabled = true;
    notify(BusyChanged);
}

// ---- Tongdaxin side ---------------------------------------------------------------------------

void Engine::readTdxDefinitions(bool selectFirst) {
    if (m_running) return;
    m_tdxNames.clear();
    m_tdxSelected = -1;
    notify(TdxNames | TdxSelection);

    io::PathResolver resolver(m_fs);
    auto file = tdx::readDefinitions(resolver, m_tdxFolder);
    if (!file) {
        if (file.error().kind == tdx::DefinitionsError::Missing) {
            m_host.appendLog(" 通达信目录设置错误，或未创建数据号。");
        } else {
            m_host.appendLog(" 读取通达信数据名失败,无法读取文件: " + io::errorText(file.error().error));
        }
        return;
    }
    if (file->trailingBytes)
        m_host.appendLog(" 通达信数据定义文件末尾有" + std::to_string(file->trailingBytes) + "字节不足一条定义，已忽略");
    // Each definition goes on top of the list, so the list shows the file in reverse.
    m_tdxNames.assign(file->inFileOrder.rbegin(), file->inFileOrder.rend());
    notify(TdxNames);
    if (m_tdxNames.empty()) {
        m_host.appendLog(" 读取通达信数据名失败,未正确设置通达信目录或建立自定义数据");
        return;
    }
    if (!selectFirst) return;
    // The selection loads that data set's list before the result line is written.
    selectTdxDataName(0);
    m_host.appendLog(" 读取通达信数据名完成");
}

void Engine::selectTdxDataName(int index) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= m_tdxNames.size()) return;
    m_tdxSelected = index;
    const tdx::TdxDataDefinition& d = m_tdxNames[static_cast<std::size_t>(index)];
    m_dataNumberText = std::to_string(d.number);
    m_label5 = d.isString() ? "字符串" : "序列";
    notify(TdxSelection);
    if (!d.isString()) loadTdxSequenceStockList(m_dataNumberText);
    else readTdxStringFile();
}

void Engine::loadTdxSequenceStockList(std::string_view numberText) {
    if (m_running) return;
    const unsigned generation = ++m_tdxGeneration;
    const std::string name = m_tdxSelected >= 0 ? m_tdxNames[static_cast<std::size_t>(m_tdxSelected)].name : std::string();
    m_list2 = TdxSequenceList{};
    m_list4BottomUp.clear();
    setTdxLoading(true);
    m_frame2Caption = "通达信数据(正在加载数据)";
    notify(List2Changed | List4Changed | Frame2Caption);

    m_host.appendLog(" 开始通达信读取序列“" + name + "”数据");
    m_host.pumpEvents();
    // A handler run during the pump started a newer load: that one owns the lists now.
    if (generation != m_tdxGeneration) return;

    io::PathResolver resolver(m_fs);
    const std::string dir = tdx::sequenceFolder(resolver, m_tdxFolder, numberValue(numberText));
    auto files = tdx::listSequenceFiles(m_fs, dir);
    if (!files) {
        setTdxLoading(false);
        return;
    }
    const int count = static_cast<int>(files->size());
    m_progress2 = ProgressState{count, 0, "通达信加载数据。。。", true};
    m_frame2Caption = "通达信数据(" + std::to_string(count) + ")";
    notify(Progress2 | Frame2Caption);
    m_host.pumpEvents();
    if (generation != m_tdxGeneration) return;

    m_list4BottomUp.reserve(files->size());
    for (std::size_t i = 0; i < files->size(); ++i) {
        const tdx::StockFile& f = (*files)[i];
        m_list4BottomUp.push_back(tdx::stockListItem(f.name, f.size));
        m_progress2.value = static_cast<int>(i + 1);
        notify(List4Changed | Progress2);
        m_host.pumpEvents();
        if (generation != m_tdxGeneration) return;
    }
    m_progress2.visible = false;
    m_frame2Caption = "通达信数据(" + std::to_string(m_list4BottomUp.size()) + ")";
    notify(Progress2 | Frame2Caption);
    m_host.appendLog(" 完成通达信读取序列“" + name + "”数据");
    setTdxLoading(false);
}

void Engine::readTdxSequenceFile(std::string_view numberText, std::string_view key) {
    if (m_running) return;
    m_list2 = TdxSequenceList{std::string(key), {}};
    io::PathResolver resolver(m_fs);
    const std::string dir = tdx::sequenceFolder(resolver, m_tdxFolder, numberValue(numberText));
    const std::string path = resolver.resolveChild(dir, std::string(key) + ".dat");
    auto list = Impl::readTdxSequence(m_fs, path, key);
    if (!list) m_host.appendLog(" 读取通达信数据失败: " + io::errorText(list.error()));
    else m_list2 = std::move(*list);
    notify(List2Changed);
}

void Engine::readTdxStringFile() {
    if (m_running) return;
    ++m_tdxGeneration;
    m_list2 = std::vector<tdx::TdxStringItem>{};
    m_tdxStringsSkippedEmptyText = m_tdxStringsSkippedFewFields = 0;
    setTdxLoading(true);
    notify(List2Changed);

    io::PathResolver resolver(m_fs);
    const std::string path = tdx::stringFilePath(resolver, m_tdxFolder);
    std::string text;
    if (io::FileExists(m_fs, path)) {
        auto bytes = m_fs.readAll(path);
        if (!bytes) {
            m_host.appendLog(" 读取通达信字符串数据失败: " + io::errorText(bytes.error()));
            m_tdxStringReadFailed = true;
            setTdxLoading(false);
            return;
        }
        auto decoded = codec::decodeGbk(*bytes);
        if (!decoded.allValid) m_host.appendLog(" 通达信字符串数据含有无效的GBK字节，已显示为�: " + path);
        text = std::move(decoded.text);
    }
    m_tdxStringReadFailed = false;
    // Each taken line goes on top of the list: kept bottom-up, that is file order.
    auto parsed = tdx::parseStringFile(text, m_dataNumberText);
    m_tdxStringsSkippedEmptyText = parsed.skippedEmptyText;
    m_tdxStringsSkippedFewFields = parsed.skippedFewFields;
    m_list2 = std::move(parsed.inFileOrder);
    notify(List2Changed);
    setTdxLoading(false);
}

void Engine::clickList4(int index) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= list4Count()) return;
    std::string key(codec::firstChars(list4Item(static_cast<std::size_t>(index)), 8));
    m_currentKey = key;
    notify(CurrentItem);
    if (m_tdxSelected < 0) return;
    readTdxSequenceFile(std::to_string(m_tdxNames[static_cast<std::size_t>(m_tdxSelected)].number), key);
    matchTdxStock(key);
}

void Engine::clickList2(int index) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= list2Count()) return;
    const std::string item = list2Item(static_cast<std::size_t>(index));
    m_currentKey = std::string(codec::firstChars(item, 8));
    auto parts = codec::split(item, '\t');
    if (parts.size() >= 3) m_text31 = std::string(parts[1]) + "," + std::string(parts[2]);
    else if (parts.size() == 2) m_text31 = std::string(parts[1]);
    notify(CurrentItem);
}

std::size_t Engine::list2Count() const {
    if (auto* seq = std::get_if<TdxSequenceList>(&m_list2)) return seq->records().size();
    return std::get<std::vector<tdx::TdxStringItem>>(m_list2).size();
}

std::string Engine::list2Item(std::size_t i) const {
    if (auto* seq = std::get_if<TdxSequenceList>(&m_list2))
        return tdx::sequenceItemText(seq->key, seq->records()[seq->records().size() - 1 - i]);
    const auto& items = std::get<std::vector<tdx::TdxStringItem>>(m_list2);
    return items[items.size() - 1 - i].itemText();
}

// ---- Dazhihui side ----------------------------------------------------------------------------

std::string Engine::dzhDataName() const {
    if (m_dzhSelected < 0 || static_cast<std::size_t>(m_dzhSelected) >= m_dzhNames.size()) return {};
    return m_dzhNames[static_cast<std::size_t>(m_dzhSelected)].name;
}

void Engine::refreshDzhCatalogue(bool selectFirst) {
    if (m_running) return;
    const unsigned generation = ++m_dzhGeneration;
    m_dzhNames.clear();
    m_dzhSelected = -1;
    notify(DzhNames | DzhSelection);

    io::PathResolver resolver(m_fs);
    auto sets = dzh::listDataSets(m_fs, dzh::selfDataFolder(resolver, m_dzhFolder));
    if (sets) {
        for (auto& s : *sets) {
            m_dzhNames.push_back(std::move(s));
            notify(DzhNames);
            m_host.pumpEvents();
            if (generation != m_dzhGeneration) return;
        }
    }
    if (m_dzhNames.empty()) {
        m_host.appendLog(" 读取大智慧数据名失败,未正确设置大智慧目录或自定义数据");
        return;
    }
    if (selectFirst) selectDzhDataName(0);
    m_host.appendLog(" 读取大智慧数据名完成");
}

void Engine::selectDzhDataName(int index) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= m_dzhNames.size()) return;
    m_dzhSelected = index;
    const bool isString = m_dzhNames[static_cast<std::size_t>(index)].isString;
    m_dzhDescription = isString ? "字符串" : "序列";
    notify(DzhSelection);
    if (!isString) loadDzhSequenceStockList();
    else readDzhStringFile();
}

void Engine::loadDzhSequenceStockList() {
    if (m_running) return;
    const unsigned generation = ++m_dzhGeneration;
    const std::string name = dzhDataName();
    m_list1 = dzh::DzhSequenceList{};
    m_list3BottomUp.clear();
    m_list3Selected = -1;
    setDzhLoading(true);
    m_frame1Caption = "大智慧数据(正在读取数据)";
    notify(List1Changed | List3Changed | List3Selection | Frame1Caption);
    m_host.pumpEvents();
    if (generation != m_dzhGeneration) return;

    io::PathResolver resolver(m_fs);
    const std::string dir = resolver.resolve(m_dzhFolder, {"USERDATA", "SelfData", name});
    m_host.appendLog(" 开始大智慧数据读取序列“" + name + "”");
    m_host.pumpEvents();
    if (generation != m_dzhGeneration) return;

    auto files = dzh::listStockFiles(m_fs, dir);
    if (!files) {
        setDzhLoading(false);
        return;
    }
    const int count = static_cast<int>(files->size());
    m_progress1 = ProgressState{count, 0, "大智慧加载数据。。。", true};
    m_frame1Caption = "大智慧数据(" + std::to_string(count) + ")";
    notify(Progress1 | Frame1Caption);
    m_list3BottomUp.reserve(files->size());
    for (std::size_t i = 0; i < files->size(); ++i) {
        const tdx::StockFile& f = (*files)[i];
        m_list3BottomUp.push_back(tdx::stockListItem(f.name, f.size));
        m_progress1.value = static_cast<int>(i + 1);
        notify(List3Changed | Progress1);
        m_host.pumpEvents();
        if (generation != m_dzhGeneration) return;
    }
    m_progress1.visible = false;
    m_frame1Caption = "大智慧数据(" + std::to_string(m_list3BottomUp.size()) + ")";
    notify(Progress1 | Frame1Caption);
    m_host.appendLog(" 完成大智慧数据读取序列“" + name + "”");
    setDzhLoading(false);
}

void Engine::readDzhSequenceFile(std::string_view dataName, std::string_view code) {
    if (m_running) return;
    m_list1 = dzh::DzhSequenceList{std::string(code), {}, 0, {}};
    io::PathResolver resolver(m_fs);
    const std::string path = dzh::sequenceFilePath(resolver, m_dzhFolder, dataName, code);
    auto list = Impl::readDzhSequence(m_fs, path, code);
    if (!list) m_host.appendLog(" 读取大智慧数据失败: " + io::errorText(list.error()));
    else m_list1 = std::move(*list);
    notify(List1Changed);
}

void Engine::clickList3(int index) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= list3Count()) return;
    m_currentKey = std::string(codec::firstChars(list3Item(static_cast<std::size_t>(index)), 8));
    m_list3Selected = index;
    notify(CurrentItem | List3Selection);
    readDzhSequenceFile(dzhDataName(), m_currentKey);
}

void Engine::matchTdxStock(std::string_view key) {
    if (m_running) return;
    const std::string code = codec::tdxKeyToStockCode(key);
    for (std::size_t i = 0; i < list3Count(); ++i) {
        if (codec::firstChars(list3Item(i), 8) == code) {
            clickList3(static_cast<int>(i));
            return;
        }
    }
}

void Engine::readDzhStringFile() {
    if (m_running) return;
    ++m_dzhGeneration;
    setDzhLoading(true);
    m_text11.clear();
    m_list1 = dzh::StringEntryList{};
    m_list1Readable = false;
    notify(List1Changed);

    io::PathResolver resolver(m_fs);
    const std::string path = dzh::stringFilePath(resolver, m_dzhFolder, dzhDataName());
    auto bytes = m_fs.readAll(path);
    if (!bytes) {
        // Nothing read means nothing may be written back over the file.
        m_host.appendLog(" 读取大智慧字符串数据失败: " + io::errorText(bytes.error()));
    } else {
        auto file = dzh::parseStringFile(std::move(*bytes));
        if (!file.validGbk) m_host.appendLog(" 大智慧字符串数据含有无效的GBK字节，已显示为�，未改动的记录按原样保存: " + path);
        m_list1 = dzh::StringEntryList(std::move(file));
        m_list1Readable = true;
        notify(List1Changed);
    }
    setDzhLoading(false);
}

void Engine::mergeOneString() {
    auto* list = std::get_if<dzh::StringEntryList>(&m_list1);
    if (!list) return;
    if (list->merge(m_currentKey, m_text31)) ++m_stringsReplaced;
    else ++m_stringsAdded;
    notify(List1Changed);
}

bool Engine::mergeAllStrings() { return mergeAllStrings(RunOptions{}); }

bool Engine::mergeAllStrings(const RunOptions& options) {
    if (!std::get_if<dzh::StringEntryList>(&m_list1)) return false;
    m_stringsAdded = m_stringsReplaced = 0;
    const std::size_t n = list2Count();
    const auto* items = std::get_if<std::vector<tdx::TdxStringItem>>(&m_list2);
    for (std::size_t i = 0; i < n; ++i) {
        // Most items are an eight-character code and fields without a TAB: what the
        // derivation below gives them, without making the item's text.
        if (items) {
            const tdx::TdxStringItem& it = (*items)[items->size() - 1 - i];
            const auto noTab = [](const std::string& f) {
                return std::find(f.begin(), f.end(), '\t') == f.end();
            };
            if (it.code.size() == 8 && codec::charCount(it.code) == 8 && noTab(it.code) &&
                noTab(it.text) && noTab(it.extra)) {
                m_currentKey = it.code;
                m_text31 = it.text;
                m_text31 += ',';
                m_text31 += it.extra;
                mergeOneString();
                continue;
            }
        }
        // The same derivation as selecting the item in the Tongdaxin list.
        const std::string item = list2Item(i);
        m_text31.clear();
        m_currentKey = std::string(codec::firstChars(item, 8));
        auto parts = codec::split(item, '\t');
        if (parts.size() >= 3) m_text31 = std::string(parts[1]) + "," + std::string(parts[2]);
        else if (parts.size() == 2) m_text31 = std::string(parts[1]);
        mergeOneString();
    }
    notify(CurrentItem);
    if (options.dryRun) {
        // Value-only lines (an empty text field) are a common reason why nothing arrives.
        m_host.appendLog(" 通达信数据号" + m_dataNumberText + "未取用的行: 文字为空" +
                         std::to_string(m_tdxStringsSkippedEmptyText) + "行, 字段少于五个" +
                         std::to_string(m_tdxStringsSkippedFewFields) + "行");
        m_host.appendLog(" 将写入字符串数据: 新增" + std::to_string(m_stringsAdded) + "条, 更新" +
                         std::to_string(m_stringsReplaced) + "条(未写入)");
        return true;
    }
    return writeStrings();
}

bool Engine::writeStrings() {
    auto* list = std::get_if<dzh::StringEntryList>(&m_list1);
    if (!list || !m_list1Readable) return false;
    io::PathResolver resolver(m_fs);
    const std::string path = dzh::stringFilePath(resolver, m_dzhFolder, dzhDataName());
    auto image = dzh::buildStringImage(*list);
    auto keepOld = [&]() -> std::expected<void, io::Error> {
        if (!m_backup) return {};
        return m_backup->keepOld(path, image.bytes);
    };
    if (auto saved = io::saveFileAtomically(m_fs, path, image.bytes, keepOld); !saved) {
        m_host.appendLog(" 写入字符串数据失败，文件保持原样: " + io::errorText(saved.error().error));
        return false;
    }
    if (m_backup) m_backup->done(path);
    for (std::size_t i : image.cutEntries)
        m_host.appendLog(" " + (*list)[i].code + " 的代码或文字过长，已在字符边界截断");
    m_host.appendLog(" 写入字符串数据完成");
    return true;
}

std::size_t Engine::list1Count() const {
    if (auto* seq = std::get_if<dzh::DzhSequenceList>(&m_list1)) return seq->size();
    return std::get<dzh::StringEntryList>(m_list1).size();
}

std::string Engine::list1Item(std::size_t i) const {
    if (auto* seq = std::get_if<dzh::DzhSequenceList>(&m_list1)) return dzh::itemText(seq->code, seq->at(i));
    return std::get<dzh::StringEntryList>(m_list1)[i].entryText();
}

std::string Engine::text21() const {
    if (auto* seq = std::get_if<dzh::DzhSequenceList>(&m_list1)) return dzh::BuildDzhRecordText(*seq);
    return {};
}

int Engine::findTdxDataSet(unsigned number) const {
    for (std::size_t i = 0; i < m_tdxNames.size(); ++i)
        if (m_tdxNames[i].number == number) return static_cast<int>(i);
    return -1;
}

int Engine::findDzhDataSet(std::string_view name, bool isString) const {
    int any = -1;
    for (std::size_t i = 0; i < m_dzhNames.size(); ++i) {
        if (m_dzhNames[i].name != name) continue;
        if (m_dzhNames[i].isString == isString) return static_cast<int>(i);
        if (any < 0) any = static_cast<int>(i);
    }
    return any;
}

// ---- the run ----------------------------------------------------------------------------------

RunResult Engine::runConversion(const RunOptions& options) {
    RunResult result;
    if (m_running) {
        result.end = RunResult::End::AlreadyRunning;
        return result;
    }
    bool failed = false;
    if (m_tdxNames.empty()) {
        m_host.showMessage("请先设置通达信路径或通达信自定义数据库");
        failed = true;
    }
    if (m_dzhNames.empty()) {
        m_host.showMessage("请先设置大智慧路径或大智慧自定义数据库");
        failed = true;
    }
    if (failed || m_tdxSelected < 0 || m_dzhSelected < 0) {
        result.end = RunResult::End::CheckFailed;
        return result;
    }
    const tdx::TdxDataDefinition def = m_tdxNames[static_cast<std::size_t>(m_tdxSelected)];
    result.sequence = !def.isString();
    if (result.sequence && m_dzhDescription != "序列") {
        m_host.showMessage("大智慧的类型也必须为 序列");
        result.end = RunResult::End::CheckFailed;
        return result;
    }
    if (!result.sequence && m_dzhDescription != "字符串") {
        m_host.showMessage("大智慧的类型也必须为 字符串");
        result.end = RunResult::End::CheckFailed;
        return result;
    }
    if (!result.sequence) return runStrings(options, result);
    return runSequence(def.number, options, result);
}

RunResult Engine::runStrings(const RunOptions& options, RunResult& result) {
    // Both sides are read afresh; the string run never yields, so nothing changes under it.
    readTdxStringFile();
    if (m_tdxStringReadFailed) {
        result.end = RunResult::End::Failed;
        return result;
    }
    readDzhStringFile();
    if (!m_list1Readable) {
        result.end = RunResult::End::Failed;
        return result;
    }
    std::unique_ptr<backup::RunBackup> kept = startBackup(options, m_dzhFolder, dzhDataName(), true);
    m_running = true;
    notify(BusyChanged);
    if (!options.dryRun) {
        io::PathResolver resolver(m_fs);
        Impl::removeStaleTemporaries(m_host, m_fs, dzh::selfDataFolder(resolver, m_dzhFolder));
    }
    m_backup = kept.get();
    const bool ok = mergeAllStrings(options);
    m_backup = nullptr;
    finishBackup(kept);
    m_running = false;
    notify(BusyChanged);
    result.stringEntriesAdded = m_stringsAdded;
    result.stringEntriesReplaced = m_stringsReplaced;
    result.stringLinesSkippedEmptyText = m_tdxStringsSkippedEmptyText;
    result.stringLinesSkippedFewFields = m_tdxStringsSkippedFewFields;
    result.end = ok ? RunResult::End::Completed : RunResult::End::Failed;
    return result;
}

std::unique_ptr<backup::RunBackup> Engine::startBackup(const RunOptions& options, const std::string& dzhFolder,
                                                       const std::string& dataName, bool isString) {
    if (options.dryRun || options.backupCount <= 0) return nullptr;
    return std::make_unique<backup::RunBackup>(m_fs, dzhFolder, dataName, isString, options.backupCount);
}

void Engine::finishBackup(std::unique_ptr<backup::RunBackup>& kept) {
    if (!kept) return;
    if (const std::string folder = kept->finish(); !folder.empty()) m_host.appendLog(" 原文件已备份到: " + folder);
    kept.reset();
}

RunResult Engine::runSequence(unsigned number, const RunOptions& options, RunResult& result) {
    // The run works on what was chosen when it started, whatever the boxes show meanwhile.
    const std::string tdxFolder = m_tdxFolder, dzhFolder = m_dzhFolder, dataName = dzhDataName();
    std::vector<std::string> keys;
    keys.reserve(list4Count());
    for (std::size_t i = 0; i < list4Count(); ++i) keys.emplace_back(codec::firstChars(list4Item(i), 8));

    m_running = true;
    notify(BusyChanged);
    const int n = static_cast<int>(keys.size());
    m_progress1 = ProgressState{n, 0, m_progress1.text, true};
    notify(Progress1);

    io::PathResolver resolver(m_fs);
    const std::string tdxDir = tdx::sequenceFolder(resolver, tdxFolder, number);
    const std::string dzhDir = resolver.resolve(dzhFolder, {"USERDATA", "SelfData", dataName});
    // Each stock file is then found in these listings, without a look-up of its own.
    resolver.preload(tdxDir);
    resolver.preload(dzhDir);
    if (!options.dryRun) Impl::removeStaleTemporaries(m_host, m_fs, dzhDir);
    // The saves of several stocks are under way at once while the next stocks are read and
    // merged. What a stock reports waits here until every stock before it has reported, so the
    // log keeps the stock order whichever save ends first.
    // A file whose old bytes cannot be kept is not replaced: its stock gets an error line.
    std::unique_ptr<backup::RunBackup> kept = startBackup(options, dzhFolder, dataName, false);
    io::SavePool::BeforeReplace keepOld;
    if (kept) keepOld = [&kept](const std::string& path, std::string_view image) { return kept->keepOld(path, image); };
    std::optional<io::SavePool> pool;
    if (!options.dryRun) pool.emplace(m_fs, options.saveThreads, std::move(keepOld));
    // Enough queued that no saving thread waits for work, and few images held at a time.
    const std::size_t maxSaves = pool ? 2 * std::size_t{pool->threads()} : 0;
    struct Report {
        std::string line;  // a stock without a save: its line, ready at once
        std::optional<io::SavePool::Ticket> ticket;
        std::size_t outcome = 0;  // in result.stocks
        std::string key, path;
        bool replacing = false;
        std::size_t trailingBytes = 0;
    };
    std::deque<Report> reports;
    std::size_t saves = 0;  // reports with a save not yet collected
    auto reportSave = [&](const Report& r, io::SavePool::Done done) {
        StockOutcome& outcome = result.stocks[r.outcome];
        if (done.result) {
            outcome.written = true;
            if (kept) kept->done(r.path);
            resolver.remember(parentOf(r.path), fileName(r.path));
            if (r.trailingBytes > 0)
                m_host.appendLog(" " + fileName(r.path) + " 末尾有" +
                                 std::to_string(r.trailingBytes) +
                                 "字节不足一条记录，已原样保留在文件末尾");
            m_host.appendLog(" 更新数据:" + r.key);
        } else {
            outcome.writeFailed = true;
            const io::SaveError& e = done.result.error();
            m_host.appendLog(" 错误行:\t" + std::to_string(writeStepOf(e.step, r.replacing)) +
                             " 错误号:\t" + std::to_string(io::errorNumber(e.error)) + " 详细:\t" +
                             io::errorText(e.error));
            m_host.waitMilliseconds(10);
        }
        m_text11 = std::move(done.image);
    };
    // Reports from the front as far as they are ready, waiting for saves while more than
    // `limit` are under way; settle(0) reports everything.
    auto settle = [&](std::size_t limit) {
        while (!reports.empty()) {
            Report& r = reports.front();
            if (r.ticket) {
                if (saves <= limit && !pool->done(*r.ticket)) return;
                reportSave(r, pool->collect(*r.ticket));
                --saves;
            } else {
                m_host.appendLog(r.line);
            }
            reports.pop_front();
        }
    };
    auto reportLine = [&](std::string line) {
        Report r;
        r.line = std::move(line);
        reports.push_back(std::move(r));
        settle(maxSaves);
    };
    auto finish = [&](RunResult::End end) {
        settle(0);
        finishBackup(kept);
        m_running = false;
        notify(BusyChanged);
        result.end = end;
        return result;
    };

    auto skipTooLarge = [&](int i, const std::string& key, std::string_view side,
                            const io::Error& e) {
        result.stocks.push_back(
            StockOutcome{key, codec::tdxKeyToStockCode(key), 0, false, false, true});
        reportLine(" " + key + " 的" + std::string(side) + "数据文件大于" +
                   std::string(kMaxSequenceFileText) + "，不是正常的数据文件，已跳过，未写入: " + e.path);
        m_progress1.value = i;
        notify(Progress1);
        m_host.pumpEvents();
    };
    // Both files of the next stocks are read and merged, and their new images built, on threads
    // of their own meanwhile, a few stocks to a task (handing over each stock alone costs more
    // than its work); they work on lists of their own, which become the window's lists only
    // here. This thread stays free to pump the window's events.
    struct Read {
        std::string key, tdxPath, dzhPath;
        std::expected<TdxSequenceList, io::Error> tdx;
        std::expected<dzh::DzhSequenceList, io::Error> dzh;
        bool replacing = false;
        std::optional<std::size_t> added;  // merged
        std::optional<std::string> image;  // of the merged list, when it has new records
    };
    auto readAndMergeDzh = [this](Read& r) {
        r.dzh =
            Impl::readDzhSequence(m_fs, r.dzhPath, codec::tdxKeyToStockCode(r.key), &r.replacing);
        r.added.reset();
        r.image.reset();
        if (r.tdx && r.dzh) r.added = dzh::MergeNewTdxRecords(r.tdx->records(), *r.dzh);
    };
    const bool buildAhead = !options.dryRun;
    struct Batch {
        std::vector<Read> reads;
        std::size_t taken = 0;
        io::TaskPool::Ticket ticket = 0;
    };
    // Four stocks to a task, each thread one task ahead: some twenty stocks' lists and images
    // held at a time, which keeps the memory of a run small whatever the size of the files.
    constexpr std::size_t kBatch = 4;
    std::deque<std::unique_ptr<Batch>> ahead;
    io::TaskPool readers(io::SavePool::machineThreads());  // after `ahead`: gone before it
    const std::size_t maxBatches = std::size_t{readers.threads()} + 1;
    std::size_t nextAhead = 0;
    auto readAhead = [&] {
        while (nextAhead < keys.size() && ahead.size() < maxBatches) {
            auto b = std::make_unique<Batch>();
            for (; nextAhead < keys.size() && b->reads.size() < kBatch; ++nextAhead) {
                const std::string& key = keys[nextAhead];
                Read& r = b->reads.emplace_back();
                r.key = key;
                r.tdxPath = resolver.resolveChild(tdxDir, key + ".dat");
                r.dzhPath = resolver.resolveChild(dzhDir, codec::tdxKeyToStockCode(key) + ".Dat");
            }
            Batch* p = b.get();
            b->ticket = readers.start([this, p, &readAndMergeDzh, buildAhead] {
                for (Read& r : p->reads) {
                    r.tdx = Impl::readTdxSequence(m_fs, r.tdxPath, r.key);
                    readAndMergeDzh(r);
                    if (buildAhead && r.added.value_or(0) > 0)
                        r.image = dzh::BuildDzhSequenceImage(*r.dzh);
                }
            });
            ahead.push_back(std::move(b));
        }
    };
    auto nextRead = [&] {
        readAhead();
        Batch& b = *ahead.front();
        if (b.taken == 0) readers.wait(b.ticket);
        Read r = std::move(b.reads[b.taken++]);
        if (b.taken == b.reads.size()) ahead.pop_front();
        return r;
    };
    // Files this run has saved or is saving: what was read and merged of them ahead may be old.
    std::unordered_set<std::string> savedPaths;

    for (int i = 0; i < n; ++i) {
        if (m_host.stopRequested()) return finish(RunResult::End::Stopped);
        const std::string& key = keys[static_cast<std::size_t>(i)];
        m_currentKey = key;
        m_progress1.text = "更新:" + key + " (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")";
        notify(CurrentItem | Progress1);

        Read read = nextRead();
        auto& tdxList = read.tdx;
        if (!tdxList && tdxList.error().code == io::ErrorCode::TooLarge) {
            skipTooLarge(i, key, "通达信", tdxList.error());
            continue;
        }
        if (!tdxList) {
            settle(0);
            m_host.appendLog(" 读取通达信数据失败，转换中止: " + io::errorText(tdxList.error()));
            return finish(RunResult::End::Failed);
        }
        const std::string code = codec::tdxKeyToStockCode(key);
        const std::string dzhPath = resolver.resolveChild(dzhDir, code + ".Dat");
        // Two keys of one code (file names that differ in letter case only) read what the
        // first one wrote.
        for (const Report& r : reports)
            if (r.ticket && r.path == dzhPath) {
                settle(0);
                break;
            }
        if (dzhPath != read.dzhPath || savedPaths.contains(dzhPath)) {
            read.dzhPath = dzhPath;
            readAndMergeDzh(read);
        }
        const bool replacing = read.replacing;
        auto& dzhList = read.dzh;
        if (!dzhList && dzhList.error().code == io::ErrorCode::TooLarge) {
            skipTooLarge(i, key, "大智慧", dzhList.error());
            continue;
        }
        if (!dzhList) {
            settle(0);
            // An existing file that cannot be read is never written over.
            m_host.appendLog(" 读取大智慧数据失败，转换中止: " + io::errorText(dzhList.error()));
            m_list2 = std::move(*tdxList);
            notify(List2Changed);
            return finish(RunResult::End::Failed);
        }
        StockOutcome outcome{key, code, *read.added, false, false};
        if (outcome.added == 0) {
            reportLine(" " + code + " 数据无更新");
        } else if (options.dryRun) {
            reportLine(" 将更新数据:" + key + " 新增" + std::to_string(outcome.added) +
                       "条(未写入)");
        } else {
            // The image is built from the run's own copy of the lists: handlers that run while
            // it pumps may replace what the window shows, never what is being written.
            std::string image = read.image
                                    ? std::move(*read.image)
                                    : dzh::BuildDzhSequenceImage(*dzhList, &pumpHost, &m_host);
            m_host.pumpEvents();
            settle(maxSaves - 1);
            Report r;
            savedPaths.insert(dzhPath);
            r.ticket = pool->start(dzhPath, std::move(image));
            r.outcome = result.stocks.size();
            r.key = key;
            r.path = dzhPath;
            r.replacing = replacing;
            r.trailingBytes = dzhList->trailing().size();
            reports.push_back(std::move(r));
            ++saves;
        }
        m_list2 = std::move(*tdxList);
        m_list1 = std::move(*dzhList);
        result.stocks.push_back(std::move(outcome));
        settle(maxSaves);
        m_progress1.value = i;
        notify(List1Changed | List2Changed | Progress1);
        m_host.pumpEvents();
    }
    settle(0);
    m_progress1.visible = false;
    notify(Progress1);
    m_host.appendLog(" 转换数据完成");
    return finish(RunResult::End::Completed);
}

}  // namespace convert
