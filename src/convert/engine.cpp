/*
 * Holds the state behind the two sides of the converter: the data sets, stock lists and records of
 * a Tongdaxin and a Dazhihui folder are read into members, and changes are announced through
 * notify. Long loads pump the host's events between steps, so a handler may start another load in
 * the middle of one; a generation counter per side tells the older load to give up. Both sides
 * need a selected data set of the same kind before runConversion hands a job to run(). During the
 * run RunMirror moves the results into the same members, while selecting and loading return at
 * once.
 */
#include "convert/engine.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "codec/gbk.h"
#include "codec/text.h"
#include "convert/run.h"
#include "convert/run_parts.h"
#include "convert/string_run.h"
#include "convert/stock_step.h"
#include "io/save.h"

namespace convert {

namespace {

// The number value of a decimal text, as the data number is handed around as text.
unsigned numberValue(std::string_view text) {
    // Stays 0 when the text has no leading digits or the number overflows, since from_chars then
    // leaves v untouched. "  12" gives 12, and so does "12x"; the blanks are skipped by hand
    // because from_chars does not skip them.
    unsigned v = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::from_chars(text.data() + i, text.data() + text.size(), v);
    return v;
}

}  // namespace


// Other errors add no line here; the stock list loaders that call this end their load either way.
void Engine::logLinkedFolder(const io::Error& e) {
    // A data set's folder that is a link is named, never read through.
    if (e.code == io::ErrorCode::IsLink)
        m_host.appendLog(" 文件夹是链接，不跟随，未读取: " + io::printableName(e.path));
}

// The command comes back only when both sides are idle: if the Dazhihui side is still loading when
// this one ends, it stays disabled until setDzhLoading(false).
void Engine::setTdxLoading(bool on) {
    m_tdxLoading = on;
    if (on) m_command4Enabled = false;
    else if (!m_dzhLoading) m_command4Enabled = true;
    notify(BusyChanged);
}

// Counterpart of setTdxLoading; whichever side ends its load last enables the command.
void Engine::setDzhLoading(bool on) {
    m_dzhLoading = on;
    if (on) m_command4Enabled = false;
    else if (!m_tdxLoading) m_command4Enabled = true;
    notify(BusyChanged);
}

// ---- Tongdaxin side ---------------------------------------------------------------------------

void Engine::readTdxDefinitions(bool selectFirst) {
    if (m_running) return;
    io::ConfinedFileSystem fs = confined();
    // Names and selection are emptied before the file is read, so after any failure below no index
    // points into an old list.
    m_tdxNames.clear();
    m_tdxSelected = -1;
    notify(TdxNames | TdxSelection);

    io::PathResolver resolver(fs);
    auto file = tdx::readDefinitions(resolver, m_tdxFolder);
    if (!file) {
        // A missing definitions file gets its own message, as it points to a wrong folder or no
        // data set yet; other failures carry the error text.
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
    // Without selectFirst the names are listed but m_tdxSelected stays -1, and no completion line
    // is logged.
    if (!selectFirst) return;
    // The selection loads that data set's list before the result line is written.
    selectTdxDataName(0);
    m_host.appendLog(" 读取通达信数据名完成");
}

// An index out of range is ignored and the old selection stays. With load, the records or stock
// list of the data set are read; without it only the keys that selectedJob needs are collected.
void Engine::selectTdxDataName(int index, bool load) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= m_tdxNames.size()) return;
    m_tdxSelected = index;
    // A reference into m_tdxNames: it must not be used once a load below has pumped events,
    // because a handler may refill that vector.
    const tdx::TdxDataDefinition& d = m_tdxNames[static_cast<std::size_t>(index)];
    m_dataNumberText = std::to_string(d.number);
    m_label5 = d.isString() ? "字符串" : "序列";
    notify(TdxSelection);
    if (!load) {
        // The stock keys alone, for a run: no file is looked at, no record count shown.
        m_list2 = TdxSequenceList{};
        m_list4BottomUp.clear();
        if (!d.isString()) {
            io::ConfinedFileSystem fs = confined();
            io::PathResolver resolver(fs);
            const std::string dir = tdx::sequenceFolder(resolver, m_tdxFolder, d.number);
            // A folder that cannot be listed leaves the stock list empty, without a log line.
            if (auto names = tdx::listSequenceFileNames(fs, dir))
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
    io::ConfinedFileSystem fs = confined();
    // Each load takes the next number. If this one holds 5 and a handler starts another during a
    // pump, the member becomes 6, and the checks below make this one return without touching the
    // newer load's state.
    const unsigned generation = ++m_tdxGeneration;
    // Copied, not referenced, because the closing log line needs the name after handlers may have
    // changed m_tdxNames.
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

    io::PathResolver resolver(fs);
    const std::string dir = tdx::sequenceFolder(resolver, m_tdxFolder, numberValue(numberText));
    auto files = tdx::listSequenceFiles(fs, dir);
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
        // Must come before the next push_back, which would otherwise add this folder's files to
        // the list of the newer load. The files themselves are in a local, so the loop does not
        // depend on what handlers do to the members.
        if (generation != m_tdxGeneration) return;
    }
    m_progress2.visible = false;
    m_frame2Caption = "通达信数据(" + std::to_string(m_list4BottomUp.size()) + ")";
    notify(Progress2 | Frame2Caption);
    m_host.appendLog(" 完成通达信读取序列“" + name + "”数据");
    setTdxLoading(false);
}

// Reads the records of one stock, from the file named by the key plus ".dat" in the folder of the
// data number. The list is first set to the key with no records, so a failed read shows an empty
// list and not the records of the stock viewed before.
void Engine::readTdxSequenceFile(std::string_view numberText, std::string_view key) {
    if (m_running) return;
    io::ConfinedFileSystem fs = confined();
    m_list2 = TdxSequenceList{std::string(key), {}};
    io::PathResolver resolver(fs);
    const std::string dir = tdx::sequenceFolder(resolver, m_tdxFolder, numberValue(numberText));
    const std::string path = resolver.resolveChild(dir, std::string(key) + ".dat");
    auto list = readTdxSequence(fs, path, key);
    if (!list) m_host.appendLog(" 读取通达信数据失败: " + io::errorText(list.error()));
    else m_list2 = std::move(*list);
    notify(List2Changed);
}

void Engine::readTdxStringFile() {
    if (m_running) return;
    io::ConfinedFileSystem fs = confined();
    // Ends a sequence stock list load that is still waiting in a pump: it finds its number
    // outdated and returns.
    ++m_tdxGeneration;
    // Switches the variant to its string alternative, which is how list2Count and list2Item know
    // what they show. It stays empty when the read fails.
    m_list2 = std::vector<tdx::TdxStringItem>{};
    // A string data set has no stock files: the stock list of a sequence one does not stay.
    m_list4BottomUp.clear();
    m_frame2Caption = "通达信数据";
    m_progress2.visible = false;
    setTdxLoading(true);
    notify(List2Changed | List4Changed | Frame2Caption | Progress2);

    auto read = readTdxStrings(fs, m_tdxFolder, m_dataNumberText, [this](std::string_view line) { m_host.appendLog(line); });
    // Each taken line goes on top of the list: kept bottom-up, that is file order.
    if (read) {
        m_list2 = std::move(read->inFileOrder);
        notify(List2Changed);
    }
    setTdxLoading(false);
}

// Shows the clicked stock's records, then looks for the same stock on the Dazhihui side. With no
// data set selected only the current key changes.
void Engine::clickList4(int index) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= list4Count()) return;
    // The first 8 characters of a list line are the stock key; a change to the line format made by
    // stockListItem must keep them there.
    std::string key(codec::firstChars(list4Item(static_cast<std::size_t>(index)), 8));
    m_currentKey = key;
    notify(CurrentItem);
    if (m_tdxSelected < 0) return;
    readTdxSequenceFile(std::to_string(m_tdxNames[static_cast<std::size_t>(m_tdxSelected)].number), key);
    // Passes the local key, because a match runs clickList3, which overwrites m_currentKey with
    // the Dazhihui stock code.
    matchTdxStock(key);
}

