#pragma once
// A file system that passes every call to another one, except that while it holds a file, that
// file's reads give an image kept in memory and a save over it replaces that image, not the
// file. The sync runs the string pairs of one data set through it first, to learn whether the
// chain of their converts would leave the file as it is.
#include <map>
#include <optional>
#include <string>

#include "io/file_system.h"

namespace syncplan {

class HeldFileSystem final : public io::FileSystem {
public:
    explicit HeldFileSystem(io::FileSystem& inner) : m_inner(inner) {}

    // Holds `path` with its bytes on disk now (read through the inner system); false when
    // they cannot be read, and then nothing is held.
    [[nodiscard]] bool hold(const std::string& path, std::uint64_t maxBytes);
    void release();
    // The held image: the bytes read by hold, or the last save over them.
    [[nodiscard]] const std::string& image() const { return m_image; }
    [[nodiscard]] const std::string& original() const { return m_original; }

    std::expected<std::vector<io::DirEntry>, io::Error> list(const std::string& dir) override;
    std::expected<std::vector<std::string>, io::Error> listNames(const std::string& dir) override;
    std::expected<io::FileStatus, io::Error> stat(const std::string& path) override;
    std::expected<std::string, io::Error> readAll(const std::string& path) override;
    std::expected<std::string, io::Error> readAllAtMost(const std::string& path, std::uint64_t maxBytes) override;
    std::expected<std::unique_ptr<io::WriteFile>, io::Error> openWrite(const std::string& path,
                                                                       bool exclusive) override;
    std::expected<void, io::Error> rename(const std::string& from, const std::string& to) override;
    std::expected<void, io::Error> remove(const std::string& path) override;
    std::expected<void, io::Error> keepPermissions(const std::string& existing,
                                                   const std::string& replacement) override;
    std::expected<void, io::Error> link(const std::string& existing, const std::string& newName) override;
    std::expected<void, io::Error> makeDirectory(const std::string& path) override;
    std::expected<void, io::Error> removeDirectory(const std::string& path) override;
    bool caseSensitive() const override { return m_inner.caseSensitive(); }

private:
    io::FileSystem& m_inner;
    std::optional<std::string> m_held;
    std::string m_original, m_image;
    // Files written while a file is held (the temporary files of a save), by path.
    std::map<std::string, std::shared_ptr<std::string>> m_written;
};

}  // namespace syncplan
