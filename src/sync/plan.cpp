/*
 * Reads the sync plan out of the settings section into a list of distinct pairs, and edits single
 * lines of that section. Reading goes from the section's lines through planFromEntries, which
 * sorts them into pairs, bad lines and repeated numbers; planNotes turns the last two into
 * messages. The edits do not use a Plan: they look up the one line of a number afresh, change its
 * names and write that line back. Both ways share the same parsing of numbers and names, so they
 * agree on which line belongs to a number.
 */
#include "sync/plan.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "codec/text.h"

namespace syncplan {

namespace {

// Strips spaces and tabs only. The result is a view into the caller's text and lives no longer
// than it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Empty parts are dropped, so "a| |b" gives a and b. Repeats are kept here; planFromEntries
// filters them.
std::vector<std::string> namesOf(std::string_view value) {
    std::vector<std::string> names;
    for (std::string_view part : codec::split(value, '|'))
        if (auto name = trimmed(part); !name.empty()) names.emplace_back(name);
    return names;
}

// Writes the names without the spaces they may have had around "|", so an edited line comes back
// tidied.
std::string joined(const std::vector<std::string>& names) {
    std::string value;
    for (const std::string& n : names) value += (value.empty() ? "" : "|") + n;
    return value;
}

using Line = std::pair<std::string, std::vector<std::string>>;

// The line of that data number in the plan's section: its key as spelled there and its names;
// an error when the number has more than one line.
std::expected<std::optional<Line>, settings::IniError> lineOf(io::FileSystem& fs, const std::string& path,
                                                              unsigned number) {
    // Stays empty when the number has no line, which is not an error. Keys are compared as
    // numbers, so "05" and "5" are the same line, and the spelling found is handed back so that an
    // edit reaches that key instead of adding another.
    std::optional<Line> found;
    for (const auto& [key, value] : settings::ReadIniSectionLines(fs, path, kPlanSection)) {
        if (parseDataNumber(key) != number) continue;
        if (found) return std::unexpected(settings::IniError{settings::IniProblem::BadKey, {}});
        found = Line{key, namesOf(value)};
    }
    return found;
}

constexpr std::size_t kShownBadLines = 20;

}  // namespace

std::optional<unsigned> parseDataNumber(std::string_view text) {
    text = trimmed(text);
    unsigned v = 0;
    // Five characters are enough for 65535, and v cannot overflow. Leading zeros count: "00005" is
    // 5, but "000005" is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check refuses trailing text such as "5a"; the range check is for five-digit numbers
    // such as 70000.
    if (ec != std::errc() || end != text.data() + text.size() || v > 65535) return std::nullopt;
    return v;
}

std::optional<Pair> parsePair(std::string_view text) {
    // Splits at the first "=", so "5=a=b" is number 5 with the name "a=b".
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto number = parseDataNumber(text.substr(0, eq));
    const std::string_view name = trimmed(text.substr(eq + 1));
    if (!number || name.empty() || name.find('|') != std::string_view::npos) return std::nullopt;
    return Pair{*number, std::string(name)};
}

Plan planFromEntries(const std::vector<std::pair<std::string, std::string>>& entries) {
    Plan plan;
    // Sets, not searches of the lists: a crafted plan of a million names costs its size only.
    std::unordered_set<std::string> seen;
    std::unordered_set<unsigned> numbers, repeated;
    for (const auto& [key, value] : entries) {
        const auto number = parseDataNumber(key);
        const std::vector<std::string> names = namesOf(value);
        // Such a line is set aside before the repeat check, so "5=" after "5=x" is a bad line and
        // not a repeat of 5.
        if (!number || names.empty()) {
            plan.badLines.push_back(key + "=" + value);
            continue;
        }
        // The first line of a number stops at the first insert, the second gets through both and
        // is listed, and a third stops at the second insert. Each number is thus listed once.
        if (!numbers.insert(*number).second && repeated.insert(*number).second) plan.repeatedNumbers.push_back(*number);
        for (const std::string& name : names) {
            Pair p{*number, name};
            // A pair seen before is skipped ahead of the size check, so repeats do not count
            // towards the limit.
            if (!seen.insert(p.text()).second) continue;
            // Exactly 256 distinct pairs are still a plan; the 257th empties the list and ends the
            // reading. Bad lines and repeats noted up to then stay.
            if (plan.pairs.size() == kMaxPlanPairs) {
                plan.pairs.clear();
                plan.tooLarge = true;
                return plan;
            }
            plan.pairs.push_back(std::move(p));
        }
    }
    return plan;
}

Plan readPlan(io::FileSystem& fs, const std::string& settingsPath) {
    return planFromEntries(settings::ReadIniSectionLines(fs, settingsPath, kPlanSection));
}

std::vector<std::string> planNotes(const Plan& plan) {
    std::vector<std::string> notes;
    // With 23 bad lines, 20 are shown and the next note counts the other 3.
    const std::size_t shown = std::min(plan.badLines.size(), kShownBadLines);
    for (std::size_t i = 0; i < shown; ++i)
        notes.push_back("同步计划中这一行不是 数据号=数据名, 已忽略: " + codec::printable(plan.badLines[i]));
    if (plan.badLines.size() > shown)
        notes.push_back("同步计划中另有" + std::to_string(plan.badLines.size() - shown) + "行不是 数据号=数据名, 已忽略");
    for (unsigned n : plan.repeatedNumbers)
        notes.push_back("同步计划中数据号 " + std::to_string(n) + " 写在多行, 各行的数据名都已同步");
    if (plan.tooLarge)
        notes.push_back("同步计划多于" + std::to_string(kMaxPlanPairs) + "对 (数据号=数据名), 不是能用的计划, 整个未用");
    return notes;
}

bool roomFor(const Plan& plan, const std::vector<Pair>& pairs) {
    std::size_t fresh = 0;
    // Only pairs the plan lacks take room: 255 pairs and one new one fit, two new ones do not. A
    // new pair given twice counts twice.
    for (const Pair& p : pairs) fresh += std::find(plan.pairs.begin(), plan.pairs.end(), p) == plan.pairs.end() ? 1 : 0;
    // A plan that was too large has an empty list and would otherwise seem to have plenty of room.
    return !plan.tooLarge && plan.pairs.size() + fresh <= kMaxPlanPairs;
}

// The size limit is not checked here; roomFor answers that. The name must hold no "|", or it would
// be read back as several names.
std::expected<void, settings::IniError> addPair(io::FileSystem& fs, const std::string& settingsPath,
                                                const Pair& pair) {
    auto line = lineOf(fs, settingsPath, pair.number);
    if (!line) return std::unexpected(line.error());
    if (!*line) return settings::writeIniValue(fs, settingsPath, kPlanSection, std::to_string(pair.number), pair.name);
    auto& [key, names] = **line;
    // Already in the plan: success, with nothing written.
    if (std::find(names.begin(), names.end(), pair.name) != names.end()) return {};
    names.push_back(pair.name);
    return settings::writeIniValue(fs, settingsPath, kPlanSection, key, joined(names));
}

std::expected<void, settings::IniError> removePair(io::FileSystem& fs, const std::string& settingsPath,
                                                   const Pair& pair) {
    auto line = lineOf(fs, settingsPath, pair.number);
    if (!line) return std::unexpected(line.error());
    // A pair that is not there counts as removed, and the file is left alone.
    if (!*line) return {};
    auto& [key, names] = **line;
    const auto it = std::find(names.begin(), names.end(), pair.name);
    if (it == names.end()) return {};
    names.erase(it);
    // The key goes with its last name, since a line with no names would be read back as a bad
    // line.
    if (names.empty()) return settings::removeIniValue(fs, settingsPath, kPlanSection, key);
    return settings::writeIniValue(fs, settingsPath, kPlanSection, key, joined(names));
}

}  // namespace syncplan
