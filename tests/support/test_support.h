#pragma once
// Shared by the core tests: temporary folders, byte fixtures, and a file seam that fails on
// demand at one chosen call.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "io/file_system.h"

namespace testing_support {

// Which calls the fault loops fail: every one on Linux; under Wine, where each file call costs
// many times as much, every fourth: the logic is the same, and the Win32 seam is still met at
// each kind of call.
#ifdef _WIN32
inline constexpr int kEveryNthCall = 4;
#else
inline constexpr int kEveryNthCall = 1;
#endif

// A fresh folder under the system's temporary folder, removed again at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& path() const { return m_path; }
    // path + separator + each part
    [[nodiscard]] std::string at(std::initializer_list<std::string> parts) const;

private:
    std::string m_path;
};

[[nodiscard]] std::string bytes(std::initializer_list<int> b);
[[nodiscard]] std::string hex(const std::string& data);   // "AA 13 34 01"
void writeFile(const std::string& path, const std::string& data);   // creates folders
// An existing file made `size` bytes long by writing its last byte (sparse where the system
// allows). Not std::filesystem::resize_file: MinGW's asks every volume for its free space,
// which under Wine fails now and then ("File too large").
void growFile(const std::string& path, std::uint64_t size);
[[nodiscard]] std::string readFile(const std::string& path);
[[nodiscard]] bool exists(const std::string& path);
[[nodiscard]] std::vector<std::string> listNames(const std::string& dir);   // sorted
[[nodiscard]] std::filesystem::path fsPath(const std::string& utf8);

// Passes every call on to another file system (the real one): a test's own seam overrides only
// the calls it changes.
class ForwardingFileSystem : public io::FileSystem {
public:
    explicit ForwardingFileSystem(io::FileSystem& inner = io::systemFileSystem()) : m_inner(inner) {}
    std::expected<std::vector<io::DirEntry>, io::Error> list(const std::string& dir) override { return m_inner.list(dir); }
    std::expected<std::vector<std::string>, io::Error> listNames(const std::string& dir) override {
        return m_inner.listNames(dir);
    }
    std::expected<io::FileStatus, io::Error> stat(const std::string& path) override { return m_inner.stat(path); }
    std::expected<std::string, io::Error> readAll(const std::string& path) override { return m_inner.readAll(path); }
    std::expected<std::string, io::Error> readAllAtMost(const std::string& path, std::uint64_t maxBytes) override {
        return m_inner.readAllAtMost(path, maxBytes);
    }
    std::expected<std::unique_ptr<io::WriteFile>, io::Error> openWrite(const std::string& path, bool exclusive) override {
        return m_inner.openWrite(path, exclusive);
    }
    std::expected<void, io::Error> rename(const std::string& from, const std::string& to) override {
        return m_inner.rename(from, to);
    }
    std::expected<void, io::Error> remove(const std::string& path) override { return m_inner.remove(path); }
    std::expected<void, io::Error> keepPermissions(const std::string& existing, const std::string& replacement) override {
        return m_inner.keepPermissions(existing, replacement);
    }
    std::expected<void, io::Error> link(const std::string& existing, const std::string& newName) override {
        return m_inner.link(existing, newName);
    }
    std::expected<void, io::Error> makeDirectory(const std::string& path) override {
        return m_inner.makeDirectory(path);
    }
    std::expected<void, io::Error> removeDirectory(const std::string& path) override {
        return m_inner.removeDirectory(path);
    }
    bool caseSensitive() const override { return m_inner.caseSensitive(); }

protected:
    io::FileSystem& m_inner;
};

// Wraps the real file system; fails the n-th call (1-based) of one operation, every call on a
// path that matches, or every call from the n-th on (a program killed there: nothing it does
// afterwards reaches the disk).
class FaultyFileSystem final : public io::FileSystem {
public:
    enum class Op { List, Stat, ReadAll, OpenWrite, Write, Flush, Close, Rename, Remove, Link, MakeDirectory,
                    RemoveDirectory, Count };
    explicit FaultyFileSystem(io::FileSystem& real = io::systemFileSystem()) : m_real(real) {}

    void failNth(Op op, int n, io::ErrorCode code = io::ErrorCode::AccessDenied) {
        std::lock_guard lock(m_mutex);
        m_op = op;
        m_nth = n;
        m_code = code;
        m_count = 0;
    }
    // The n-th call of any operation (1-based, counted over all of them) and every later one fail.
    void failFrom(int n, io::ErrorCode code = io::ErrorCode::AccessDenied) {
        std::lock_guard lock(m_mutex);
        m_from = n;
        m_code = code;
    }
    // The n-th call of any operation (1-based, counted over all of them) fails, alone.
    void failOnly(int n, io::ErrorCode code = io::ErrorCode::AccessDenied) {
        std::lock_guard lock(m_mutex);
        m_only = n;
        m_code = code;
    }
    // Calls of every operation so far.
    [[nodiscard]] int totalCalls() const {
        std::lock_guard lock(m_mutex);
        return m_total;
    }
    // Every call of op whose path contains `part` fails.
    void failPath(Op op, std::string part, io::ErrorCode code = io::ErrorCode::AccessDenied) {
        std::lock_guard lock(m_mutex);
        m_pathOp = op;
        m_pathPart = std::move(part);
        m_pathCode = code;
    }
    [[nodiscard]] int calls(Op op) const {
        std::lock_guard lock(m_mutex);
        return m_calls[static_cast<int>(op)];
    }

    std::expected<std::vector<io::DirEntry>, io::Error> list(const std::string& dir) override;
    std::expected<io::FileStatus, io::Error> stat(const std::string& path) override;
    std::expected<std::string, io::Error> readAll(const std::string& path) override;
    std::expected<std::unique_ptr<io::WriteFile>, io::Error> openWrite(const std::string& path, bool exclusive) override;
    std::expected<void, io::Error> rename(const std::string& from, const std::string& to) override;
    std::expected<void, io::Error> remove(const std::string& path) override;
    std::expected<void, io::Error> keepPermissions(const std::string& existing,
                                                   const std::string& replacement) override {
        return m_real.keepPermissions(existing, replacement);
    }
    std::expected<void, io::Error> link(const std::string& existing, const std::string& newName) override;
    std::expected<void, io::Error> makeDirectory(const std::string& path) override;
    std::expected<void, io::Error> removeDirectory(const std::string& path) override;
    bool caseSensitive() const override { return m_real.caseSensitive(); }

    // true when this call must fail
    bool shouldFail(Op op, const std::string& path);
    io::Error fault(const std::string& path, Op op) const;

private:
    // Files are saved on a thread of their own during a run.
    mutable std::mutex m_mutex;
    io::FileSystem& m_real;
    Op m_op = Op::List;
    int m_nth = 0;
    int m_count = 0;
    int m_from = 0;
    int m_only = 0;
    int m_total = 0;
    io::ErrorCode m_code = io::ErrorCode::AccessDenied;
    Op m_pathOp = Op::List;
    std::string m_pathPart;
    io::ErrorCode m_pathCode = io::ErrorCode::AccessDenied;
    int m_calls[static_cast<int>(Op::Count)] = {};
};

}  // namespace testing_support
