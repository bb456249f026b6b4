// The Win32 seam below an anchor: a symbolic link or a junction there is never followed, by any
// call; the anchor itself may be one. Wine 8 makes neither (CreateSymbolicLinkW answers yes and
// makes nothing, a junction is "not supported"): there the cases are skipped, and the Windows
// leg checks the same end to end with Unix links that its script makes, which Wine shows as
// reparse points when they point to folders.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "io/beneath.h"
#include "io/file_system.h"
#include "test_support.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

bool symbolicLink(const std::string& target, const std::string& link, bool folder) {
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Wine's says it made one and makes nothing.
    return CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), flags) != 0 &&
           GetFileAttributesW(wide(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// mklink /J: an empty folder made a mount point, which any user may do.
bool junction(const std::string& target, const std::string& link) {
    if (!CreateDirectoryW(wide(link).c_str(), nullptr)) return false;
    HANDLE h = CreateFileW(wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + wide(target);
    const std::wstring print = wide(target);
    const std::size_t pathBytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::string buffer(8 + 8 + pathBytes, '\0');
    auto put16 = [&](std::size_t at, std::size_t v) {
        buffer[at] = static_cast<char>(v & 0xFF);
        buffer[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](std::size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) buffer[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(0, IO_REPARSE_TAG_MOUNT_POINT);
    put16(4, 8 + pathBytes);                                    // data length
    put16(8, 0);                                                // substitute name offset
    put16(10, substitute.size() * sizeof(wchar_t));             // and length
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));       // print name offset
    put16(14, print.size() * sizeof(wchar_t));                  // and length
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    DWORD done = 0;
    const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &done, nullptr) != 0;
    CloseHandle(h);
    if (!ok) RemoveDirectoryW(wide(link).c_str());
    return ok;
}

struct Layout {
    TempDir dir;
    std::string anchor = dir.at({"SelfData"});
    std::string victim = dir.at({"victim"});
    Layout() {
        writeFile(victim + "\\SH600000.Dat", "OUTSIDE!");
        writeFile(anchor + "\\set\\SH600001.Dat", "INSIDE!!");
    }
};

enum class Kind { FileLink, FolderLink, Junction };

bool make(Kind kind, const std::string& target, const std::string& link) {
    switch (kind) {
        case Kind::FileLink: return symbolicLink(target, link, false);
        case Kind::FolderLink: return symbolicLink(target, link, true);
        case Kind::Junction: return junction(target, link);
    }
    return false;
}

class BelowAnAnchor : public ::testing::TestWithParam<Kind> {};

TEST_P(BelowAnAnchor, NoCallGoesThroughALink) {
    const Kind kind = GetParam();
    Layout l;
    io::FileSystem& plain = io::systemFileSystem();
    const bool folder = kind != Kind::FileLink;
    const std::string link = folder ? l.anchor + "\\EVIL" : l.anchor + "\\set\\SH600000.Dat";
    if (!make(kind, folder ? l.victim : l.victim + "\\SH600000.Dat", link))
        GTEST_SKIP() << "this system makes no such link (error " << GetLastError() << ")";
    // Not below an anchor, the system follows it as it always did.
    ASSERT_TRUE(plain.stat(folder ? link + "\\SH600000.Dat" : link));
    io::ConfinedFileSystem fs(plain, {l.anchor});
    const std::string through = folder ? link + "\\SH600000.Dat" : link;
    auto isLink = [](const auto& r) { return !r && r.error().code == io::ErrorCode::IsLink; };
    EXPECT_TRUE(isLink(fs.stat(link)));
    EXPECT_TRUE(isLink(fs.readAll(through)));
    EXPECT_TRUE(isLink(fs.openWrite(folder ? link + "\\new.Dat" : link, false)));
    EXPECT_TRUE(isLink(fs.link(through, l.anchor + "\\set\\second.Dat")));
    if (folder) {
        EXPECT_TRUE(isLink(fs.list(link)));
        EXPECT_TRUE(isLink(fs.remove(through)));
        EXPECT_TRUE(isLink(fs.makeDirectory(link + "\\made")));
    }
    // The listing of the folder holding it tells it as a link, neither file nor folder.
    auto entries = fs.list(folder ? l.anchor : l.anchor + "\\set");
    ASSERT_TRUE(entries);
    bool seen = false;
    for (const io::DirEntry& e : *entries)
        if (e.name == (folder ? "EVIL" : "SH600000.Dat")) {
            seen = true;
            EXPECT_TRUE(e.isLink);
            EXPECT_FALSE(e.isDirectory);
        }
    EXPECT_TRUE(seen);
    // A replace or a removal takes the link itself away, never what it points to.
    if (folder) {
        EXPECT_TRUE(fs.removeDirectory(link));
    } else {
        writeFile(l.anchor + "\\set\\new.tmp", "REPLACED");
        EXPECT_TRUE(fs.rename(l.anchor + "\\set\\new.tmp", link));
        EXPECT_EQ(readFile(link), "REPLACED");
    }
    EXPECT_EQ(readFile(l.victim + "\\SH600000.Dat"), "OUTSIDE!");
}

INSTANTIATE_TEST_SUITE_P(Links, BelowAnAnchor, ::testing::Values(Kind::FileLink, Kind::FolderLink, Kind::Junction),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::FileLink     ? std::string("FileLink")
                                    : info.param == Kind::FolderLink ? std::string("FolderLink")
                                                                     : std::string("Junction");
                         });

// The anchor itself (a SelfData moved with a junction) is followed, and all below it works.
TEST(AnAnchor, MayItselfBeALink) {
    Layout l;
    const std::string moved = l.dir.at({"USERDATA"});
    if (!junction(l.anchor, moved) && !symbolicLink(l.anchor, moved, true))
        GTEST_SKIP() << "this system makes no folder links";
    io::ConfinedFileSystem fs(io::systemFileSystem(), {moved});
    auto bytes = fs.readAll(moved + "\\set\\SH600001.Dat");
    ASSERT_TRUE(bytes) << io::errorText(bytes.error());
    EXPECT_EQ(*bytes, "INSIDE!!");
    auto w = fs.openWrite(moved + "\\set\\made.Dat", true);
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->write("x"));
    ASSERT_TRUE((*w)->close());
    EXPECT_TRUE(fs.list(moved));
    EXPECT_EQ(readFile(l.anchor + "\\set\\made.Dat"), "x");
}

}  // namespace
