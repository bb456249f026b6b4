// datacfg.dat: 60-byte data definitions, a GBK name of at most 52 bytes in each.
#include <cstring>

#include "codec/gbk.h"
#include "fuzz_check.h"
#include "tdx/tdx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tdx::DefinitionsFile file = tdx::parseDefinitions(bytes);
    FUZZ_CHECK(file.inFileOrder.size() == size / tdx::kDefinitionSize);
    FUZZ_CHECK(file.trailingBytes == size % tdx::kDefinitionSize);
    for (std::size_t k = 0; k < file.inFileOrder.size(); ++k) {
        const tdx::TdxDataDefinition& d = file.inFileOrder[k];
        const char* rec = bytes.data() + k * tdx::kDefinitionSize;
        FUZZ_CHECK(d.number == static_cast<std::uint16_t>(static_cast<unsigned char>(rec[0]) |
                                                          static_cast<unsigned char>(rec[1]) << 8));
        FUZZ_CHECK(!d.kindText.empty() && d.kindText.size() <= 2);
        FUZZ_CHECK(d.isString() == (rec[4] == 0));
        FUZZ_CHECK(fuzz::isUtf8(d.name));
        // The name ends at its NUL or at the end of its field, never beyond the record.
        const std::size_t len = strnlen(rec + 8, 52);
        const codec::GbkDecodeResult decoded = codec::decodeGbk(std::string_view(rec + 8, len));
        FUZZ_CHECK(decoded.text == d.name);
        // Valid GBK names read back as the same bytes.
        if (decoded.allValid)
            FUZZ_CHECK(codec::utf8ToGbk(d.name) == std::string_view(rec + 8, len));
    }
    return 0;
}
