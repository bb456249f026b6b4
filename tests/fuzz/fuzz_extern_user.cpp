// extern_user.txt: GBK lines "market|code|number|text|extra", each ended by LF with any CRs
// before it.
#include <algorithm>
#include <string>

#include "codec/gbk.h"
#include "fuzz_check.h"
#include "tdx/tdx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // The input's first text is the number to look for and all that remains is the file, so the
    // number has to be taken before rest().
    const std::string number(in.text());
    const std::string text = codec::gbkToUtf8(in.rest());
    FUZZ_CHECK(fuzz::isUtf8(text));
    const tdx::StringFile file = tdx::parseStringFile(text, number);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Text with n LFs has at most n + 1 lines, the last perhaps unended, and a line may count once
    // at most.
    FUZZ_CHECK(file.inFileOrder.size() + file.skippedEmptyText + file.skippedFewFields <=
               lines + 1);
    for (const tdx::TdxStringItem& item : file.inFileOrder) {
        FUZZ_CHECK(item.code.starts_with("SZ") || item.code.starts_with("SH"));
        FUZZ_CHECK(!item.text.empty());
        // Fields never run into each other or across a line.
        for (const std::string* f : {&item.code, &item.text, &item.extra}) {
            FUZZ_CHECK(f->find('|') == std::string::npos);
            FUZZ_CHECK(f->find('\n') == std::string::npos);
        }
        // The two-letter prefix checked above is cut off, because the file has the bare code:
        // SH600000 is looked for as 600000|number|text|extra.
        FUZZ_CHECK(text.find(item.code.substr(2) + "|" + number + "|" + item.text + "|" +
                             item.extra) != std::string::npos);
    }
    return 0;
}
