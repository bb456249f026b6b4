// The sync's state file, read back after any damage, and the sync plan in the settings file:
// any bytes parse without a fault; a state that parses is written back in a form that parses
// to itself; every pair of a plan reads back from its own text.
#include <string>

#include "fuzz_check.h"
#include "settings/ini.h"
#include "sync/plan.h"
#include "sync/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string tdx(in.text()), dzh(in.text());
    const std::string_view rest = in.rest();

    if (auto state = syncplan::SyncState::parse(rest, tdx, dzh)) {
        const std::string text = state->text();
        auto again = syncplan::SyncState::parse(text, tdx, dzh);
        FUZZ_CHECK(again && again->text() == text);
    }

    // The section [同步计划] as the file holds it, in GBK.
    const syncplan::Plan plan =
        syncplan::planFromEntries(settings::profileSectionEntries(rest, "\xCD\xAC\xB2\xBD\xBC\xC6\xBB\xAE"));
    for (const syncplan::Pair& p : plan.pairs) {
        const auto back = syncplan::parsePair(p.text());
        FUZZ_CHECK(back && *back == p);
    }
    return 0;
}
