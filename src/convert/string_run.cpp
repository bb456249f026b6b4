/*
 * Merges the lines of one Tongdaxin data number into a Dazhihui string file and saves the result.
 * runStrings reads both files, turns each item into a key and text with keyAndText, merges them
 * into the list in memory, and lets writeStringFile build and save the image. A read that fails
 * ends the run before anything is merged; a save that fails still ends it as completed, with
 * stringFileNotWritten set. Messages go through `log` or `events`, and the lists to show are
 * handed to `events` on each way out.
 */
#include "convert/string_run.h"

#include <algorithm>

#include "codec/gbk.h"
#include "codec/text.h"
#include "convert/run_parts.h"
#include "io/paths.h"
#include "io/save.h"

namespace convert {

std::optional<TdxStrings> readTdxStrings(io::FileSystem& fs, const std::string& tdxFolder, std::string_view numberText,
                                         const LogLine& log) {
    io::PathResolver resolver(fs);
    const std::string path = tdx::stringFilePath(resolver, tdxFolder);
    std::string text;
    auto st = fs.stat(path);
    // A folder at the path, or a stat error that isRefused does not count, gives no lines. A
    // refused stat goes on to the read, so that its error is logged instead of passing for a
    // missing file.
    if ((st && !st->isDirectory) || (!st && isRefused(st.error()))) {
        auto bytes = fs.readAllAtMost(path, kMaxStringFileBytes);
        if (!bytes) {
            log(" 读取通达信字符串数据失败: " + io::errorText(bytes.error()));
            return std::nullopt;
        }
        auto decoded = codec::decodeGbk(*bytes);
        if (!decoded.allValid) log(" 通达信字符串数据含有无效的GBK字节，已显示为�: " + path);
        text = std::move(decoded.text);
    }
    auto parsed = tdx::parseStringFile(text, numberText);
    return TdxStrings{std::move(parsed.inFileOrder), parsed.skippedEmptyText, parsed.skippedFewFields};
}

std::optional<dzh::StringEntryList> readDzhStrings(io::FileSystem& fs, const std::string& dzhFolder,
                                                   std::string_view dataName, const LogLine& log) {
    io::PathResolver resolver(fs);
    const std::string path = dzh::stringFilePath(resolver, dzhFolder, dataName);
    // No stat first, unlike the Tongdaxin side: a missing file fails this read and gives nullopt.
    auto bytes = fs.readAllAtMost(path, kMaxStringFileBytes);
    if (!bytes) {
        log(" 读取大智慧字符串数据失败: " + io::errorText(bytes.error()));
        return std::nullopt;
    }
    auto file = dzh::parseStringFile(std::move(*bytes));
    if (!file.validGbk) log(" 大智慧字符串数据含有无效的GBK字节，已显示为�，未改动的记录按原样保存: " + path);
    return dzh::StringEntryList(std::move(file));
}

std::pair<std::string, std::string> keyAndText(const tdx::TdxStringItem& it) {
    // Most items are an eight-character code and fields without a TAB: what the derivation
    // below gives them, without making the item's text.
    const auto noTab = [](const std::string& f) { return std::find(f.begin(), f.end(), '\t') == f.end(); };
    // Eight bytes that are also eight characters mean one byte each, so the code is the whole key.
    // A shorter code has to go the slow way, where the key runs on into what follows it.
    if (it.code.size() == 8 && codec::charCount(it.code) == 8 && noTab(it.code) && noTab(it.text) && noTab(it.extra))
        return {it.code, it.text + "," + it.extra};
    ItemFields fields = itemFields(it.itemText());
    return {std::move(fields.key), std::move(fields.text).value_or(std::string())};
}

// The key is cut by characters, not at the TAB: "600000\tab\tc" gives the key "600000\ta" and the
// text "ab,c". Fields after the third are dropped.
ItemFields itemFields(std::string_view item) {
    ItemFields fields{std::string(codec::firstChars(item, 8)), std::nullopt};
    auto parts = codec::split(item, '\t');
    if (parts.size() >= 3) fields.text = std::string(parts[1]) + "," + std::string(parts[2]);
    else if (parts.size() == 2) fields.text = std::string(parts[1]);
    return fields;
}

StringWrite writeStringFile(io::FileSystem& fs, const std::string& path, const dzh::StringEntryList& list,
                            backup::RunBackup* backup, bool rewriteUnchanged, const LogLine& log) {
    // Every later run would refuse to read a file over the limit: the old one stays.
    if (const std::uint64_t size = dzh::stringImageSize(list); size > kMaxStringFileBytes) {
        log(" 合并后的字符串数据文件将有" + std::to_string(size) + "字节，大于" + std::string(kMaxStringFileText) +
            "，以后无法读取，未写入，原文件保持原样: " + io::printableName(path));
        return {};
    }
    auto image = dzh::buildStringImage(list);
    // Compared before the save, so an unchanged file is neither backed up nor replaced; this
    // counts as ok but not written.
    if (!rewriteUnchanged && image.bytes == list.fileBytes()) {
        log(" 字符串数据无更新");
        return {true, false};
    }
    auto keepOld = [&]() -> std::expected<void, io::Error> {
        if (!backup) return {};
        return backup->keepOld(path, image.bytes);
    };
    if (auto saved = io::saveFileAtomically(fs, path, image.bytes, keepOld); !saved) {
        if (saved.error().error.code == io::ErrorCode::HeldOpen)
            log(heldOpenLine(path, "字符串数据"));
        else
            log(" 写入字符串数据失败，文件保持原样: " + io::errorText(saved.error().error));
        return {};
    }
    if (backup) backup->done(path);
    // The indexes count from the top of `list`, as its operator[] does, so they fit only the list
    // the image was built from.
    for (std::size_t i : image.cutEntries) log(" " + list[i].code + " 的代码或文字过长，已在字符边界截断");
    log(" 写入字符串数据完成");
    return {true, true};
}

RunResult runStrings(const Job& job, const RunOptions& options, RunEvents& events, io::FileSystem& fs,
                     backup::RunBackup* backup) {
    RunResult result;
    result.sequence = false;
    const LogLine log = [&events](std::string_view line) { events.log(line); };
    // Both sides are read afresh; the string run never yields, so nothing changes under it.
    const std::string numberText = std::to_string(job.number);
    std::optional<TdxStrings> tdxSide = readTdxStrings(fs, job.tdxFolder, numberText, log);
    if (!tdxSide) {
        events.tdxStringsShown({});
        result.end = RunResult::End::Failed;
        return result;
    }
    std::optional<dzh::StringEntryList> merged = readDzhStrings(fs, job.dzhFolder, job.dataName, log);
    // The folder check runs only when the file was read. On this way out nothing has been merged,
    // so the list shown is the file's own, or null if it was not read.
    if (!merged || refusedFolder(fs, job.dzhFolder, {}, options, events)) {
        events.tdxStringsShown(std::move(tdxSide->inFileOrder));
        events.dzhStringsShown(merged ? &*merged : nullptr);
        result.end = RunResult::End::Failed;
        return result;
    }
    events.running(true);
    io::PathResolver resolver(fs);
    if (!options.dryRun) removeStaleTemporariesLogged(events, fs, dzh::selfDataFolder(resolver, job.dzhFolder));

    // The window's list shows the file's last line on top, and the run goes from the top.
    const std::vector<tdx::TdxStringItem>& items = tdxSide->inFileOrder;
    // Walking backwards, lines A, B, C merge as C, B, A, and `last` ends as A. If A and C share an
    // eight-character code the file does not have yet, C adds the entry and A replaces its text,
    // so the first line wins and the counts are one added, one replaced.
    std::pair<std::string, std::string> last;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        last = keyAndText(*it);
        if (merged->merge(last.first, last.second)) ++result.stringEntriesReplaced;
        else ++result.stringEntriesAdded;
    }
    if (!items.empty()) events.currentString(last.first, last.second);
    result.stringLinesSkippedEmptyText = tdxSide->skippedEmptyText;
    result.stringLinesSkippedFewFields = tdxSide->skippedFewFields;
    bool ok = true;
    // The merge above ran in memory only, so a dry run has its real counts; `ok` stays true and
    // stringFileWritten keeps its default.
    if (options.dryRun) {
        // Value-only lines (an empty text field) are a common reason why nothing arrives.
        events.log(" 通达信数据号" + numberText + "未取用的行: 文字为空" + std::to_string(tdxSide->skippedEmptyText) +
                   "行, 字段少于五个" + std::to_string(tdxSide->skippedFewFields) + "行");
        events.log(" 将写入字符串数据: 新增" + std::to_string(result.stringEntriesAdded) + "条, 更新" +
                   std::to_string(result.stringEntriesReplaced) + "条(未写入)");
    } else {
        const std::string path = dzh::stringFilePath(resolver, job.dzhFolder, job.dataName);
        const StringWrite w = writeStringFile(fs, path, *merged, backup, options.rewriteUnchangedStrings, log);
        ok = w.ok;
        result.stringFileWritten = w.written;
    }
    events.running(false);
    // `items` refers to this vector, so it is moved out only after the last use of `items`.
    events.tdxStringsShown(std::move(tdxSide->inFileOrder));
    events.dzhStringsShown(&*merged);
    // Both sides were read: what fails now is the save of the file, which stays as it was. The
    // run went to its end, and says that the file was not written.
    result.stringFileNotWritten = !ok;
    result.end = RunResult::End::Completed;
    return result;
}

}  // namespace convert
