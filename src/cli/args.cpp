// SPDX-License-Identifier: MIT
#include "cli/args.h"

#include <algorithm>

#include "cli/terminal.h"
#include "codec/text.h"

namespace cli {

namespace {
// Turns a raw argument list into options and operands in one pass. The commands can then read an
// option name and find its value in the next element. Errors come back as text, which the caller
// hands to usageError for the line on stderr and the status 2.
bool among(std::initializer_list<std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

std::expected<SplitArguments, std::string> splitArguments(const std::vector<std::string>& args,
                                                          std::initializer_list<std::string_view> flags,
                                                          std::initializer_list<std::string_view> valued) {
    SplitArguments split;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            split.operands.insert(split.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        // A lone "-" or an empty argument is too short to be an option, so both are operands.
        if (a.size() < 2 || a[0] != '-') {
            split.operands.push_back(a);
            continue;
        }
        // The cut at "=" is for long options: "--to=a=b" gives "--to" and "a=b", while "-q=1"
        // stays whole and is refused as unknown.
        const std::size_t eq = a.starts_with("--") ? a.find('=') : std::string::npos;
        const std::string name = a.substr(0, eq);
        // The scan goes on after help, so a bad option further on still makes the split fail.
        if (a == "-h" || a == "--help") {
            split.help = true;
        } else if (among(flags, name)) {
            if (eq != std::string::npos) return std::unexpected(codec::printable(name) + " 不带值");
            split.options.push_back(name);
        } else if (among(valued, name)) {
            split.options.push_back(name);
            if (eq != std::string::npos) split.options.push_back(a.substr(eq + 1));
            else if (i + 1 < args.size()) split.options.push_back(args[++i]);
            else return std::unexpected(codec::printable(name) + " 需要一个值");
        } else {
            return std::unexpected("未知选项 " + codec::printable(name));
        }
    }
    return split;
}

int usageError(std::string_view command, const std::string& message) {
    // The message may quote what was typed.
    std::string hint = "tdx2dzh-cli: " + codec::printableLine(message) + "；用 tdx2dzh-cli ";
    if (!command.empty()) hint += std::string(command) + " ";
    err(hint + "--help 查看用法\n");
    return 2;
}

}  // namespace cli
