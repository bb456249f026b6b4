#include "convert/engine.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "codec/gbk.h"
#include "codec/text.h"
#include "convert/run_parts.h"
#include "convert/stock_step.h"
#include "io/beneath.h"
#include "io/save.h"

namespace convert {

namespace {

// The number value of a decimal text, as the data number is handed around as text.
unsigned numberValue(std::string_view text) {
    unsigned v = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::from_chars(text.data() + i, text.data() + text.size(), v);
    return v;
}

}  // namespace

Engine::Engine(Host& host, io::FileSystem& fs) : m_host(host), m_fs(fs) {}

void Engine::logLinkedFolder(const io::Error& e) {
    // A data set's folder that is a link is named, never read through.
    if (e.code == io::ErrorCode::IsLink)
        m_host.appendLog(" 文件夹是链接，不跟随，未读取: " + io::printableName(e.path));
}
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
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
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

void Engine::selectTdxDataName(int index, bool load) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= m_tdxNames.size()) return;
    m_tdxSelected = index;
    const tdx::TdxDataDefinition& d = m_tdxNames[static_cast<std::size_t>(index)];
    m_dataNumberText = std::to_string(d.number);
    m_label5 = d.isString() ? "字符串" : "序列";
    notify(TdxSelection);
    if (!load) {
        // The stock keys alone, for a run: no file is looked at, no record count shown.
        m_list2 = TdxSequenceList{};
        m_list4BottomUp.clear();
        if (!d.isString()) {
            io::PathResolver resolver(m_fs);
            const std::string dir = tdx::sequenceFolder(resolver, m_tdxFolder, d.number);
            if (auto names = tdx::listSequenceFileNames(m_fs, dir))
                for (const std::string& name : *names) m_list4BottomUp.push_back(tdx::stockListItem(name, 0));
        }
        notify(List2Changed | List4Changed);
        return;
    }
    if (!d.isString()) loadTdxSequenceStockList(m_dataNumberText);
    else readTdxStringFile();
}

void Engine::loadTdxSequenceStockList(std::string_view numberText) {
    if (m_running) return;
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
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
        logLinkedFolder(files.error());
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
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
    m_list2 = TdxSequenceList{std::string(key), {}};
    io::PathResolver resolver(m_fs);
    const std::string dir = tdx::sequenceFolder(resolver, m_tdxFolder, numberValue(numberText));
    const std::string path = resolver.resolveChild(dir, std::string(key) + ".dat");
    auto list = readTdxSequence(m_fs, path, key);
    if (!list) m_host.appendLog(" 读取通达信数据失败: " + io::errorText(list.error()));
    else m_list2 = std::move(*list);
    notify(List2Changed);
}

