// The settings file (profile rules on GBK bytes): any file image parses, and a value that the
// writer takes (a section, key and value that checkIniText lets through, in their GBK form)
// reads back exactly; storing it again changes nothing.
#include <string>

#include "codec/gbk.h"
#include "fuzz_check.h"
#include "settings/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string_view rawSection = in.text(), rawKey = in.text(), rawValue = in.text();
    const std::string file(in.rest());
    (void)settings::findProfileValue(file, rawSection, rawKey);
    (void)settings::profileValueText(rawValue);

    // What writeIniValue does with texts it was given: check them, then store their GBK form,
    // into a file that is plain ANSI text.
    const std::string section = codec::gbkToUtf8(rawSection), key = codec::gbkToUtf8(rawKey),
                      value = codec::gbkToUtf8(rawValue);
    if (settings::checkIniText(section, key, value)) return 0;
    if (file.find('\0') != std::string::npos || file.starts_with("\xEF\xBB\xBF") ||
        file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF"))
        return 0;
    const std::string s = codec::utf8ToGbk(section), k = codec::utf8ToGbk(key),
                      v = codec::utf8ToGbk(value);
    const std::string written = settings::withProfileValue(file, s, k, v);
    const auto back = settings::findProfileValue(written, s, k);
    FUZZ_CHECK(back && *back == v);
    FUZZ_CHECK(settings::withProfileValue(written, s, k, v) == written);
    return 0;
}
