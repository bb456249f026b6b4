#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/gbk.h"
#include "codec/text.h"
#include "dzh/dzh.h"

namespace dzh {

namespace {
// A field less its NUL padding. Most of a text field is padding: it is passed over 32 bytes at
// a time.
std::string_view withoutNulTail(std::string_view field) {
    std::size_t end = field.size();
    const auto zeroAt = [&](std::size_t at, std::size_t words) {
        std::uint64_t any = 0;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t word;
            std::memcpy(&word, field.data() + at + 8 * w, 8);
            any |= word;
        }
        return any == 0;
    };
    while (end >= 32 && zeroAt(end - 32, 4)) end -= 32;
    while (end >= 8 && zeroAt(end - 8, 1)) end -= 8;
    if (end >= 8) {
        // The last word holds a byte that is no NUL: the highest such one ends the field.
        std::uint64_t word;
        std::memcpy(&word, field.data() + end - 8, 8);
        static_assert(std::endian::native == std::endian::little);
        return field.substr(
            0, end - 8 + static_cast<std::size_t>(63 - std::countl_zero(word)) / 8 + 1);
    }
    while (end > 0 && field[end - 1] == '\0') --end;
    return field.substr(0, end);
}

// A field's value: the field decoded with every NUL left out. The padding goes before it is
// decoded: a NUL is never part of a GBK pair, so the rest decodes the same, and a text of a
// few characters is not decoded as 244 bytes.
void readField(std::string_view field, std::string& value, bool& validGbk) {
    if (!codec::decodeGbkInto(withoutNulTail(field), value)) validGbk = false;
    std::erase(value, '\0');
}

// The first eight characters of an entry (code, TAB, text): the first eight bytes of the usual
// ASCII code, or else put together in `scratch`.
std::string_view firstEight(std::string_view code, std::string_view text, std::string& scratch) {
    if (code.size() >= 8) {
        std::uint64_t head;
        std::memcpy(&head, code.data(), 8);
        if ((head & 0x8080808080808080u) == 0) return code.substr(0, 8);
    }
    const std::string_view head = codec::firstChars(code, 8);
    scratch.assign(head);
    if (const std::size_t chars = codec::charCount(head); chars < 8) {
        scratch += '\t';
        scratch += codec::firstChars(text, 7 - chars);
    }
    return scratch;
}

// A key's first eight bytes, zero padded.
std::uint64_t headOf(std::string_view key) {
    std::uint64_t head = 0;
    if (key.size() >= 8)
        std::memcpy(&head, key.data(), 8);
    else
        for (std::size_t i = 0; i < key.size(); ++i)
            head |= std::uint64_t{static_cast<unsigned char>(key[i])} << (8 * i);
    return head;
}

std::uint32_t hashOf(std::string_view key, std::uint64_t head) {
    std::uint64_t h = (0x9E3779B97F4A7C15u ^ key.size() ^ head) * 0xFF51AFD7ED558CCDu;
    for (std::size_t i = 8; i < key.size(); i += 8)
        h = (h ^ headOf(key.substr(i, 8))) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
}

// Writes the GBK form of `utf8` into a field of `size` bytes, NUL padded; false when it had to
// be cut. Never spills into the next field or record; never splits a two-byte character.
bool putField(std::string_view utf8, char* field, std::size_t size) {
    bool allEncoded = true;
    // No character takes more bytes in GBK than in UTF-8: what fits as UTF-8 is written in place.
    if (utf8.size() <= size) {
        const std::size_t length = codec::encodeGbkInto(utf8, field, allEncoded);
        std::memset(field + length, 0, size - length);
        return true;
    }
    const std::string gbk = codec::utf8ToGbk(utf8);
    const std::string_view kept = codec::cutGbkAtCharBoundary(gbk, size);
    std::copy(kept.begin(), kept.end(), field);
    std::memset(field + kept.size(), 0, size - kept.size());
    return kept.size() == gbk.size();
}
}  // namespace

StringFile parseStringFile(std::string bytes) {
    StringFile out;
    const std::string_view all(bytes);
    out.entries.reserve((all.size() + kStringRecordSize - 1) / kStringRecordSize);
    for (std::size_t at = 0; at < all.size(); at += kStringRecordSize) {
        // A last piece shorter than a record is a record whose missing bytes are NUL: its
        // fields are what there is of them.
        const std::string_view rec = all.substr(at, kStringRecordSize);
        DzhStringEntry& e = out.entries.emplace_back();
        readField(rec.substr(0, kStringCodeBytes), e.code, out.validGbk);
        readField(rec.substr(std::min(rec.size(), kStringCodeBytes)), e.text, out.validGbk);
        e.stored = static_cast<std::int64_t>(at / kStringRecordSize);
    }
    out.bytes = std::move(bytes);
    return out;
}

