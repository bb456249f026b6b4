// Times the whole-market conversion against the plain-I/O floor measured in the same run.
//   tdx2dzh-bench [--dir DIR] [--stocks N] [--records M[,M2...]]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "sample/sample.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class QuietHost final : public convert::Host {
public:
    std::size_t lines = 0;
    void appendLog(std::string_view) override { ++lines; }
    void pumpEvents() override {}
    void waitMilliseconds(int) override {}
    bool stopRequested() override { return false; }
    void showMessage(std::string_view m) override { std::fprintf(stderr, "message: %.*s\n", static_cast<int>(m.size()), m.data()); }
};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

long peakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

std::vector<fs::path> filesUnder(const fs::path& root) {
    std::vector<fs::path> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

// Plain whole-file reads: open, one read, close.
std::uint64_t readAllFiles(const std::vector<fs::path>& files) {
    std::uint64_t total = 0;
    std::string buf;
    for (const auto& p : files) {
        std::FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) continue;
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        buf.resize(static_cast<std::size_t>(n));
        total += std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
    }
    return total;
}

// Plain writes of `count` files of `each` bytes (create, one write, close).
void writeFiles(const fs::path& dir, std::size_t count, std::size_t each) {
    fs::create_directories(dir);
    std::string data(each, 'x');
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'f');
        std::FILE* f = std::fopen((dir / name).c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

template <typename F>
double timeBest(int times, F f) {
    double best = 1e100;
    for (int i = 0; i < times; ++i) {
        auto a = Clock::now();
        f();
        best = std::min(best, seconds(a, Clock::now()));
    }
    return best;
}

int runOne(const fs::path& root, int stocks, int records) {
    fs::remove_all(root);
    sample::Options o;
    o.tdxFolder = (root / "tdx").string();
    o.dzhFolder = (root / "dzh").string();
    o.stocks = stocks;
    o.records = records;
    o.existing = records - records / 25;   // half of the stocks already hold 96 % of their records
    o.extraSets = false;
    std::printf("\n== %d stocks x %d records (every second stock already holds %d)\n", stocks, records, o.existing);
    auto g0 = Clock::now();
    if (auto r = sample::generate(o); !r) {
        std::fprintf(stderr, "generate: %s\n", r.error().c_str());
        return 1;
    }
    std::printf("generated in %.2f s\n", seconds(g0, Clock::now()));

    const auto inputs = [&] {
        auto a = filesUnder(root / "tdx" / "T0002" / "signals" / "signals_user_1");
        auto b = filesUnder(root / "dzh" / "USERDATA" / "SelfData");
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }();
    std::uint64_t inputBytes = readAllFiles(inputs);   // warms the cache for everyone
    const std::size_t outFiles = static_cast<std::size_t>(stocks);
    const std::size_t outEach = static_cast<std::size_t>(records) * 8;

    ::sync();
    const double floorRead = timeBest(3, [&] { readAllFiles(inputs); });
    double floorWrite = 1e100;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(root / "floor");
        ::sync();
        floorWrite = std::min(floorWrite, timeBest(1, [&] { writeFiles(root / "floor", outFiles, outEach); }));
    }
    fs::remove_all(root / "floor");
    const double floor = floorRead + floorWrite;

    QuietHost host;
    convert::Engine engine(host);
    engine.setTdxFolder(o.tdxFolder);
    engine.setDzhFolder(o.dzhFolder);
    engine.readTdxDefinitions(false);
    engine.refreshDzhCatalogue(false);
    const int tdxIndex = engine.findTdxDataSet(sample::kSequenceNumber);
    const int dzhIndex = engine.findDzhDataSet(sample::kDzhSequenceName, false);
    auto l0 = Clock::now();
    engine.selectTdxDataName(tdxIndex);
    auto l1 = Clock::now();
    engine.selectDzhDataName(dzhIndex);
    auto l2 = Clock::now();
    if (engine.list4Count() != outFiles) {
        std::fprintf(stderr, "stock list has %zu items\n", engine.list4Count());
        return 1;
    }

    // Every figure is the best of three, as the floor's: the first conversion starts each time
    // from a copy of the Dazhihui data set as generated.
    const fs::path dzhSet = fs::path(o.dzhFolder) / "USERDATA" / "SelfData" / fs::u8path(sample::kDzhSequenceName);
    const fs::path dzhCopy = root / "dzh-as-generated";
    fs::copy(dzhSet, dzhCopy, fs::copy_options::recursive);
    convert::RunResult first, second;
    double tFirst = 1e100, tSecond = 1e100;
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            fs::remove_all(dzhSet);
            fs::copy(dzhCopy, dzhSet, fs::copy_options::recursive);
        }
        ::sync();
        auto c0 = Clock::now();
        first = engine.runConversion();
        tFirst = std::min(tFirst, seconds(c0, Clock::now()));
    }
    const long peakAfterFirst = peakMiB();
    // The written files reach the disk first, as they would long before a user's next run:
    // their writeback would otherwise be timed with the reads.
    ::sync();
    for (int round = 0; round < 3; ++round) {
        auto c1 = Clock::now();
        second = engine.runConversion();
        tSecond = std::min(tSecond, seconds(c1, Clock::now()));
    }
    std::size_t added = 0, written = 0, addedAgain = 0;
    for (auto& s : first.stocks) added += s.added, written += s.written;
    for (auto& s : second.stocks) addedAgain += s.added;
    if (first.end != convert::RunResult::End::Completed || written != outFiles || addedAgain != 0) {
        std::fprintf(stderr, "unexpected run result: written %zu, added again %zu\n", written, addedAgain);
        return 1;
    }

    const double tLoadTdx = seconds(l0, l1), tLoadDzh = seconds(l1, l2);
    std::printf("input %.1f MiB in %zu files; output %.1f MiB in %zu files; %zu records added\n",
                static_cast<double>(inputBytes) / 1048576.0, inputs.size(), static_cast<double>(outFiles * outEach) / 1048576.0,
                outFiles, added);
    std::printf("I/O floor             %8.3f s  (read %.3f s + write %.3f s)\n", floor, floorRead, floorWrite);
    std::printf("Tongdaxin stock list  %8.3f s  %6.2f x floor\n", tLoadTdx, tLoadTdx / floor);
    std::printf("Dazhihui stock list   %8.3f s  %6.2f x floor\n", tLoadDzh, tLoadDzh / floor);
    std::printf("first conversion      %8.3f s  %6.2f x floor          (target <= 3)\n", tFirst, tFirst / floor);
    std::printf("no-change conversion  %8.3f s  %6.2f x floor's read   (target <= 2)\n", tSecond, tSecond / floorRead);
    std::printf("peak memory           %8ld MiB after the first conversion, %ld MiB at the end (target < 200)\n",
                peakAfterFirst, peakMiB());
    std::printf("per record            first %.1f ns, no-change %.1f ns\n", tFirst * 1e9 / (double(stocks) * records),
                tSecond * 1e9 / (double(stocks) * records));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::temp_directory_path() / "tdx2dzh-bench";
    int stocks = 5000;
    std::vector<int> sizes = {2500, 10000};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--dir") dir = v;
        else if (a == "--stocks") stocks = std::atoi(v.c_str());
        else if (a == "--records") {
            sizes.clear();
            for (std::size_t p = 0; p < v.size();) {
                std::size_t q = v.find(',', p);
                sizes.push_back(std::atoi(v.substr(p, q - p).c_str()));
                p = q == std::string::npos ? v.size() : q + 1;
            }
        }
    }
    std::printf("tdx2dzh benchmark: ratios to plain whole-file reads and writes of the same files, same run\n");
    for (int records : sizes)
        if (int rc = runOne(dir, stocks, records)) return rc;
    fs::remove_all(dir);
    return 0;
}
