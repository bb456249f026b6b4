// A Dazhihui sequence file (8-byte records: unsigned seconds, single) and its texts: written
// back unmerged it gives its own bytes again, and its record text encodes to one record each.
#include <string>

#include "codec/text.h"
#include "codec/values.h"
#include "dzh/dzh.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const dzh::DzhSequenceList list = dzh::parseSequenceFile("SH600000", bytes);
    FUZZ_CHECK(list.size() == size / 8 && list.trailing().size() == size % 8);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const dzh::DzhSequenceItem item = list.storedItem(i);
        const std::string date = dzh::dateText(item);
        FUZZ_CHECK(date.size() == 10 && codec::parseDateText(date));
        FUZZ_CHECK(date == codec::DecodeSequenceTime(
                               reinterpret_cast<const unsigned char*>(bytes.data()) + i * 8));
        FUZZ_CHECK(dzh::itemText(list.code, item) ==
                   "SH600000\t" + date + "\t" + dzh::valueText(item));
    }
    // Unmerged, the image holds the stored records from the last to the first, then the rest.
    const std::string image = dzh::BuildDzhSequenceImage(list);
    FUZZ_CHECK(image.size() == size);
    for (std::size_t j = 0; j < list.wholeRecords; ++j)
        FUZZ_CHECK(image.compare(j * 8, 8, bytes, (list.wholeRecords - 1 - j) * 8, 8) == 0);
    FUZZ_CHECK(image.substr(list.wholeRecords * 8) == list.trailing());

    const std::string text = dzh::BuildDzhRecordText(list);
    const std::string fromText = dzh::BuildDzhSequenceImageFromText(text);
    FUZZ_CHECK(fromText.size() == list.size() * 8);
    // Through its texts a record keeps its day and its value text.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const dzh::DzhSequenceItem original = list.at(i);
        const dzh::DzhSequenceItem again =
            dzh::parseSequenceFile("SH600000", fromText.substr(i * 8, 8)).storedItem(0);
        FUZZ_CHECK(dzh::dateText(again) == dzh::dateText(original));
        FUZZ_CHECK(dzh::valueText(again) == dzh::valueText(original));
    }
    return 0;
}