void Engine::readTdxStringFile() {
    if (m_running) return;
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
    ++m_tdxGeneration;
    m_list2 = std::vector<tdx::TdxStringItem>{};
    // A string data set has no stock files: the stock list of a sequence one does not stay.
    m_list4BottomUp.clear();
    m_frame2Caption = "通达信数据";
    m_progress2.visible = false;
    m_tdxStringsSkippedEmptyText = m_tdxStringsSkippedFewFields = 0;
    setTdxLoading(true);
    notify(List2Changed | List4Changed | Frame2Caption | Progress2);

    io::PathResolver resolver(m_fs);
    const std::string path = tdx::stringFilePath(resolver, m_tdxFolder);
    std::string text;
    auto st = m_fs.stat(path);
    if ((st && !st->isDirectory) || (!st && isRefused(st.error()))) {
        auto bytes = m_fs.readAllAtMost(path, kMaxStringFileBytes);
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

void Engine::refreshDzhCatalogue(bool select, std::string_view remembered) {
    if (m_running) return;
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
    const unsigned generation = ++m_dzhGeneration;
    m_dzhNames.clear();
    m_dzhSelected = -1;
    // Nothing of another installation stays on screen, also when this one has no data set.
    m_list1 = dzh::DzhSequenceList{};
    m_list3BottomUp.clear();
    m_list3Selected = -1;
    m_frame1Caption = "大智慧数据";
    m_progress1.visible = false;
    notify(DzhNames | DzhSelection | List1Changed | List3Changed | List3Selection | Frame1Caption | Progress1);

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
    if (select) selectDzhDataName(preferredDzhDataSet(remembered));
    m_host.appendLog(" 读取大智慧数据名完成");
}

int Engine::preferredDzhDataSet(std::string_view remembered) const {
    if (m_dzhNames.empty()) return -1;
    const bool haveTdx = m_tdxSelected >= 0 && static_cast<std::size_t>(m_tdxSelected) < m_tdxNames.size();
    const bool isString = haveTdx && m_tdxNames[static_cast<std::size_t>(m_tdxSelected)].isString();
    if (!remembered.empty())
        if (const int i = findDzhDataSet(remembered, isString); i >= 0) return i;
    if (!haveTdx) return 0;
    const std::string& name = m_tdxNames[static_cast<std::size_t>(m_tdxSelected)].name;
    if (const int i = findDzhDataSet(name, isString); i >= 0 && m_dzhNames[static_cast<std::size_t>(i)].isString == isString)
        return i;
    for (std::size_t i = 0; i < m_dzhNames.size(); ++i)
        if (m_dzhNames[i].isString == isString) return static_cast<int>(i);
    // No data set of that kind: the one of the same name shows why 开始转 refuses.
    return std::max(findDzhDataSet(name, isString), 0);
}

void Engine::reloadDzhDataSet() {
    if (m_running || m_dzhSelected < 0 || static_cast<std::size_t>(m_dzhSelected) >= m_dzhNames.size()) return;
    if (m_dzhNames[static_cast<std::size_t>(m_dzhSelected)].isString) {
        readDzhStringFile();
        return;
    }
    // The stock in view stays in view: the one selected, else the one whose records List1 shows
    // (after a run, the last stock it handled).
    std::string code;
    if (m_list3Selected >= 0 && static_cast<std::size_t>(m_list3Selected) < list3Count())
        code = std::string(codec::firstChars(list3Item(static_cast<std::size_t>(m_list3Selected)), 8));
    else if (const auto* shown = std::get_if<dzh::DzhSequenceList>(&m_list1))
        code = shown->code;
    const unsigned generation = m_dzhGeneration + 1;
    loadDzhSequenceStockList(/*logLines=*/false);
    if (generation != m_dzhGeneration || code.empty()) return;
    for (std::size_t i = 0; i < list3Count(); ++i)
        if (codec::firstChars(list3Item(i), 8) == code) {
            clickList3(static_cast<int>(i));
            return;
        }
}

void Engine::selectDzhDataName(int index, bool load) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= m_dzhNames.size()) return;
    m_dzhSelected = index;
    const bool isString = m_dzhNames[static_cast<std::size_t>(index)].isString;
    m_dzhDescription = isString ? "字符串" : "序列";
    notify(DzhSelection);
    if (!load) return;
    if (!isString) loadDzhSequenceStockList();
    else readDzhStringFile();
}

