#pragma once
// Windows profile (INI) files, read and written the way GetPrivateProfileStringA and
// WritePrivateProfileStringA do on a Chinese Windows, without the Windows functions: the file is
// GBK text, a file written here reads back the same through the profile functions, and one
// written by them (or by older versions of this program) reads back the same here. A file that
// a user saved as UTF-8 (with a byte-order mark, or without one when all its bytes are
// well-formed UTF-8) is read as UTF-8 and written back in UTF-8, its mark kept.
//
// Two layers: the profile rules on the file's own bytes (in its encoding), and ReadIniValue /
// writeIniValue, which take UTF-8, go through the io seam and save through a temporary file.
// The file is read only when it is a regular file reached without a link, and never more than
// kMaxIniFileSize of it; one that is a link, a pipe or another odd file is neither read nor
// replaced.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/file_system.h"
#include "io/save.h"

namespace settings {

// The profile reader's buffer: a value comes back cut to 1439 bytes (at a character boundary).
inline constexpr std::size_t kIniValueBufferSize = 1440;
// A settings file larger than this is not one of ours; it is neither parsed nor rewritten.
inline constexpr std::size_t kMaxIniFileSize = 16u << 20;

// How a settings file's bytes are text. A new file, and one of ASCII alone, is GBK.
enum class IniEncoding { Gbk, Utf8, Utf8Bom };

// Well-formed UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF).
[[nodiscard]] bool isUtf8(std::string_view bytes);

// ---- the profile rules, on the file's bytes -----------------------------------------------
// Names and values are in the file's encoding (GBK unless told otherwise).
// Lines end at CR LF, LF or CR. "[name]" opens a section (text after "]" is ignored); other
// lines are "key=value" or a bare key. Names and values lose blanks (space, TAB, VT, FF, ^Z)
// at both ends; a value enclosed in a matching pair of quotes (" or ') loses the pair. Section
// and key names match with ASCII letters in either case; only the first matching section is
// searched and the first matching key in it counts.

// The value of section/key in a file image (not yet cut to the buffer); nullopt when missing.
[[nodiscard]] std::optional<std::string> findProfileValue(std::string_view file, std::string_view section,
                                                          std::string_view key,
                                                          IniEncoding encoding = IniEncoding::Gbk);

// The text written after "=" so that the profile reader gives `value` back exactly: the value
// itself, or the value in double quotes when its ends would otherwise be lost (blanks at either
// end, or quote characters at both).
[[nodiscard]] std::string profileValueText(std::string_view value);

// The file image with section/key set to `value`, as WritePrivateProfileStringA leaves a file
// that it wrote itself: an existing key's line becomes "key=value" (other lines are kept byte
// for byte), a new key follows the last line of its section, a new section goes at the end; new
// lines end in CR LF. The caller checks the names and the value first (checkIniText).
[[nodiscard]] std::string withProfileValue(std::string_view file, std::string_view section, std::string_view key,
                                           std::string_view value, IniEncoding encoding = IniEncoding::Gbk);

// The keys of the first section of that name with their values, in file order; a key that
// appears twice counts once, with its first value (as the profile reader gives it).
[[nodiscard]] std::vector<std::pair<std::string, std::string>> profileSectionEntries(
    std::string_view file, std::string_view section, IniEncoding encoding = IniEncoding::Gbk);

// Every key line of the first section of that name, in file order: a key that appears twice
// comes twice, and values are whole (not cut to the profile reader's buffer). For callers that
// own the section's format (the sync plan) and must see each line as written.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> profileSectionLines(
    std::string_view file, std::string_view section, IniEncoding encoding = IniEncoding::Gbk);

// The file image without the line of section/key (as WritePrivateProfileStringA with no value
// leaves it); other lines byte for byte. The image unchanged when there is no such key.
[[nodiscard]] std::string withoutProfileKey(std::string_view file, std::string_view section, std::string_view key,
                                            IniEncoding encoding = IniEncoding::Gbk);

// ---- settings access, UTF-8 ---------------------------------------------------------------

enum class IniProblem {
    BadSection,      // empty, blanks at an end, "]" or a line break: it could not be read back
    BadKey,          // empty, blanks at an end, "=", a leading "[" or a line break
    LineBreak,       // the value holds CR, LF or NUL: written as is it would add keys or sections
    NotGbk,          // some character has no form in the file's encoding (GBK), so the file could not hold it
    UnsupportedFile, // the file is no 8-bit text (a UTF-16 mark, NUL bytes) or too large
    BadEncoding,     // the file is neither GBK nor UTF-8 (IniError::line names the first line that fails)
    ReadFailed,      // the existing file could not be read (also: a link, a pipe, a folder), so it is left alone
    SaveFailed,      // writing the new file or replacing the old one failed; the old one is intact
};

struct IniError {
    IniProblem problem;
    io::Error error;                         // ReadFailed, SaveFailed: what the file system said
    io::SaveStep step = io::SaveStep::Write; // SaveFailed: which step of the save
    std::size_t line = 0;                    // BadEncoding: the first line that fails, from 1
};

// The settings file's text (after its byte-order mark) and encoding; existed false (and no
// text) when it is missing. Fails as the writers below fail when they leave a file alone.
struct IniImage {
    std::string text;
    IniEncoding encoding = IniEncoding::Gbk;
    bool existed = false;
};
[[nodiscard]] std::expected<IniImage, IniError> readIniImage(io::FileSystem& fs, const std::string& file);
// Why the file is neither read nor written (a link, an odd file, an encoding that fits
// neither), or nullopt when it can be (a missing file can).
[[nodiscard]] std::optional<IniError> settingsFileProblem(io::FileSystem& fs, const std::string& file);
// That reason as one line for the operation log or stderr, naming the file.
[[nodiscard]] std::string iniFileProblemText(const IniError& e, const std::string& file);

// The stored value, decoded from the file's encoding; the empty text when the file, the section
// or the key is missing, or the file cannot be read. A GBK value is cut at 1439 bytes, never
// inside a character.
[[nodiscard]] std::string ReadIniValue(io::FileSystem& fs, const std::string& file, std::string_view section,
                                       std::string_view key);

// Stores the value, creating the file when it is missing. The file is replaced through a
// temporary file in the same folder, never truncated in place; a refused or failed write leaves
// the old file as it was.
[[nodiscard]] std::expected<void, IniError> writeIniValue(io::FileSystem& fs, const std::string& file,
                                                          std::string_view section, std::string_view key,
                                                          std::string_view value);

// The keys and values of a section (UTF-8), as profileSectionEntries; none when the file or the
// section is missing or the file cannot be read.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> ReadIniSection(io::FileSystem& fs,
                                                                            const std::string& file,
                                                                            std::string_view section);
// Every key line of a section (UTF-8), as profileSectionLines; none as for ReadIniSection.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> ReadIniSectionLines(io::FileSystem& fs,
                                                                                 const std::string& file,
                                                                                 std::string_view section);
// Removes section/key from the file (saved as writeIniValue saves); nothing to do when missing.
[[nodiscard]] std::expected<void, IniError> removeIniValue(io::FileSystem& fs, const std::string& file,
                                                           std::string_view section, std::string_view key);

// Why section/key/value (UTF-8) cannot be stored in a GBK file, or nullopt when they can.
[[nodiscard]] std::optional<IniProblem> checkIniText(std::string_view section, std::string_view key,
                                                     std::string_view value);

}  // namespace settings