void Engine::clickList2(int index) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= list2Count()) return;
    ItemFields fields = itemFields(list2Item(static_cast<std::size_t>(index)));
    m_currentKey = std::move(fields.key);
    // An item without a text leaves the previous m_text31 in place; mergeAllStrings instead uses
    // the empty text in that case.
    if (fields.text) m_text31 = std::move(*fields.text);
    notify(CurrentItem);
}

std::size_t Engine::list2Count() const {
    if (auto* seq = std::get_if<TdxSequenceList>(&m_list2)) return seq->records().size();
    return std::get<std::vector<tdx::TdxStringItem>>(m_list2).size();
}

// Both kinds are stored in file order and shown reversed: with 5 records, row 0 is element 4 and
// row 4 is element 0. The index must be below list2Count(), as there is no range check here.
std::string Engine::list2Item(std::size_t i) const {
    if (auto* seq = std::get_if<TdxSequenceList>(&m_list2))
        return tdx::sequenceItemText(seq->key, seq->records()[seq->records().size() - 1 - i]);
    const auto& items = std::get<std::vector<tdx::TdxStringItem>>(m_list2);
    return items[items.size() - 1 - i].itemText();
}

// ---- Dazhihui side ----------------------------------------------------------------------------

std::string Engine::dzhDataName() const {
    // With nothing selected the name is empty, so callers that build paths or log lines need no
    // check of their own against a bad index.
    if (m_dzhSelected < 0 || static_cast<std::size_t>(m_dzhSelected) >= m_dzhNames.size()) return {};
    return m_dzhNames[static_cast<std::size_t>(m_dzhSelected)].name;
}

