// A Tongdaxin sequence file (8-byte records: date digits, single), its item texts, and its merge
// into a Dazhihui file made of the rest of the input: the merge must add exactly what comparing
// every line with every line adds, and keep every stored record's bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "codec/values.h"
#include "dzh/dzh.h"
#include "fuzz_check.h"
#include "tdx/tdx.h"

namespace {

std::string lineOf(const tdx::TdxRecord& r) {
    const std::string digits = std::to_string(r.date);
    return "SH600000\t" + digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" +
           digits.substr(6, 2) + "\t" + codec::FormatValueText(r.value);
}

bool taken(std::uint32_t date) {
    if (date <= 19790101u || date > 99999999u) return false;
    const std::string digits = std::to_string(date);
    const auto d = codec::parseDateText(digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" +
                                        digits.substr(6, 2));
    return d && codec::EncodeSequenceTime(digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" +
                                          digits.substr(6, 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // The first two bytes say how much of the rest is the Dazhihui file.
    const std::size_t split = (std::size_t{in.byte()} | std::size_t{in.byte()} << 8) * 8;
    const std::string dzhBytes(in.take(split));
    // A copy of exactly its size, so that reading past the last record is caught.
    const std::vector<char> tdxBytes(in.rest().begin(), in.rest().end());
    const tdx::RecordView records(std::string_view(tdxBytes.data(), tdxBytes.size()));
    FUZZ_CHECK(records.size() == tdxBytes.size() / 8);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string item = tdx::sequenceItemText("1_600000", records[i]);
        FUZZ_CHECK(item.starts_with("1_600000\t" + tdx::dateDigits(records[i].date) + "\t"));
    }

    dzh::DzhSequenceList list = dzh::parseSequenceFile("SH600000", dzhBytes);
    const std::size_t stored = list.size();
    const std::size_t added = dzh::MergeNewTdxRecords(records, list);
    FUZZ_CHECK(list.size() == stored + added && added <= records.size());
    const std::string image = dzh::BuildDzhSequenceImage(list);
    FUZZ_CHECK(image.size() == list.size() * 8 + list.trailing().size());
    // The stored records follow the new ones, last stored first, byte for byte.
    for (std::size_t j = 0; j < list.wholeRecords; ++j)
        FUZZ_CHECK(
            image.compare((added + j) * 8, 8, dzhBytes, (list.wholeRecords - 1 - j) * 8, 8) == 0);

    // The plain way, for inputs small enough to compare every pair.
    if (records.size() * (stored + records.size()) <= 200000) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < list.wholeRecords; ++i)
            lines.push_back(dzh::itemText("SH600000", list.storedItem(i)));
        std::size_t naive = 0;
        for (std::size_t k = records.size(); k-- > 0;) {
            if (!taken(records.date(k))) continue;
            const std::string line = lineOf(records[k]);
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
            lines.push_back(line);
            FUZZ_CHECK(dzh::itemText("SH600000", list.added[naive]) == line);
            ++naive;
        }
        FUZZ_CHECK(naive == added);
    }
    return 0;
}
