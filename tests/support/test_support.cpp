/*
 * Gives tests temporary folders, plain file helpers and a file system whose calls fail on demand.
 * Paths are UTF-8 strings throughout and become native paths only at the point of use. In
 * FaultyFileSystem each operation first asks shouldFail, which counts the call and applies the
 * rules set by the test; then it either returns the error made by fault or passes the call to the
 * real file system. Files it opens are wrapped so that their writes, flushes and closes go through
 * the same counters.
 */
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

// Going through char8_t makes the path read the bytes as UTF-8 on every platform; a plain char
// string would be taken in the system's own narrow encoding, which on Windows need not be UTF-8.
fs::path fsPath(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

static std::string utf8Of(const fs::path& p) {
    auto u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

TempDir::TempDir() {
    // Shared by all instances, so two folders made within one clock tick still get different
    // names.
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path p = fs::temp_directory_path() /
                 ("tdx2dzh-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(p);
    m_path = utf8Of(p);
}

TempDir::~TempDir() {
    // Every call here takes the error code form, because an exception leaving a destructor would
    // end the test program.
    std::error_code ec;
    // Tests may leave read-only folders behind; give the rights back before removing.
    for (auto it = fs::recursive_directory_iterator(fsPath(m_path), ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator visits only what lies below the folder, so the folder itself needs its rights
    // restored separately.
    fs::permissions(fsPath(m_path), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(fsPath(m_path), ec);
}

std::string TempDir::at(std::initializer_list<std::string> parts) const {
    std::string p = m_path;
    for (const auto& part : parts) p += std::string(io::separator()) + part;
    return p;
}

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

std::string hex(const std::string& data) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) out += ' ';
        // Without the cast a byte such as 0xAA could be negative, and the shift would give an
        // index outside the digits. As unsigned it splits into 10 and 10, giving "AA".
        auto c = static_cast<unsigned char>(data[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void writeFile(const std::string& path, const std::string& data) {
    fs::path p = fsPath(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    // An existing file is emptied first, and binary mode keeps line breaks from being translated.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void growFile(const std::string& path, std::uint64_t size) {
    // Opening for both input and output keeps the existing content and does not create a missing
    // file.
    std::fstream f(fsPath(path), std::ios::binary | std::ios::in | std::ios::out);
    // For a size of 100 this moves to offset 99, and the one byte put there makes 100. The size
    // must be at least 1.
    f.seekp(static_cast<std::streamoff>(size - 1));
    f.put('\0');
    // The byte may wait in the stream's buffer until now, so a full disk shows only here. A failed
    // open ends here as well.
    if (!f.flush()) throw std::runtime_error("cannot grow " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream f(fsPath(path), std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string, the same as an empty file; use exists
    // where the difference matters.
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) { return fs::exists(fsPath(path)); }

std::vector<std::string> listNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a missing folder yields an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(fsPath(dir), ec)) names.push_back(utf8Of(e.path().filename()));
    // The order of a directory listing is not fixed, and tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- FaultyFileSystem -------------------------------------------------------------------------

bool FaultyFileSystem::shouldFail(Op op, const std::string& path) {
    std::lock_guard lock(m_mutex);
    // Counted before any rule is applied, so failing calls are included in the totals.
    ++m_calls[static_cast<int>(op)];
    ++m_total;
    // The total is at least 1 by now, so the default 0 in m_only matches no call.
    if ((m_from > 0 && m_total >= m_from) || m_total == m_only) return true;
    if (!m_pathPart.empty() && op == m_pathOp && path.find(m_pathPart) != std::string::npos) return true;
    // The order of the conditions matters: m_count moves only for the chosen operation, and only
    // if no rule above has already returned. With n = 2 the first call passes, the second fails
    // and the third passes again.
    if (m_nth > 0 && op == m_op && ++m_count == m_nth) return true;
    return false;
}

io::Error FaultyFileSystem::fault(const std::string& path, Op op) const {
    // Takes the lock anew, so it must be called after shouldFail has returned; the mutex is not
    // recursive.
    std::lock_guard lock(m_mutex);
    io::Error e;
    // If the path rule matches, its code is reported, even where another rule also applies.
    e.code = (!m_pathPart.empty() && op == m_pathOp && path.find(m_pathPart) != std::string::npos) ? m_pathCode : m_code;
    e.path = path;
    e.detail = "injected fault";
    return e;
}

namespace {
// Keeps a reference to the file system that opened it, which therefore must outlive the file.
class FaultyWriteFile final : public io::WriteFile {
public:
    FaultyWriteFile(FaultyFileSystem& owner, std::unique_ptr<io::WriteFile> real, std::string path)
        : m_owner(owner), m_real(std::move(real)), m_path(std::move(path)) {}
    std::expected<void, io::Error> write(std::string_view b) override {
        if (m_owner.shouldFail(FaultyFileSystem::Op::Write, m_path)) {
            // A failing write may already have put part of the data on disk.
            (void)m_real->write(b.substr(0, b.size() / 2));
            return std::unexpected(m_owner.fault(m_path, FaultyFileSystem::Op::Write));
        }
        return m_real->write(b);
    }
    std::expected<void, io::Error> flush() override {
        if (m_owner.shouldFail(FaultyFileSystem::Op::Flush, m_path))
            return std::unexpected(m_owner.fault(m_path, FaultyFileSystem::Op::Flush));
        return m_real->flush();
    }
    std::expected<void, io::Error> close() override {
        // The real file is closed even when a fault is to be reported, so no open handle is left
        // to hinder a later rename or removal.
        auto r = m_real->close();
        if (m_owner.shouldFail(FaultyFileSystem::Op::Close, m_path))
            return std::unexpected(m_owner.fault(m_path, FaultyFileSystem::Op::Close));
        return r;
    }

private:
    FaultyFileSystem& m_owner;
    std::unique_ptr<io::WriteFile> m_real;
    std::string m_path;
};
}  // namespace

std::expected<std::vector<io::DirEntry>, io::Error> FaultyFileSystem::list(const std::string& dir) {
    if (shouldFail(Op::List, dir)) return std::unexpected(fault(dir, Op::List));
    return m_real.list(dir);
}
std::expected<io::FileStatus, io::Error> FaultyFileSystem::stat(const std::string& path) {
    if (shouldFail(Op::Stat, path)) return std::unexpected(fault(path, Op::Stat));
    return m_real.stat(path);
}
std::expected<std::string, io::Error> FaultyFileSystem::readAll(const std::string& path) {
    if (shouldFail(Op::ReadAll, path)) return std::unexpected(fault(path, Op::ReadAll));
    return m_real.readAll(path);
}
std::expected<std::unique_ptr<io::WriteFile>, io::Error> FaultyFileSystem::openWrite(const std::string& path,
                                                                                     bool exclusive) {
    if (shouldFail(Op::OpenWrite, path)) return std::unexpected(fault(path, Op::OpenWrite));
    auto f = m_real.openWrite(path, exclusive);
    if (!f) return std::unexpected(f.error());
    // The wrapper remembers the path used for opening; rules and errors for later writes use that
    // name.
    return std::make_unique<FaultyWriteFile>(*this, std::move(*f), path);
}
std::expected<void, io::Error> FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    // Path rules are matched against the target name, not the source.
    if (shouldFail(Op::Rename, to)) return std::unexpected(fault(to, Op::Rename));
    return m_real.rename(from, to);
}
std::expected<void, io::Error> FaultyFileSystem::remove(const std::string& path) {
    if (shouldFail(Op::Remove, path)) return std::unexpected(fault(path, Op::Remove));
    return m_real.remove(path);
}
std::expected<void, io::Error> FaultyFileSystem::link(const std::string& existing, const std::string& newName) {
    // As with rename, the name about to appear is the one matched.
    if (shouldFail(Op::Link, newName)) return std::unexpected(fault(newName, Op::Link));
    return m_real.link(existing, newName);
}
std::expected<void, io::Error> FaultyFileSystem::makeDirectory(const std::string& path) {
    if (shouldFail(Op::MakeDirectory, path)) return std::unexpected(fault(path, Op::MakeDirectory));
    return m_real.makeDirectory(path);
}
std::expected<void, io::Error> FaultyFileSystem::removeDirectory(const std::string& path) {
    if (shouldFail(Op::RemoveDirectory, path)) return std::unexpected(fault(path, Op::RemoveDirectory));
    return m_real.removeDirectory(path);
}

}  // namespace testing_support