void Engine::refreshDzhCatalogue(bool select, std::string_view remembered) {
    if (m_running) return;
    io::ConfinedFileSystem fs = confined();
    // The counter is shared with the stock list load, so a refresh stops an older refresh as well
    // as a stock list load still under way.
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

    io::PathResolver resolver(fs);
    auto sets = dzh::listDataSets(fs, dzh::selfDataFolder(resolver, m_dzhFolder));
    if (sets) {
        for (auto& s : *sets) {
            m_dzhNames.push_back(std::move(s));
            notify(DzhNames);
            m_host.pumpEvents();
            // A newer refresh or load has taken over; the remaining names in the local sets must
            // not be added to its list.
            if (generation != m_dzhGeneration) return;
        }
    }
    if (m_dzhNames.empty()) {
        m_host.appendLog(" 读取大智慧数据名失败,未正确设置大智慧目录或自定义数据");
        return;
    }
    // m_dzhNames is not empty at this point, so the preferred index is 0 or greater and is
    // accepted by selectDzhDataName.
    if (select) selectDzhDataName(preferredDzhDataSet(remembered));
    m_host.appendLog(" 读取大智慧数据名完成");
}

// Tries in turn the remembered name, the Tongdaxin data set's name with the same kind, the first
// data set of that kind, then the same name in the other kind, and at last index 0. Example: for a
// Tongdaxin string set "A", with Dazhihui sets "A" (sequence) and "B" (string) and nothing
// remembered, the name match is turned down for its kind and "B", index 1, is returned.
int Engine::preferredDzhDataSet(std::string_view remembered) const {
    if (m_dzhNames.empty()) return -1;
    const bool haveTdx = m_tdxSelected >= 0 && static_cast<std::size_t>(m_tdxSelected) < m_tdxNames.size();
    const bool isString = haveTdx && m_tdxNames[static_cast<std::size_t>(m_tdxSelected)].isString();
    // A remembered name is accepted even if its kind differs from the Tongdaxin selection; the
    // kind only decides between sets of equal name.
    if (!remembered.empty())
        if (const int i = findDzhDataSet(remembered, isString); i >= 0) return i;
    if (!haveTdx) return 0;
    const std::string& name = m_tdxNames[static_cast<std::size_t>(m_tdxSelected)].name;
    // The kind is checked again because findDzhDataSet falls back to a data set of the same name
    // but the other kind.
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
    // The code has to be taken before the load, which clears both the stock list and List1.
    if (m_list3Selected >= 0 && static_cast<std::size_t>(m_list3Selected) < list3Count())
        code = std::string(codec::firstChars(list3Item(static_cast<std::size_t>(m_list3Selected)), 8));
    else if (const auto* shown = std::get_if<dzh::DzhSequenceList>(&m_list1))
        code = shown->code;
    // The load below raises the counter by exactly one. From 7 it must end at 8; a 9 means a
    // handler started another load, whose view must not be replaced by the old stock.
    const unsigned generation = m_dzhGeneration + 1;
    loadDzhSequenceStockList(/*logLines=*/false);
    if (generation != m_dzhGeneration || code.empty()) return;
    // A stock whose file is gone is not found, and the reloaded list is left with no selection.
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
    // More than a label: runConversion compares this text with "序列" to check that both sides are
    // of the same kind, so the two places must change together.
    m_dzhDescription = isString ? "字符串" : "序列";
    notify(DzhSelection);
    // Without load only the selection changes; the lists and the generation stay as they were.
    if (!load) return;
    if (!isString) loadDzhSequenceStockList();
    else readDzhStringFile();
}

