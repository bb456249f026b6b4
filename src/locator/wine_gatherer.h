#pragma once
// Linux: Tongdaxin and Dazhihui run under Wine. The Win32 walk is built as a small Windows
// program (tdx2dzh-wingather.exe) and run with `wine` in the current Wine prefix; its Windows
// paths become Linux paths as `winepath -u` gives them.
#include <chrono>
#include <string>
#include <vector>

#include "locator/gatherer.h"

namespace locator {

struct WineOptions {
    std::string wine;      // the wine program; empty: `wine`, then `wine64`, from PATH
    std::string gatherer;  // tdx2dzh-wingather.exe; empty: findGathererProgram()
    std::string prefix;    // the Wine prefix; empty: defaultWinePrefix()
    std::vector<std::string> environment;  // NAME=VALUE for the wine process only
    std::chrono::milliseconds timeout{20000};
};

// Where tdx2dzh-wingather.exe is: beside this program, else where `cmake --install` puts it
// (<prefix>/libexec/tdx2dzh, the Debian package's /usr/libexec/tdx2dzh), else in the build tree
// it was built in. Empty when none exists.
[[nodiscard]] std::string findGathererProgram();

// The wine program found on PATH (or Debian's /usr/lib/wine/wine64), or empty.
[[nodiscard]] std::string findWineProgram();

class WineGatherer final : public Gatherer {
public:
    explicit WineGatherer(WineOptions options);
    GatherResult gather() override;
    std::string hostFolder(const RunningProgramItem& item) const override;

private:
    WineOptions m_options;
};

}  // namespace locator
