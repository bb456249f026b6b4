/*
 * Builds single fixed-size binary records in memory, with text converted to GBK and unused bytes
 * left zero.
 */
#pragma once
#include <cstring>
#include <string>

#include "codec/gbk.h"
#include "test_support.h"

// Small installations written byte by byte, so a test shows exactly what is on disk.
namespace fixtures {

// The name starts at byte 8 and must fit in 52 bytes; a longer one would lengthen the record.
inline std::string definition(unsigned number, int kind, const std::string& nameUtf8) {
    std::string rec(60, '\0');
    rec[0] = static_cast<char>(number & 0xFF);
    rec[1] = static_cast<char>(number >> 8);
    rec[4] = static_cast<char>(kind);
    std::string gbk = codec::utf8ToGbk(nameUtf8);
    rec.replace(8, gbk.size(), gbk);
    return rec;
}

// The date is stored low byte first, the float as it lies in memory.
inline std::string tdxRecord(unsigned date, float v) {
    std::string r(8, '\0');
    for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(i)] = static_cast<char>((date >> (8 * i)) & 0xFF);
    std::memcpy(r.data() + 4, &v, 4);
    return r;
}

// Text has 244 bytes, from 12 to 256.
inline std::string strRecord(const std::string& code, const std::string& textUtf8) {
    std::string r(256, '\0');
    r.replace(0, code.size(), code);
    std::string t = codec::utf8ToGbk(textUtf8);
    r.replace(12, t.size(), t);
    return r;
}

}  // namespace fixtures
