#include "convert/run_parts.h"

#include "io/temporaries.h"

namespace convert {

std::string fileName(const std::string& path) {
    auto pos = path.find_last_of(io::separator());
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string parentOf(const std::string& path) {
    auto pos = path.find_last_of(io::separator());
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

void removeStaleTemporariesLogged(Host& host, io::FileSystem& fs, const std::string& dir) {
    const io::SweepResult swept = io::removeStaleTemporaries(fs, dir);
    if (swept.removed > 0)
        host.appendLog(" 已删除中断的转换留下的临时文件" + std::to_string(swept.removed) + "个: " + dir);
    if (swept.failed > 0)
        host.appendLog(" 无法删除中断的转换留下的临时文件" + std::to_string(swept.failed) + "个: " + dir);
}

}  // namespace convert
