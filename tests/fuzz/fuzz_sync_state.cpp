// The sync's state file, read back after any damage, and the sync plan in the settings file:
// any bytes parse without a fault; a state that parses is written back in a form that parses
// to itself, and read for a plan it keeps no pair the plan does not name; every pair of a plan
// reads back from its own text, and what is said about a plan stays a few lines.
#include <string>
#include <unordered_set>

#include "fuzz_check.h"
#include "settings/ini.h"
#include "sync/plan.h"
#include "sync/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string tdx(in.text()), dzh(in.text());
    const std::string_view rest = in.rest();

    // The section [同步计划] as the file holds it, in GBK, every line of it.
    const syncplan::Plan plan =
        syncplan::planFromEntries(settings::profileSectionLines(rest, "\xCD\xAC\xB2\xBD\xBC\xC6\xBB\xAE"));
    FUZZ_CHECK(plan.pairs.size() <= syncplan::kMaxPlanPairs && (!plan.tooLarge || plan.pairs.empty()));
    for (const syncplan::Pair& p : plan.pairs) {
        const auto back = syncplan::parsePair(p.text());
        FUZZ_CHECK(back && *back == p);
    }
    FUZZ_CHECK(syncplan::planNotes(plan).size() <= 22 + plan.repeatedNumbers.size());

    if (auto state = syncplan::SyncState::parse(rest, tdx, dzh)) {
        const std::string text = state->text();
        auto again = syncplan::SyncState::parse(text, tdx, dzh);
        FUZZ_CHECK(again && again->text() == text);
        // For a plan: the same file, its other pairs left out.
        std::unordered_set<std::string> keep{"1=日线指标"};
        for (const syncplan::Pair& p : plan.pairs) keep.insert(p.text());
        auto kept = syncplan::SyncState::parse(rest, tdx, dzh, &keep);
        FUZZ_CHECK(kept && kept->pairCount() <= state->pairCount());
        const std::string keptText = kept->text();
        auto keptAgain = syncplan::SyncState::parse(keptText, tdx, dzh);
        FUZZ_CHECK(keptAgain && keptAgain->pairCount() == kept->pairCount() && keptAgain->text() == keptText);
    }
    return 0;
}
