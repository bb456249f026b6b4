#include <algorithm>
#include <cstring>

#include "codec/gbk.h"
#include "codec/text.h"
#include "dzh/dzh.h"

namespace dzh {

namespace {
std::string withoutNul(std::string s) {
    if (s.find('\0') != std::string::npos) s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
}

// A field's NUL padding goes before it is decoded: a NUL is never part of a GBK pair, so the
// rest decodes the same, and a text of a few characters is not decoded as 244 bytes.
std::string_view withoutNulTail(std::string_view field) {
    static constexpr char kNuls[kStringRecordSize] = {};
    const std::size_t first = field.find('\0');
    if (first == std::string_view::npos) return field;
    const std::string_view tail = field.substr(first);
    if (tail.size() <= sizeof kNuls && std::memcmp(tail.data(), kNuls, tail.size()) == 0)
        return field.substr(0, first);
    while (!field.empty() && field.back() == '\0') field.remove_suffix(1);
    return field;
}

std::string firstEightOfEntry(const std::string& code, const std::string& text) {
    const std::size_t codeChars = codec::charCount(code);
    if (codeChars >= 8) return std::string(codec::firstChars(code, 8));
    std::string prefix = code + "\t";
    prefix += codec::firstChars(text, 8 - codeChars - 1);
    return prefix;
}
}  // namespace

StringFile parseStringFile(std::string_view bytes) {
    StringFile out;
    for (std::size_t at = 0; at < bytes.size(); at += kStringRecordSize) {
        // A last piece shorter than a record is a record whose missing bytes are NUL.
        std::string rec(bytes.substr(at, kStringRecordSize));
        rec.resize(kStringRecordSize, '\0');
        auto code =
            codec::decodeGbk(withoutNulTail(std::string_view(rec).substr(0, kStringCodeBytes)));
        auto text =
            codec::decodeGbk(withoutNulTail(std::string_view(rec).substr(kStringCodeBytes)));
        out.validGbk = out.validGbk && code.allValid && text.allValid;
        out.entries.push_back(DzhStringEntry{withoutNul(std::move(code.text)), withoutNul(std::move(text.text)), std::move(rec)});
    }
    return out;
}

StringEntryList::StringEntryList(std::deque<DzhStringEntry> entries) : m_entries(std::move(entries)) {
    m_byFirst8.reserve(m_entries.size() * 2);
    for (auto& e : m_entries) m_byFirst8.emplace(firstEightOfEntry(e.code, e.text), &e);
}

void StringEntryList::clear() {
    m_entries.clear();
    m_byFirst8.clear();
}

bool StringEntryList::merge(const std::string& code, const std::string& text) {
    // Only an eight-character code can equal the first eight characters of an entry (which
    // always holds a TAB); the index finds the first such entry without walking the list.
    if (auto it = m_byFirst8.find(code); it != m_byFirst8.end()) {
        DzhStringEntry& e = *it->second;
        e.code = code;
        e.text = text;
        e.stored.reset();
        return true;
    }
    m_entries.push_front(DzhStringEntry{code, text, std::nullopt});
    // The new top entry is now the first one with its prefix.
    m_byFirst8[firstEightOfEntry(code, text)] = &m_entries.front();
    return false;
}

StringImage buildStringImage(const std::deque<DzhStringEntry>& entries) {
    StringImage out;
    out.bytes.assign(entries.size() * kStringRecordSize, '\0');
    std::size_t i = 0;
    for (const auto& e : entries) {
        char* rec = out.bytes.data() + i * kStringRecordSize;
        if (e.stored && e.stored->size() == kStringRecordSize) {
            // Unchanged entries keep the bytes they were read with.
            std::copy(e.stored->begin(), e.stored->end(), rec);
        } else {
            const std::string code = codec::utf8ToGbk(e.code);
            const std::string text = codec::utf8ToGbk(e.text);
            // Never spill into the next field or record; never split a two-byte character.
            std::string_view c = codec::cutGbkAtCharBoundary(code, kStringCodeBytes);
            std::string_view t = codec::cutGbkAtCharBoundary(text, kStringTextBytes);
            if (c.size() != code.size() || t.size() != text.size()) out.cutEntries.push_back(i);
            std::copy(c.begin(), c.end(), rec);
            std::copy(t.begin(), t.end(), rec + kStringCodeBytes);
        }
        ++i;
    }
    return out;
}

}  // namespace dzh
