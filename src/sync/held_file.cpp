/*
 * Wraps another file system and can hold one file in memory, so that code which saves through a
 * temporary file and a rename changes only the held image. hold loads the file, openWrite hands
 * out memory buffers kept by path in m_written, and rename onto the held path makes such a buffer
 * the new image, which later reads return. With nothing held, calls go on to m_inner. Paths are
 * compared as exact strings, so another spelling of the held path is not recognised.
 */
#include "sync/held_file.h"

namespace syncplan {

namespace {

class MemoryFile final : public io::WriteFile {
public:
    // The buffer is shared with m_written, so the bytes outlive the writer and rename can pick
    // them up. Writing must be over by then: rename moves the bytes out, and later appends would
    // not reach the image.
    explicit MemoryFile(std::shared_ptr<std::string> bytes) : m_bytes(std::move(bytes)) {}
    std::expected<void, io::Error> write(std::string_view bytes) override {
        m_bytes->append(bytes);
        return {};
    }
    std::expected<void, io::Error> flush() override { return {}; }
    std::expected<void, io::Error> close() override { return {}; }

private:
    std::shared_ptr<std::string> m_bytes;
};

}  // namespace

bool HeldFileSystem::hold(const std::string& path, std::uint64_t maxBytes) {
    // Dropped before the read, so a failed hold leaves nothing held, not the previous file.
    release();
    auto bytes = m_inner.readAllAtMost(path, maxBytes);
    if (!bytes) return false;
    m_held = path;
    // Copied before the next line moves the bytes away.
    m_original = *bytes;
    m_image = std::move(*bytes);
    return true;
}

// Saves made into the image are discarded with it; nothing is written back here.
void HeldFileSystem::release() {
    m_held.reset();
    m_original.clear();
    m_image.clear();
    m_written.clear();
}

std::expected<std::vector<io::DirEntry>, io::Error> HeldFileSystem::list(const std::string& dir) {
    return m_inner.list(dir);
}

std::expected<std::vector<std::string>, io::Error> HeldFileSystem::listNames(const std::string& dir) {
    return m_inner.listNames(dir);
}

std::expected<io::FileStatus, io::Error> HeldFileSystem::stat(const std::string& path) {
    auto st = m_inner.stat(path);
    // Only the size follows the image; the other fields are those m_inner reports.
    if (st && m_held && path == *m_held) st->size = m_image.size();
    return st;
}

std::expected<std::string, io::Error> HeldFileSystem::readAll(const std::string& path) {
    if (m_held && path == *m_held) return m_image;
    return m_inner.readAll(path);
}

std::expected<std::string, io::Error> HeldFileSystem::readAllAtMost(const std::string& path, std::uint64_t maxBytes) {
    if (m_held && path == *m_held) {
        // The limit is inclusive: with maxBytes 10, an image of 10 bytes is returned and one of 11
        // fails. The image may have grown since hold checked its own limit.
        if (m_image.size() > maxBytes) return std::unexpected(io::Error{io::ErrorCode::TooLarge, 0, path, "file too large"});
        return m_image;
    }
    return m_inner.readAllAtMost(path, maxBytes);
}

// While a file is held, nothing reaches the disk: a run through it only ever saves that file.
std::expected<std::unique_ptr<io::WriteFile>, io::Error> HeldFileSystem::openWrite(const std::string& path,
                                                                                   bool exclusive) {
    if (!m_held) return m_inner.openWrite(path, exclusive);
    auto& bytes = m_written[path];
    // Opening a path again starts a new empty buffer, while an earlier writer keeps appending to
    // its old one.
    bytes = std::make_shared<std::string>();
    return std::make_unique<MemoryFile>(bytes);
}

std::expected<void, io::Error> HeldFileSystem::rename(const std::string& from, const std::string& to) {
    if (!m_held) return m_inner.rename(from, to);
    const auto it = m_written.find(from);
    // The source must have been opened for writing during this hold, and the target must be the
    // held file.
    if (it == m_written.end() || to != *m_held)
        return std::unexpected(io::Error{io::ErrorCode::AccessDenied, 0, to, "only the held file is saved"});
    m_image = std::move(*it->second);
    m_written.erase(it);
    return {};
}

std::expected<void, io::Error> HeldFileSystem::remove(const std::string& path) {
    // A temporary that exists only in memory is dropped here, without asking m_inner, which never
    // received it.
    if (m_held && m_written.erase(path) > 0) return {};
    return m_inner.remove(path);
}

std::expected<void, io::Error> HeldFileSystem::keepPermissions(const std::string& existing,
                                                               const std::string& replacement) {
    // The replacement is a memory buffer, so there is no file to give permissions to; reporting
    // success lets the save carry on to its rename.
    if (m_held) return {};
    return m_inner.keepPermissions(existing, replacement);
}

std::expected<void, io::Error> HeldFileSystem::link(const std::string& existing, const std::string& newName) {
    return m_inner.link(existing, newName);
}

std::expected<void, io::Error> HeldFileSystem::makeDirectory(const std::string& path) {
    return m_inner.makeDirectory(path);
}

std::expected<void, io::Error> HeldFileSystem::removeDirectory(const std::string& path) {
    return m_inner.removeDirectory(path);
}

}  // namespace syncplan
