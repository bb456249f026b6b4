// SPDX-License-Identifier: MIT
#pragma once
// The argument conventions every command shares: "--name value" and "--name=value", "--" before
// operands that begin with "-", and a usage error as one line that says where the help is.
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct SplitArguments {
    // The options in order, "--name=value" given as "--name" and "value" (a value is never taken
    // for an option, whatever it begins with).
    std::vector<std::string> options;
    bool help = false;  // -h or --help among the options
    std::vector<std::string> operands;  // the other arguments, and everything after "--"
};

// Splits a command's arguments by its options: `flags` take no value, `valued` take the next
// argument (whatever it begins with) or the text after "=". An unknown option, or a value given
// to a flag, is a usage error (its message). "-" alone is an operand.
[[nodiscard]] std::expected<SplitArguments, std::string> splitArguments(
    const std::vector<std::string>& args, std::initializer_list<std::string_view> flags,
    std::initializer_list<std::string_view> valued);

// "tdx2dzh-cli: <message>；用 tdx2dzh-cli [command] --help 查看用法" on stderr; returns 2.
int usageError(std::string_view command, const std::string& message);

}  // namespace cli
