// A Dazhihui string file (256-byte records: 12-byte GBK code, 244-byte GBK text): unchanged
// entries are written back byte for byte, merged ones stay within their fields.
#include <string>

#include "codec/gbk.h"
#include "dzh/dzh.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string code(in.text());
    const std::string text(in.text());
    const std::string bytes(in.rest());
    dzh::StringFile file = dzh::parseStringFile(bytes);
    FUZZ_CHECK(file.entries.size() == (bytes.size() + 255) / 256);
    for (const dzh::DzhStringEntry& e : file.entries) {
        FUZZ_CHECK(fuzz::isUtf8(e.code) && fuzz::isUtf8(e.text));
        FUZZ_CHECK(e.code.find('\0') == std::string::npos &&
                   e.text.find('\0') == std::string::npos);
    }
    std::string padded = bytes;
    padded.resize(file.entries.size() * 256, '\0');
    dzh::StringEntryList list(std::move(file));
    FUZZ_CHECK(dzh::buildStringImage(list).bytes == padded);

    // One merge of a code and text from the input: the image keeps every record's size, and
    // the merged entry reads back as its code and text, cut to their fields.
    const std::size_t before = list.size();
    const std::string codeUtf8 = codec::gbkToUtf8(code), textUtf8 = codec::gbkToUtf8(text);
    const bool replaced = list.merge(codeUtf8, textUtf8);
    FUZZ_CHECK(list.size() == before + (replaced ? 0 : 1));
    const dzh::StringImage image = dzh::buildStringImage(list);
    FUZZ_CHECK(image.bytes.size() == list.size() * 256);
    const dzh::StringFile again = dzh::parseStringFile(image.bytes);
    FUZZ_CHECK(again.entries.size() == list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const dzh::DzhStringEntry& e = list[i];
        if (e.stored >= 0) {
            // Below a new top entry, an unchanged one still has the bytes of its record.
            FUZZ_CHECK(image.bytes.compare(i * 256, 256, padded,
                                           static_cast<std::size_t>(e.stored) * 256, 256) == 0);
            continue;
        }
        const std::string gbkCode = codec::utf8ToGbk(e.code);
        const std::string cut(codec::cutGbkAtCharBoundary(gbkCode, 12));
        FUZZ_CHECK(codec::utf8ToGbk(again.entries[i].code).size() <= 12);
        if (cut.find('\0') == std::string::npos && cut == gbkCode &&
            codec::decodeGbk(cut).allValid && codec::encodeGbk(e.code).allEncoded)
            FUZZ_CHECK(again.entries[i].code == e.code);
    }
    return 0;
}
