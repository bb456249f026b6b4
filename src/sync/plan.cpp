#include "sync/plan.h"

#include <algorithm>
#include <charconv>

#include "codec/text.h"

namespace syncplan {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<std::string> namesOf(std::string_view value) {
    std::vector<std::string> names;
    for (std::string_view part : codec::split(value, '|'))
        if (auto name = trimmed(part); !name.empty()) names.emplace_back(name);
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string value;
    for (const std::string& n : names) value += (value.empty() ? "" : "|") + n;
    return value;
}

// The line of that data number in the plan's section: its key as spelled there and its names.
std::optional<std::pair<std::string, std::vector<std::string>>> lineOf(io::FileSystem& fs, const std::string& path,
                                                                       unsigned number) {
    for (const auto& [key, value] : settings::ReadIniSection(fs, path, kPlanSection))
        if (parseDataNumber(key) == number) return std::pair{key, namesOf(value)};
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> parseDataNumber(std::string_view text) {
    text = trimmed(text);
    unsigned v = 0;
    if (text.empty() || text.size() > 5) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v > 65535) return std::nullopt;
    return v;
}

std::optional<Pair> parsePair(std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto number = parseDataNumber(text.substr(0, eq));
    const std::string_view name = trimmed(text.substr(eq + 1));
    if (!number || name.empty() || name.find('|') != std::string_view::npos) return std::nullopt;
    return Pair{*number, std::string(name)};
}

Plan planFromEntries(const std::vector<std::pair<std::string, std::string>>& entries) {
    Plan plan;
    for (const auto& [key, value] : entries) {
        const auto number = parseDataNumber(key);
        const std::vector<std::string> names = namesOf(value);
        if (!number || names.empty()) {
            plan.badLines.push_back(key + "=" + value);
            continue;
        }
        for (const std::string& name : names) {
            Pair p{*number, name};
            if (std::find(plan.pairs.begin(), plan.pairs.end(), p) == plan.pairs.end()) plan.pairs.push_back(p);
        }
    }
    return plan;
}

Plan readPlan(io::FileSystem& fs, const std::string& settingsPath) {
    return planFromEntries(settings::ReadIniSection(fs, settingsPath, kPlanSection));
}

std::expected<void, settings::IniError> addPair(io::FileSystem& fs, const std::string& settingsPath,
                                                const Pair& pair) {
    auto line = lineOf(fs, settingsPath, pair.number);
    if (!line) return settings::writeIniValue(fs, settingsPath, kPlanSection, std::to_string(pair.number), pair.name);
    auto& [key, names] = *line;
    if (std::find(names.begin(), names.end(), pair.name) != names.end()) return {};
    names.push_back(pair.name);
    return settings::writeIniValue(fs, settingsPath, kPlanSection, key, joined(names));
}

std::expected<void, settings::IniError> removePair(io::FileSystem& fs, const std::string& settingsPath,
                                                   const Pair& pair) {
    auto line = lineOf(fs, settingsPath, pair.number);
    if (!line) return {};
    auto& [key, names] = *line;
    const auto it = std::find(names.begin(), names.end(), pair.name);
    if (it == names.end()) return {};
    names.erase(it);
    if (names.empty()) return settings::removeIniValue(fs, settingsPath, kPlanSection, key);
    return settings::writeIniValue(fs, settingsPath, kPlanSection, key, joined(names));
}

}  // namespace syncplan