// With logLines false, as in reloadDzhDataSet, the start and completion lines are left out; a link
// in place of the folder is still logged, and the progress is still shown.
void Engine::loadDzhSequenceStockList(bool logLines) {
    if (m_running) return;
    io::ConfinedFileSystem fs = confined();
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

    io::PathResolver resolver(fs);
    const std::string dir = resolver.resolve(m_dzhFolder, {dzh::kUserDataFolder, dzh::kSelfDataFolder, name});
    if (logLines) m_host.appendLog(" 开始大智慧数据读取序列“" + name + "”");
    m_host.pumpEvents();
    // Each pump needs its own check after it, this second one included, because every pump can run
    // a handler that starts a newer load.
    if (generation != m_dzhGeneration) return;

    auto files = dzh::listStockFiles(fs, dir);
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
        // Counts files taken, so the bar reaches its maximum, the file count, with the last one.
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

// The empty list set first already carries the code, so even after a failed read reloadDzhDataSet
// can tell from List1 which stock was in view.
void Engine::readDzhSequenceFile(std::string_view dataName, std::string_view code) {
    if (m_running) return;
    io::ConfinedFileSystem fs = confined();
    m_list1 = dzh::DzhSequenceList{std::string(code), {}, 0, {}};
    io::PathResolver resolver(fs);
    const std::string path = dzh::sequenceFilePath(resolver, m_dzhFolder, dataName, code);
    auto list = readDzhSequence(fs, path, code);
    if (!list) m_host.appendLog(" 读取大智慧数据失败: " + io::errorText(list.error()));
    else m_list1 = std::move(*list);
    notify(List1Changed);
}

// matchTdxStock and reloadDzhDataSet also come through here, so selection, current key and records
// change together however a stock is chosen.
void Engine::clickList3(int index) {
    if (m_running || index < 0 || static_cast<std::size_t>(index) >= list3Count()) return;
    m_currentKey = std::string(codec::firstChars(list3Item(static_cast<std::size_t>(index)), 8));
    m_list3Selected = index;
    notify(CurrentItem | List3Selection);
    readDzhSequenceFile(dzhDataName(), m_currentKey);
}

// Converts the Tongdaxin key to a Dazhihui stock code and clicks the first line that starts with
// it. Without a match, or with a string data set whose stock list is empty, the Dazhihui side
// keeps what it shows.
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
    io::ConfinedFileSystem fs = confined();
    // Makes a sequence load waiting in a pump give up, so it cannot fill the stock list cleared
    // below.
    ++m_dzhGeneration;
    setDzhLoading(true);
    m_text11.clear();
    m_list1 = dzh::StringEntryList{};
    // Lowered before the read and raised only on success; writeStrings returns false as long as it
    // is down.
    m_list1Readable = false;
    m_list3BottomUp.clear();
    m_list3Selected = -1;
    m_frame1Caption = "大智慧数据";
    m_progress1.visible = false;
    notify(List1Changed | List3Changed | List3Selection | Frame1Caption | Progress1);

    // Nothing read means nothing may be written back over the file.
    auto read = readDzhStrings(fs, m_dzhFolder, dzhDataName(), [this](std::string_view line) { m_host.appendLog(line); });
    if (read) {
        m_list1 = std::move(*read);
        m_list1Readable = true;
        notify(List1Changed);
    }
    setDzhLoading(false);
}

// Puts m_currentKey and m_text31 into the string list and counts the outcome: a true from merge()
// counts as replaced, a false as added. It changes the list in memory only; writeStrings brings it
// to the file.
void Engine::mergeOneString() {
    auto* list = std::get_if<dzh::StringEntryList>(&m_list1);
    if (!list) return;
    if (list->merge(m_currentKey, m_text31)) ++m_stringsReplaced;
    else ++m_stringsAdded;
    notify(List1Changed);
}

