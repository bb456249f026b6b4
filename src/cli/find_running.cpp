// find-running tdx|dzh: the folder picker's items, one per line: item text, TAB, folder.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "codec/text.h"

#include "locator/gatherer.h"

namespace cli {

int findRunning(const std::vector<std::string>& args) {
    const auto target =
        args.at(0) == "dzh" ? locator::Target::Dazhihui : locator::Target::Tongdaxin;
    auto gatherer = locator::makeSystemGatherer();
    const locator::LocateResult result = locator::locateRunning(*gatherer, target);
    if (!result.unavailable.empty()) {
        // Nothing could be looked at: say why, and let a script tell it from "none running".
        err("find-running: " + codec::printableLine(result.unavailable) + "\n");
        return 1;
    }
    std::string out;
    // Window titles are anybody's text: shown as every other name from outside is.
    for (const auto& item : result.items) out += codec::printable(item.text) + "\t" + codec::printable(item.folder) + "\n";
    cli::out(out);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace cli
