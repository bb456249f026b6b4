// The Windows benchmark's floors: the least Win32 work that each measured run of tdx2dzh-cli.exe
// has to do, on the same installation, run as a whole process under the same Wine.
//   tdx2dzh-floor read    TDX_SET DZH_SET   every stock's two files read once
//   tdx2dzh-floor stat    TDX_SET DZH_SET   one GetFileAttributesExW per file of both sides
//   tdx2dzh-floor replace TDX_SET DZH_SET   read both, write a temporary file, MoveFileExW over
//                                           the old one (a plain new file where there was none)
//   tdx2dzh-floor write   TDX_SET OUT       read each Tongdaxin file, write it as a new file
// TDX_SET is a signals_user_N folder, DZH_SET the Dazhihui data set folder. The stocks are the
// Tongdaxin folder's *.dat files, listed once; a Dazhihui file is named from its key (1_600000 ->
// SH600000.Dat). The bytes written are the Tongdaxin file's: as many as the merged image of the
// same records. Plain C++ and Win32 only, nothing of the product.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> tdxNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW((folder + L"\\*.dat").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

// 1_600000.dat -> SH600000.Dat, 0_000001.dat -> SZ000001.Dat.
std::wstring dzhName(const std::wstring& tdx) {
    if (tdx.size() < 8 || tdx[1] != L'_') return {};
    return (tdx[0] == L'1' ? L"SH" : L"SZ") + tdx.substr(2, 6) + L".Dat";
}

bool readWhole(const std::wstring& path, std::string& buf) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) != 0;
    DWORD done = 0;
    if (ok) {
        buf.resize(static_cast<std::size_t>(size.QuadPart));
        ok = buf.empty() || (ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &done, nullptr) && done == buf.size());
    }
    CloseHandle(h);
    return ok;
}

bool writeNew(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
    return CloseHandle(h) && ok;
}

int fail(const char* what, const std::wstring& path) {
    std::fprintf(stderr, "tdx2dzh-floor: %s failed (%lu): %ls\n", what, GetLastError(), path.c_str());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: tdx2dzh-floor read|stat|replace|write TDX_SET DZH_SET\n", stderr);
        return 2;
    }
    const std::wstring mode = argv[1], tdx = argv[2], dzh = argv[3];
    const std::vector<std::wstring> names = tdxNames(tdx);
    if (names.empty()) return fail("listing", tdx);
    std::string a, b;
    std::size_t files = 0;
    for (const std::wstring& name : names) {
        const std::wstring from = tdx + L"\\" + name, to = dzh + L"\\" + dzhName(name);
        if (mode == L"stat") {
            WIN32_FILE_ATTRIBUTE_DATA data;
            files += GetFileAttributesExW(from.c_str(), GetFileExInfoStandard, &data) != 0;
            files += GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &data) != 0;
            continue;
        }
        if (!readWhole(from, a)) return fail("read", from);
        ++files;
        if (mode == L"write") {
            if (!writeNew(dzh + L"\\" + name, a)) return fail("write", dzh + L"\\" + name);
            continue;
        }
        const bool existed = readWhole(to, b);
        files += existed;
        if (mode != L"replace") continue;
        if (!existed) {
            if (!writeNew(to, a)) return fail("write", to);
            continue;
        }
        const std::wstring temp = to + L".floor-tmp";
        if (!writeNew(temp, a)) return fail("write", temp);
        if (!MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return fail("MoveFileExW", to);
    }
    std::printf("%zu stocks, %zu files\n", names.size(), files);
    return 0;
}
