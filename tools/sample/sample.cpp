/*
 * Fills a folder tree with made-up stock data: definitions, one binary sequence file per stock and
 * a text file of string data, plus, when a second folder is given, a partly converted counterpart
 * there. Everything is computed from the stock and record indexes, with no randomness or clock, so
 * the same options give the same contents. generate() takes names, dates and values from the same
 * helpers that stockKey, recordDate and recordValue offer to callers, who can thus work out what a
 * file must hold without reading it.
 */
#include "sample/sample.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "codec/gbk.h"
#include "codec/values.h"

namespace sample {

namespace fs = std::filesystem;

namespace {

// Going through char8_t makes the path read the bytes as UTF-8; a plain char string would be taken
// in the ANSI code page on Windows.
fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

bool writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// Builds one 60-byte record: number in bytes 0 and 1, low byte first, kind in byte 4, GBK name
// from byte 8. The name is cut at 52 bytes, since 8 + 52 fills the record; unused bytes stay zero.
std::string definition(unsigned number, unsigned char kind, const std::string& name) {
    std::string rec(60, '\0');
    rec[0] = static_cast<char>(number & 0xFF);
    rec[1] = static_cast<char>(number >> 8);
    rec[4] = static_cast<char>(kind);
    std::string gbk = codec::utf8ToGbk(name);
    std::memcpy(rec.data() + 8, gbk.data(), std::min<std::size_t>(gbk.size(), 52));
    return rec;
}

void putRecord(std::string& out, std::uint32_t first, float value) {
    unsigned char b[8];
    codec::writeU32(b, first);
    std::memcpy(b + 4, &value, 4);
    out.append(reinterpret_cast<const char*>(b), 8);
}

// Trading days from 1991-01-02 on, weekends left out.
std::vector<codec::CivilDate> makeDays(int count) {
    std::vector<codec::CivilDate> days;
    days.reserve(static_cast<std::size_t>(count));
    std::int64_t d = codec::daysFromCivil({1991, 1, 2});
    while (static_cast<int>(days.size()) < count) {
        // Sunday is 0 and Saturday 6. 1991-01-02 is day 7671, and 7675 % 7 = 3, a Wednesday, so it
        // is kept; index 3 is then Monday 1991-01-07.
        const std::int64_t weekday = (d + 4) % 7;   // 1970-01-01 was a Thursday (4)
        if (weekday != 0 && weekday != 6) days.push_back(codec::civilFromDays(d));
        ++d;
    }
    return days;
}

const char* const kThemes[] = {"人工智能", "新能源汽车", "半导体", "医药", "白酒", "光伏", "军工", "银行"};

}  // namespace

// Even indexes give market 1 and odd ones market 0, each counting up by itself: 0 to 3 become
// 1_600000, 0_000001, 1_600001, 0_000002.
std::string stockKey(int i) {
    char buf[16];
    if (i % 2 == 0) std::snprintf(buf, sizeof buf, "1_%06d", 600000 + i / 2);
    else std::snprintf(buf, sizeof buf, "0_%06d", 1 + i / 2);
    return buf;
}

float recordValue(int stock, int record) {
    // A price-like walk in cents, so every value has an exact three-decimal text.
    unsigned h = static_cast<unsigned>(stock) * 2654435761u ^ static_cast<unsigned>(record) * 40503u;
    // The hash is unsigned, so its overflow wraps harmlessly. For stock 0, record 1 it ends as
    // 40499, which leaves 50 after % 97: 1000 + 0 + 1 + 50 = 1051 cents, or 10.51.
    h ^= h >> 13;
    const int cents = 1000 + (stock * 37) % 5000 + record % 700 + static_cast<int>(h % 97);
    return static_cast<float>(cents / 100.0);
}

unsigned recordDate(int record) {
    // Each thread keeps its own calendar, so no lock is needed. A longer one starts with the same
    // days, so rebuilding it never changes an earlier answer; record must not be negative.
    static thread_local std::vector<codec::CivilDate> days;
    if (static_cast<int>(days.size()) <= record) days = makeDays(std::max(record + 1, 12000));
    const codec::CivilDate& d = days[static_cast<std::size_t>(record)];
    return static_cast<unsigned>(d.year * 10000 + d.month * 100 + d.day);
}

// Stops at the first failure it reports and leaves the files written so far in place.
std::expected<void, std::string> generate(const Options& o) {
    std::error_code ec;
    const fs::path signals = pathOf(o.tdxFolder) / "T0002" / "signals";
    const fs::path seqDir = signals / ("signals_user_" + std::to_string(kSequenceNumber));
    fs::create_directories(seqDir, ec);
    if (ec) return std::unexpected("cannot create " + seqDir.string() + ": " + ec.message());

    // The window lists the definitions last first, so the main sequence data set goes last.
    std::string defs;
    if (o.extraSets) defs += definition(4, 0, "备注");
    defs += definition(kStringNumber, 0, "题材");
    if (o.extraSets) {
        defs += definition(2, 1, "资金流向");
        fs::create_directories(signals / "signals_user_2", ec);
    }
    defs += definition(kSequenceNumber, 1, "日线指标");
    if (!writeFile(signals / "datacfg.dat", defs)) return std::unexpected("cannot write datacfg.dat");

    std::vector<codec::CivilDate> days = makeDays(o.records);
    std::string tdxImage, dzhImage;
    fs::path dzhSeq;
    if (!o.dzhFolder.empty()) {
        dzhSeq = pathOf(o.dzhFolder) / "USERDATA" / "SelfData" / pathOf(kDzhSequenceName);
        fs::create_directories(dzhSeq, ec);
        if (ec) return std::unexpected("cannot create " + dzhSeq.string() + ": " + ec.message());
        if (o.extraSets) fs::create_directories(dzhSeq.parent_path() / pathOf("空数据"), ec);
    }
    for (int s = 0; s < o.stocks; ++s) {
        tdxImage.clear();
        dzhImage.clear();
        const std::string key = stockKey(s);
        for (int r = 0; r < o.records; ++r) {
            const codec::CivilDate& d = days[static_cast<std::size_t>(r)];
            const float v = recordValue(s, r);
            putRecord(tdxImage, static_cast<std::uint32_t>(d.year * 10000 + d.month * 100 + d.day), v);
            // What an earlier conversion of the first records wrote.
            if (!dzhSeq.empty() && s % 2 == 0 && r < o.existing) {
                unsigned char b[8];
                // Dates here are seconds since 1970 at midnight, not the yyyymmdd number of the
                // other side: 1991-01-02 is 7671 * 86400 = 662774400.
                codec::writeU32(b, static_cast<std::uint32_t>(codec::daysFromCivil(d) * 86400));
                // The value is encoded from its text form, whereas putRecord stores the raw bytes
                // of the float.
                auto enc = codec::EncodeSequenceValue(codec::FormatValueText(v));
                std::memcpy(b + 4, enc.data(), 4);
                dzhImage.append(reinterpret_cast<const char*>(b), 8);
            }
        }
        if (!writeFile(seqDir / (key + ".dat"), tdxImage)) return std::unexpected("cannot write " + key + ".dat");
        // Stocks with an odd index, or a run without existing records, leave the image empty and
        // get no file.
        if (!dzhImage.empty()) {
            std::string code = (key[0] == '1' ? "SH" : "SZ") + key.substr(2);
            if (!writeFile(dzhSeq / (code + ".Dat"), dzhImage)) return std::unexpected("cannot write " + code + ".Dat");
        }
    }

    // String data: data set 3 for every stock, data set 4 for a few; GBK text, CR LF lines.
    std::string lines;
    for (int s = 0; s < o.stocks; ++s) {
        const std::string key = stockKey(s);
        const std::string market = key.substr(0, 1), code = key.substr(2);
        lines += market + "|" + code + "|" + std::to_string(kStringNumber) + "|" + kThemes[s % 8] + "|" +
                 std::to_string(s % 5) + "\r\n";
        if (o.extraSets && s % 7 == 0) lines += market + "|" + code + "|4|关注|0\r\n";
    }
    if (!writeFile(signals / "extern_user.txt", codec::utf8ToGbk(lines))) return std::unexpected("cannot write extern_user.txt");

    if (!o.dzhFolder.empty()) {
        // A string data set that already knows a few stocks, and one it does not.
        std::string str;
        // Appends one 256-byte record, zero padded: 12 bytes for the code and 244 for the text,
        // both in GBK and cut to fit.
        auto record = [&](const std::string& code, const std::string& text) {
            std::string rec(256, '\0');
            std::string c = codec::utf8ToGbk(code), t = codec::utf8ToGbk(text);
            std::memcpy(rec.data(), c.data(), std::min<std::size_t>(c.size(), 12));
            std::memcpy(rec.data() + 12, t.data(), std::min<std::size_t>(t.size(), 244));
            str += rec;
        };
        // The first two codes are those of stocks 0 and 1. The third would need index 176002, as
        // 600000 + 88001 = 688001, so smaller runs do not generate it.
        record("SH600000", "旧题材,0");
        record("SZ000001", "旧题材,1");
        record("SH688001", "科创板,2");
        if (!writeFile(dzhSeq.parent_path() / pathOf(std::string(kDzhStringName) + ".str"), str))
            return std::unexpected("cannot write the string data set");
    }
    return {};
}

}  // namespace sample
