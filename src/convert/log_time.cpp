/*
 * Turns a time point into fixed-width local-time text for logs: codec::localDateTime splits it
 * into calendar fields, and snprintf pads each with zeros.
 */
#include "convert/log_time.h"

#include <cstdio>

#include "codec/values.h"

namespace convert {

std::string logTimeText(std::chrono::system_clock::time_point when) {
    const codec::DateTime t = codec::localDateTime(when);
    char buf[16];
    // 14:03:07 takes eight characters and a terminator; snprintf cuts longer text to fit buf.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string logDateTimeText(std::chrono::system_clock::time_point when) {
    const codec::DateTime t = codec::localDateTime(when);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.hour,
                  t.minute, t.second);
    return buf;
}

}  // namespace convert