void Engine::loadDzhSequenceStockList(bool logLines) {
    if (m_running) return;
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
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
    if (logLines) m_host.appendLog(" 开始大智慧数据读取序列“" + name + "”");
    m_host.pumpEvents();
    if (generation != m_dzhGeneration) return;

    auto files = dzh::listStockFiles(m_fs, dir);
    if (!files) {
        logLinkedFolder(files.error());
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
    if (logLines) m_host.appendLog(" 完成大智慧数据读取序列“" + name + "”");
    setDzhLoading(false);
}

void Engine::readDzhSequenceFile(std::string_view dataName, std::string_view code) {
    if (m_running) return;
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
    m_list1 = dzh::DzhSequenceList{std::string(code), {}, 0, {}};
    io::PathResolver resolver(m_fs);
    const std::string path = dzh::sequenceFilePath(resolver, m_dzhFolder, dataName, code);
    auto list = readDzhSequence(m_fs, path, code);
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
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
    ++m_dzhGeneration;
    setDzhLoading(true);
    m_text11.clear();
    m_list1 = dzh::StringEntryList{};
    m_list1Readable = false;
    m_list3BottomUp.clear();
    m_list3Selected = -1;
    m_frame1Caption = "大智慧数据";
    m_progress1.visible = false;
    notify(List1Changed | List3Changed | List3Selection | Frame1Caption | Progress1);

    io::PathResolver resolver(m_fs);
    const std::string path = dzh::stringFilePath(resolver, m_dzhFolder, dzhDataName());
    auto bytes = m_fs.readAllAtMost(path, kMaxStringFileBytes);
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
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
    auto* list = std::get_if<dzh::StringEntryList>(&m_list1);
    if (!list || !m_list1Readable) return false;
    io::PathResolver resolver(m_fs);
    const std::string path = dzh::stringFilePath(resolver, m_dzhFolder, dzhDataName());
    // Every later run would refuse to read a file over the limit: the old one stays.
    if (const std::uint64_t size = dzh::stringImageSize(*list); size > kMaxStringFileBytes) {
        m_host.appendLog(" 合并后的字符串数据文件将有" + std::to_string(size) + "字节，大于" +
                         std::string(kMaxStringFileText) + "，以后无法读取，未写入，原文件保持原样: " +
                         io::printableName(path));
        return false;
    }
    auto image = dzh::buildStringImage(*list);
    if (!m_rewriteUnchangedStrings && image.bytes == list->fileBytes()) {
        m_host.appendLog(" 字符串数据无更新");
        return true;
    }
    auto keepOld = [&]() -> std::expected<void, io::Error> {
        if (!m_backup) return {};
        return m_backup->keepOld(path, image.bytes);
    };
    if (auto saved = io::saveFileAtomically(m_fs, path, image.bytes, keepOld); !saved) {
        if (saved.error().error.code == io::ErrorCode::HeldOpen)
            m_host.appendLog(heldOpenLine(path, "字符串数据"));
        else
            m_host.appendLog(" 写入字符串数据失败，文件保持原样: " + io::errorText(saved.error().error));
        return false;
    }
    if (m_backup) m_backup->done(path);
    m_stringFileWritten = true;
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
    const io::NoLinksBelow confined = confine(m_fs, m_tdxFolder, m_dzhFolder);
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
    if (refusedFolder({}, options)) {
        result.end = RunResult::End::Failed;
        return result;
    }
    std::unique_ptr<backup::RunBackup> kept =
        options.sharedBackup ? nullptr : startBackup(options, m_dzhFolder, dzhDataName(), true);
    m_running = true;
    notify(BusyChanged);
    if (!options.dryRun) {
        io::PathResolver resolver(m_fs);
        removeStaleTemporariesLogged(m_host, m_fs, dzh::selfDataFolder(resolver, m_dzhFolder));
    }
    m_backup = options.dryRun ? nullptr : options.sharedBackup ? options.sharedBackup : kept.get();
    m_rewriteUnchangedStrings = options.rewriteUnchangedStrings;
    m_stringFileWritten = false;
    const bool ok = mergeAllStrings(options);
    m_rewriteUnchangedStrings = true;
    result.stringFileWritten = m_stringFileWritten;
    m_backup = nullptr;
    finishBackup(kept);
    m_running = false;
    notify(BusyChanged);
    result.stringEntriesAdded = m_stringsAdded;
    result.stringEntriesReplaced = m_stringsReplaced;
    result.stringLinesSkippedEmptyText = m_tdxStringsSkippedEmptyText;
    result.stringLinesSkippedFewFields = m_tdxStringsSkippedFewFields;
    // Both sides were read: what fails now is the save of the file, which stays as it was. The
    // run went to its end, and says that the file was not written.
    result.stringFileNotWritten = !ok;
    result.end = RunResult::End::Completed;
    return result;
}

bool Engine::refusedFolder(std::vector<std::string> dirs, const RunOptions& options) {
    // The run's folders (and the backup folder, when it is kept) are worked in only as real
    // folders: a link there is named and the run does nothing.
    if (!options.dryRun && options.backupCount > 0) dirs.push_back(backup::backupRoot(m_dzhFolder));
    for (const std::string& dir : dirs) {
        auto st = m_fs.stat(dir);
        if (st || st.error().code != io::ErrorCode::IsLink) continue;
        m_host.appendLog(" 文件夹是链接，不跟随，转换中止: " + io::printableName(dir));
        return true;
    }
    return false;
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

}  // namespace convert
