// tdx2dzh-version-check FILE: what Explorer shows of a program file, through the same calls:
// its version texts (the Chinese (PRC) block) and the sizes of its first icon, one per line, in
// UTF-8:
//   FileVersion=1.0.0.35
//   FileDescription=...
//   icon=16 24 32 48 64 128 256
// Exits with 1 when the file has no version resource or no icon.
#include <windows.h>

#include <string>
#include <vector>

namespace {

void print(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, info.data())) return 1;
    for (const wchar_t* name : {L"ProductName", L"FileVersion", L"ProductVersion", L"FileDescription", L"CompanyName",
                                L"LegalCopyright", L"OriginalFilename"}) {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
        if (VerQueryValueW(info.data(), path.c_str(), &value, &length) && length > 0)
            print(std::wstring(name) + L"=" + static_cast<const wchar_t*>(value) + L"\n");
    }
    // The first icon group, as Explorer takes it: every size it holds.
    HMODULE file = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!file) return 1;
    std::wstring sizes;
    EnumResourceNamesW(
        file, MAKEINTRESOURCEW(14),   // RT_GROUP_ICON
        [](HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR out) -> BOOL {
            HRSRC found = FindResourceW(module, name, type);
            const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
            if (!group) return FALSE;
            const WORD count = *reinterpret_cast<const WORD*>(group + 4);
            auto& text = *reinterpret_cast<std::wstring*>(out);
            for (WORD i = 0; i < count; ++i) {
                const BYTE width = group[6 + 14 * i];   // 0 stands for 256
                text += (text.empty() ? L"" : L" ") + std::to_wstring(width == 0 ? 256 : width);
            }
            return FALSE;   // the first group only
        },
        reinterpret_cast<LONG_PTR>(&sizes));
    FreeLibrary(file);
    if (sizes.empty()) return 1;
    print(L"icon=" + sizes + L"\n");
    return 0;
}
