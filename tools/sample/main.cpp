// tdx2dzh-sample --tdx DIR [--dzh DIR] [--stocks N] [--records M] [--existing K]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "codec/wide.h"
#include "sample/sample.h"

namespace {
// Reads the arguments as pairs of option and value and returns the exit code: 0 after success or
// --help, 1 when generation fails, 2 for a usage error. A repeated option keeps its last value.
int run(const std::vector<std::string>& args) {
    sample::Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help") {
            std::puts("用法: tdx2dzh-sample --tdx DIR [--dzh DIR] [--stocks N] [--records M] [--existing K]");
            return 0;
        }
        // This check comes before the name is looked up, so an unknown option in last place is
        // reported as lacking a value.
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "tdx2dzh-sample: %s needs a value\n", a.c_str());
            return 2;
        }
        // Steps onto the value here, and the loop's own increment moves on to the next option, so
        // a value that begins with dashes is taken as it stands.
        const std::string& v = args[++i];
        if (a == "--tdx") o.tdxFolder = v;
        else if (a == "--dzh") o.dzhFolder = v;
        else if (a == "--stocks") o.stocks = std::atoi(v.c_str());
        else if (a == "--records") o.records = std::atoi(v.c_str());
        else if (a == "--existing") o.existing = std::atoi(v.c_str());
        else {
            std::fprintf(stderr, "tdx2dzh-sample: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.tdxFolder.empty()) {
        std::fputs("tdx2dzh-sample: --tdx DIR is required\n", stderr);
        return 2;
    }
    if (o.existing > o.records) o.existing = o.records;
    auto r = sample::generate(o);
    if (!r) {
        std::fprintf(stderr, "tdx2dzh-sample: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    return run(codec::utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
