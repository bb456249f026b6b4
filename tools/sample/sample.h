#pragma once
// Builds a Tongdaxin and a Dazhihui installation folder with custom data of both kinds, for the
// tests, the benchmark and the first look at the program.
#include <expected>
#include <string>

namespace sample {

struct Options {
    std::string tdxFolder;
    std::string dzhFolder;          // empty: no Dazhihui folder
    int stocks = 40;                // stocks of the sequence data set 1
    int records = 250;              // records per stock
    int existing = 200;             // records that every second stock already has in Dazhihui
    bool extraSets = true;          // the smaller data sets beside the main one
};

// Numbers and names of what is generated (the names in GBK on disk).
inline constexpr unsigned kSequenceNumber = 1;     // "日线指标"
inline constexpr unsigned kStringNumber = 3;       // "题材"
inline constexpr const char* kDzhSequenceName = "日线指标";
inline constexpr const char* kDzhStringName = "题材";

// The Tongdaxin key of stock i: Shanghai 6xxxxx for even i, Shenzhen 00xxxx for odd i.
[[nodiscard]] std::string stockKey(int i);
// The value and date number of record r of stock i.
[[nodiscard]] float recordValue(int stock, int record);
[[nodiscard]] unsigned recordDate(int record);

[[nodiscard]] std::expected<void, std::string> generate(const Options& options);

}  // namespace sample
