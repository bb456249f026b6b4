#pragma once
// The sync plan: the pairs (Tongdaxin data number -> Dazhihui data name) that a user keeps in
// step, in the settings file the window and the command line share, section [同步计划]: one line
// per Tongdaxin data number, its Dazhihui data names after "=", several separated by "|" (a
// character no Windows file name, and so no data name, holds):
//
//   [同步计划]
//   3=主力净额
//   5=主力流入|主力流入备份
//   12=题材
//
// The pairs run in the order of the lines, the names of a line from left to right. A number on
// two lines runs the names of both (the reader says so); lines are read whole, however long.
// A plan of more than kMaxPlanPairs pairs is no plan a person keeps: it is refused whole.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/file_system.h"
#include "settings/ini.h"

namespace syncplan {

inline constexpr std::string_view kPlanSection = "同步计划";

struct Pair {
    unsigned number = 0;
    std::string name;
    // "NUMBER=NAME", as the command line takes it and the log shows it.
    [[nodiscard]] std::string text() const { return std::to_string(number) + "=" + name; }
    bool operator==(const Pair&) const = default;
};

// More pairs than Tongdaxin has custom data numbers in use by far; the state file's size limit
// and the window's menu are reckoned from it.
inline constexpr std::size_t kMaxPlanPairs = 256;

struct Plan {
    std::vector<Pair> pairs;
    std::vector<std::string> badLines;     // "key=value" of lines that name no pair
    std::vector<unsigned> repeatedNumbers; // numbers on more than one line (their names merged)
    bool tooLarge = false;                 // more than kMaxPlanPairs pairs: `pairs` is empty
};

// The lines the command line and the window show about a plan: its lines that name no pair
// (the first 20, then how many more), its repeated numbers, and its refusal when too large.
[[nodiscard]] std::vector<std::string> planNotes(const Plan& plan);
// Whether `plan` stays a plan (at most kMaxPlanPairs pairs) with `pairs` added: the window and
// `plan add` refuse an addition that would make the whole plan unusable.
[[nodiscard]] bool roomFor(const Plan& plan, const std::vector<Pair>& pairs);

// A data number as the plan and the command line write it: decimal digits, 0 to 65535.
[[nodiscard]] std::optional<unsigned> parseDataNumber(std::string_view text);
// "NUMBER=NAME" (the name may hold "=" but no "|").
[[nodiscard]] std::optional<Pair> parsePair(std::string_view text);

[[nodiscard]] Plan planFromEntries(const std::vector<std::pair<std::string, std::string>>& entries);
[[nodiscard]] Plan readPlan(io::FileSystem& fs, const std::string& settingsPath);
// The edits refuse a number on several lines (which line would change is not plain): the
// error's problem is BadKey then, and the user merges the lines by hand.
// Adds the pair at the end of the plan (after the names of its number when it has a line);
// nothing to do when the plan holds it.
[[nodiscard]] std::expected<void, settings::IniError> addPair(io::FileSystem& fs, const std::string& settingsPath,
                                                              const Pair& pair);
// Removes the pair; its line goes when it held no other name.
[[nodiscard]] std::expected<void, settings::IniError> removePair(io::FileSystem& fs, const std::string& settingsPath,
                                                                 const Pair& pair);

}  // namespace syncplan
