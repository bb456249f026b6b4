#include "io/file_system.h"

#include "codec/text.h"

#include <atomic>

namespace io {

namespace {
std::atomic<bool> g_syncOnSave{false};
}
void setSyncOnSave(bool on) { g_syncOnSave.store(on); }
bool syncOnSave() { return g_syncOnSave.load(); }

// Numbers as the classic runtime error numbers users of these programs know from other tools.
int errorNumber(const Error& e) {
    switch (e.code) {
        case ErrorCode::NotFound: return 53;
        case ErrorCode::PathNotFound: return 76;
        case ErrorCode::AccessDenied: return 70;
        case ErrorCode::HeldOpen: return 70;
        case ErrorCode::IsDirectory: return 75;
        case ErrorCode::NotDirectory: return 76;
        case ErrorCode::DiskFull: return 61;
        case ErrorCode::ReadFailed: return 57;
        case ErrorCode::WriteFailed: return 57;
        case ErrorCode::ShortWrite: return 61;
        case ErrorCode::TooLarge:
            return 7;
        case ErrorCode::ReadOnly:
            return 75;
        case ErrorCode::AlreadyExists: return 58;
        case ErrorCode::IsLink: return 75;
        case ErrorCode::NotRegular: return 75;
        case ErrorCode::NameTooLong: return 52;
        case ErrorCode::Other: return 75;
    }
    return 75;
}

std::string errorText(const Error& e) {
    std::string text;
    switch (e.code) {
        case ErrorCode::NotFound: text = "文件未找到"; break;
        case ErrorCode::PathNotFound: text = "路径未找到"; break;
        case ErrorCode::AccessDenied: text = "没有权限或文件被占用"; break;
        case ErrorCode::HeldOpen: text = "文件被其他程序占用"; break;
        case ErrorCode::IsDirectory: text = "路径是文件夹"; break;
        case ErrorCode::NotDirectory: text = "路径不是文件夹"; break;
        case ErrorCode::DiskFull: text = "磁盘已满"; break;
        case ErrorCode::ReadFailed: text = "读取失败"; break;
        case ErrorCode::WriteFailed: text = "写入失败"; break;
        case ErrorCode::ShortWrite: text = "写入不完整"; break;
        case ErrorCode::TooLarge:
            text = "文件过大";
            break;
        case ErrorCode::ReadOnly:
            text = "文件为只读，未替换";
            break;
        case ErrorCode::AlreadyExists: text = "文件已存在"; break;
        case ErrorCode::IsLink: text = "是链接(符号链接、联接或重解析点)，不跟随，未处理"; break;
        case ErrorCode::NotRegular: text = "不是普通文件(管道、设备或套接字)，未处理"; break;
        case ErrorCode::NameTooLong: text = "文件名或路径过长，系统无法处理"; break;
        case ErrorCode::Other: text = "路径/文件访问错误"; break;
    }
    if (!e.path.empty()) text += " " + printableName(e.path);
    return text;
}

std::expected<std::string, Error> FileSystem::readAllAtMost(const std::string& path,
                                                            std::uint64_t maxBytes) {
    const auto tooLarge = [&] {
        return std::unexpected(Error{ErrorCode::TooLarge, 0, path, "file too large"});
    };
    if (auto st = stat(path); st && !st->isDirectory && st->size > maxBytes) return tooLarge();
    auto bytes = readAll(path);
    // It may have grown since.
    if (bytes && bytes->size() > maxBytes) return tooLarge();
    return bytes;
}

std::string printableName(std::string_view name) { return codec::printable(name); }

bool FileExists(FileSystem& fs, const std::string& path) {
    auto st = fs.stat(path);
    return st && !st->isDirectory;
}

}  // namespace io