StringEntryList::StringEntryList(StringFile file)
    : m_fileBytes(std::move(file.bytes)), m_read(std::move(file.entries)) {
    growIndex(m_read.size());
    std::string scratch;
    for (std::size_t i = 0; i < m_read.size(); ++i)
        index(i, firstEight(m_read[i].code, m_read[i].text, scratch), /*replace=*/false);
}

StringEntryList::Slot& StringEntryList::slotFor(std::string_view key, std::uint64_t head,
                                                std::uint32_t hash) {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (s.entry == kNoEntry) return s;
        if (s.hash == hash && s.head == head && s.keyLength == key.size() &&
            (key.size() <= 8 ||
             std::string_view(m_longKeys).substr(s.longKeyAt, key.size()) == key))
            return s;
    }
}

void StringEntryList::index(std::size_t entry, std::string_view key, bool replace) {
    if ((m_usedSlots + 1) * 4 > m_slots.size() * 3) growIndex(m_usedSlots + 1);
    const std::uint64_t head = headOf(key);
    const std::uint32_t hash = hashOf(key, head);
    Slot& s = slotFor(key, head, hash);
    if (s.entry != kNoEntry) {
        if (replace) s.entry = entry;
        return;
    }
    // A key is at most eight characters.
    s = Slot{head, m_longKeys.size(), entry, static_cast<std::uint32_t>(key.size()), hash};
    if (key.size() > 8) m_longKeys += key;
    ++m_usedSlots;
}

void StringEntryList::growIndex(std::size_t keys) {
    std::size_t size = 16;
    while (size * 3 < keys * 4) size *= 2;
    if (size <= m_slots.size()) return;
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(size));
    for (const Slot& s : old) {
        if (s.entry == kNoEntry) continue;
        std::size_t i = s.hash & (size - 1);
        while (m_slots[i].entry != kNoEntry) i = (i + 1) & (size - 1);
        m_slots[i] = s;
    }
}

bool StringEntryList::merge(const std::string& code, const std::string& text) {
    // The index finds the first entry with these first eight characters without walking the
    // list.
    if (m_usedSlots != 0) {
        const std::uint64_t head = headOf(code);
        if (const Slot& s = slotFor(code, head, hashOf(code, head)); s.entry != kNoEntry) {
            DzhStringEntry& e = entryAt(s.entry);
            // A code as long as the one whose first eight characters it matched is that code.
            if (e.code.size() != code.size()) e.code = code;
            e.text = text;
            e.stored = -1;
            return true;
        }
    }
    m_added.push_back(DzhStringEntry{code, text, -1});
    // The new top entry is now the first one with its prefix.
    std::string scratch;
    index(m_read.size() + m_added.size() - 1, firstEight(code, text, scratch), /*replace=*/true);
    return false;
}

std::uint64_t stringImageSize(const StringEntryList& list) {
    return std::uint64_t{list.size()} * kStringRecordSize;
}

StringImage buildStringImage(const StringEntryList& list) {
    StringImage out;
    const std::string_view file = list.fileBytes();
    // Every byte of every record is written below: no zero-fill first.
    out.bytes.resize_and_overwrite(
        static_cast<std::size_t>(stringImageSize(list)), [&](char* const image, std::size_t size) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const DzhStringEntry& e = list[i];
                char* const rec = image + i * kStringRecordSize;
                const std::size_t storedAt = static_cast<std::size_t>(e.stored) * kStringRecordSize;
                if (e.stored >= 0 && storedAt < file.size()) {
                    // Unchanged entries keep the bytes they were read with; a short last piece is
                    // padded with NUL.
                    const std::string_view stored = file.substr(storedAt, kStringRecordSize);
                    std::memcpy(rec, stored.data(), stored.size());
                    std::memset(rec + stored.size(), 0, kStringRecordSize - stored.size());
                    continue;
                }
                const bool codeWhole = putField(e.code, rec, kStringCodeBytes);
                const bool textWhole = putField(e.text, rec + kStringCodeBytes, kStringTextBytes);
                if (!codeWhole || !textWhole) out.cutEntries.push_back(i);
            }
            return size;
        });
    return out;
}

}  // namespace dzh