// Returns false when List1 holds sequences, before any counter is reset; otherwise the result is
// that of writeStrings, so false can also mean that the merge was done in memory but not written.
bool Engine::mergeAllStrings() {
    if (!std::get_if<dzh::StringEntryList>(&m_list1)) return false;
    m_stringsAdded = m_stringsReplaced = 0;
    const std::size_t n = list2Count();
    const auto* items = std::get_if<std::vector<tdx::TdxStringItem>>(&m_list2);
    for (std::size_t i = 0; i < n; ++i) {
        if (items) {
            // Walks from the end of the vector, as list2Item does: of 3 items, 2 comes first and 0
            // last. Items therefore reach merge() in the order the list shows them.
            std::tie(m_currentKey, m_text31) = keyAndText((*items)[items->size() - 1 - i]);
        } else {
            // The same derivation as selecting the item in the Tongdaxin list.
            ItemFields fields = itemFields(list2Item(i));
            m_currentKey = std::move(fields.key);
            // The empty text stands in for a missing one; otherwise the text of the item before
            // would be merged under this key.
            m_text31 = std::move(fields.text).value_or(std::string());
        }
        mergeOneString();
    }
    notify(CurrentItem);
    return writeStrings();
}

bool Engine::writeStrings() {
    io::ConfinedFileSystem fs = confined();
    auto* list = std::get_if<dzh::StringEntryList>(&m_list1);
    // Stops before a path is even built when List1 holds sequences or the string file was not
    // read.
    if (!list || !m_list1Readable) return false;
    io::PathResolver resolver(fs);
    const std::string path = dzh::stringFilePath(resolver, m_dzhFolder, dzhDataName());
    return writeStringFile(fs, path, *list, nullptr, /*rewriteUnchanged=*/true,
                           [this](std::string_view line) { m_host.appendLog(line); })
        .ok;
}

std::size_t Engine::list1Count() const {
    if (auto* seq = std::get_if<dzh::DzhSequenceList>(&m_list1)) return seq->size();
    return std::get<dzh::StringEntryList>(m_list1).size();
}

// The index goes to the list unchanged, without the reversal that list2Item does.
std::string Engine::list1Item(std::size_t i) const {
    if (auto* seq = std::get_if<dzh::DzhSequenceList>(&m_list1)) return dzh::itemText(seq->code, seq->at(i));
    return std::get<dzh::StringEntryList>(m_list1)[i].entryText();
}

// Built from the records on each call, so it follows List1 without a notification of its own;
// strings give the empty text.
std::string Engine::text21() const {
    if (auto* seq = std::get_if<dzh::DzhSequenceList>(&m_list1)) return dzh::BuildDzhRecordText(*seq);
    return {};
}

// If two definitions share a number, the lower index wins. As m_tdxNames is the file in reverse,
// that is the later definition in the file. No match gives -1.
int Engine::findTdxDataSet(unsigned number) const {
    for (std::size_t i = 0; i < m_tdxNames.size(); ++i)
        if (m_tdxNames[i].number == number) return static_cast<int>(i);
    return -1;
}

// A set with both the name and the kind wins wherever it stands; otherwise the first set of that
// name is returned, or -1 for none. Callers that need the kind must check it on the result.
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

class Engine::RunMirror final : public RunEvents {
public:
    // Keeps a plain reference: runConversion makes the mirror as a local for one run, so the
    // engine outlives it.
    explicit RunMirror(Engine& engine) : e(engine) {}
    void log(std::string_view line) override { e.m_host.appendLog(line); }
    // This flag is what makes the selecting and loading methods return when a handler calls them
    // from a pump during the run.
    void running(bool on) override {
        e.m_running = on;
        e.notify(BusyChanged);
    }
    void progressStart(int count) override {
        // Keeps the text already there; stockStarted sets the one for each stock.
        e.m_progress1 = ProgressState{count, 0, e.m_progress1.text, true};
        e.notify(Progress1);
    }
    void stockStarted(const std::string& key, std::string_view text) override {
        e.m_currentKey = key;
        e.m_progress1.text = std::string(text);
        e.notify(CurrentItem | Progress1);
    }
    void progress(int position) override {
        e.m_progress1.value = position;
        e.notify(Progress1);
    }
    void progressDone() override {
        e.m_progress1.visible = false;
        e.notify(Progress1);
    }
    // Takes the contents out of the run's lists, so the caller must not count on them afterwards.
    // A null dzh leaves List1 as it is and out of the notification.
    void stockShown(TdxSequenceList& tdx, dzh::DzhSequenceList* dzh) override {
        e.m_list2 = std::move(tdx);
        if (dzh) e.m_list1 = std::move(*dzh);
        e.notify(List2Changed | (dzh ? List1Changed : 0u));
    }
    // Takes over the string's contents and, unlike the other updates here, sends no notification.
    void imageSaved(std::string& image) override { e.m_text11 = std::move(image); }
    void tdxStringsShown(std::vector<tdx::TdxStringItem>&& items) override {
        // A string data set has no stock files: the stock list of a sequence one does not stay.
        e.m_list2 = std::move(items);
        e.m_list4BottomUp.clear();
        e.m_frame2Caption = "通达信数据";
        e.m_progress2.visible = false;
        e.notify(List2Changed | List4Changed | Frame2Caption | Progress2);
    }
    // A null list means that the strings could not be read: List1 becomes empty and
    // m_list1Readable false, so a later writeStrings refuses.
    void dzhStringsShown(dzh::StringEntryList* list) override {
        e.m_text11.clear();
        e.m_list1Readable = list != nullptr;
        e.m_list1 = list ? std::move(*list) : dzh::StringEntryList{};
        e.m_list3BottomUp.clear();
        e.m_list3Selected = -1;
        e.m_frame1Caption = "大智慧数据";
        e.m_progress1.visible = false;
        e.notify(List1Changed | List3Changed | List3Selection | Frame1Caption | Progress1);
    }
    void currentString(const std::string& key, const std::string& text) override {
        e.m_currentKey = key;
        e.m_text31 = text;
        e.notify(CurrentItem);
    }
    void lockWaiting(int waitMs) override { e.m_host.appendLog(lockWaitingLine(waitMs)); }
    void pump() override { e.m_host.pumpEvents(); }
    void wait(int ms) override { e.m_host.waitMilliseconds(ms); }
    bool stop() override { return e.m_host.stopRequested(); }

private:
    Engine& e;
};

// Here, where the mirror is complete.
Engine::Engine(Host& host, io::FileSystem& fs) : m_host(host), m_outside(fs) {}
Engine::~Engine() = default;

// Made anew for each operation from the two folders as they are set at that moment, so a changed
// folder counts from the next operation on.
io::ConfinedFileSystem Engine::confined() { return confine(m_outside, m_tdxFolder, m_dzhFolder); }


// Needs a valid m_tdxSelected, which runConversion has checked; the index is used here without a
// test.
Job Engine::selectedJob() const {
    const tdx::TdxDataDefinition& def = m_tdxNames[static_cast<std::size_t>(m_tdxSelected)];
    Job job;
    job.tdxFolder = m_tdxFolder;
    job.dzhFolder = m_dzhFolder;
    job.number = def.number;
    job.isString = def.isString();
    job.tdxName = def.name;
    job.dataName = dzhDataName();
    // The stocks as the list shows them, from its top.
    if (!job.isString) {
        job.keys.reserve(list4Count());
        // The same 8-character keys that clickList4 takes from the lines. They come from the list
        // in memory, so files added since it was loaded are not part of the job.
        for (std::size_t i = 0; i < list4Count(); ++i) job.keys.emplace_back(codec::firstChars(list4Item(i), 8));
    }
    return job;
}

RunResult Engine::runConversion(const RunOptions& options) {
    RunResult result;
    if (m_running) {
        result.end = RunResult::End::AlreadyRunning;
        return result;
    }
    // Collected in a flag so that a user with both sides missing sees both messages in one
    // attempt.
    bool failed = false;
    if (m_tdxNames.empty()) {
        m_host.showMessage("请先设置通达信路径或通达信自定义数据库");
        failed = true;
    }
    if (m_dzhNames.empty()) {
        m_host.showMessage("请先设置大智慧路径或大智慧自定义数据库");
        failed = true;
    }
    // Data sets that exist but are not selected also fail the check, without a message.
    if (failed || m_tdxSelected < 0 || m_dzhSelected < 0) {
        result.end = RunResult::End::CheckFailed;
        return result;
    }
    const bool sequence = !m_tdxNames[static_cast<std::size_t>(m_tdxSelected)].isString();
    // True when exactly one side is a sequence; the message names the kind the Dazhihui side would
    // need.
    if (sequence != (m_dzhDescription == "序列")) {
        m_host.showMessage(sequence ? "大智慧的类型也必须为 序列" : "大智慧的类型也必须为 字符串");
        result.sequence = sequence;
        result.end = RunResult::End::CheckFailed;
        return result;
    }
    RunMirror mirror(*this);
    result = run(selectedJob(), options, mirror, m_outside);
    // The window tells a run that found the folder held by the log line alone, as any failed run.
    if (result.end == RunResult::End::Busy) {
        // Starts from a fresh result, so nothing but the Failed end reaches the caller.
        result = RunResult{};
        result.end = RunResult::End::Failed;
    }
    return result;
}

}  // namespace convert
