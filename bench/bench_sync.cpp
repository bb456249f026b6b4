// Times sync runs against the runs and floors they are judged by, measured in the same run:
//   tdx2dzh-bench-sync [--dir DIR] [--stocks N] [--records M] [--memory-stocks N] [--rounds R]
//
// A market of N stocks x M records in three sequence data sets (three pairs) and a string data
// set of N texts (one pair). Figures:
//   first sync        against the three converts and the string convert one after another;
//   no-change sync    against a stat of every file of both sides once, and a read of them all;
//   one number again  a sync after one data number's files were all rewritten (a new day
//                     appended), against a convert of that data number alone;
//   peak memory       of a first sync at --memory-stocks stocks.
// Each time is the best of --rounds (3), the disk synced before each.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "bench_common.h"
#include "codec/gbk.h"
#include "sample/sample.h"
#include "sync/state.h"
#include "sync/sync_run.h"

namespace {

using namespace bench;

const char* kNames[3] = {"日线指标", "主力净额", "主力流入"};
const unsigned kNumbers[3] = {1, 5, 6};
constexpr unsigned kStringNumber = sample::kStringNumber;

std::string definition(unsigned number, int kind, const std::string& name) {
    std::string rec(60, '\0');
    rec[0] = static_cast<char>(number & 0xFF);
    rec[1] = static_cast<char>(number >> 8);
    rec[4] = static_cast<char>(kind);
    const std::string gbk = codec::utf8ToGbk(name);
    rec.replace(8, gbk.size(), gbk);
    return rec;
}

struct Market {
    fs::path root, tdx, dzh, pristine;
    int stocks = 0;
    std::vector<syncplan::Pair> pairs;
};

// The sample's sequence data set 1, copied to numbers 5 and 6 and to two more Dazhihui data sets.
bool makeMarket(Market& m, int stocks, int records) {
    fs::remove_all(m.root);
    sample::Options o;
    o.tdxFolder = (m.root / "tdx").string();
    o.dzhFolder = (m.root / "dzh").string();
    o.stocks = stocks;
    o.records = records;
    o.existing = records - records / 25;
    o.extraSets = false;
    if (auto r = sample::generate(o); !r) {
        std::fprintf(stderr, "generate: %s\n", r.error().c_str());
        return false;
    }
    m.tdx = o.tdxFolder;
    m.dzh = o.dzhFolder;
    m.stocks = stocks;
    const fs::path signals = m.tdx / "T0002" / "signals", self = m.dzh / "USERDATA" / "SelfData";
    std::string defs;
    {
        std::ifstream in(signals / "datacfg.dat", std::ios::binary);
        defs.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (int i = 1; i < 3; ++i) {
        fs::copy(signals / "signals_user_1", signals / ("signals_user_" + std::to_string(kNumbers[i])),
                 fs::copy_options::recursive);
        fs::copy(self / fs::u8path(kNames[0]), self / fs::u8path(kNames[i]), fs::copy_options::recursive);
        defs += definition(kNumbers[i], 1, kNames[i]);
    }
    std::ofstream(signals / "datacfg.dat", std::ios::binary | std::ios::trunc) << defs;
    m.pairs.clear();
    for (int i = 0; i < 3; ++i) m.pairs.push_back({kNumbers[i], kNames[i]});
    m.pairs.push_back({kStringNumber, sample::kDzhStringName});
    m.pristine = m.root / "pristine";
    fs::copy(m.dzh, m.pristine, fs::copy_options::recursive);
    return true;
}

void restoreDzh(const Market& m) {
    fs::remove_all(m.dzh);
    fs::copy(m.pristine, m.dzh, fs::copy_options::recursive);
}

std::vector<fs::path> sideFiles(const Market& m) {
    std::vector<fs::path> files;
    const fs::path signals = m.tdx / "T0002" / "signals", self = m.dzh / "USERDATA" / "SelfData";
    for (int i = 0; i < 3; ++i) {
        for (auto& f : filesUnder(signals / ("signals_user_" + std::to_string(kNumbers[i])))) files.push_back(f);
        for (auto& f : filesUnder(self / fs::u8path(kNames[i]))) files.push_back(f);
    }
    files.push_back(signals / "extern_user.txt");
    files.push_back(self / fs::u8path(std::string(sample::kDzhStringName) + ".str"));
    return files;
}

double statAll(const std::vector<fs::path>& files) {
    const auto a = Clock::now();
    struct stat st {};
    std::size_t n = 0;
    for (const auto& f : files) n += ::lstat(f.c_str(), &st) == 0;
    if (n == 0) std::fprintf(stderr, "no file\n");
    return seconds(a, Clock::now());
}

int convertPair(const Market& m, const syncplan::Pair& p) {
    QuietHost host;
    convert::Engine e(host);
    e.setTdxFolder(m.tdx.string());
    e.setDzhFolder(m.dzh.string());
    e.readTdxDefinitions(false);
    e.refreshDzhCatalogue(false);
    const int t = e.findTdxDataSet(p.number);
    e.selectTdxDataName(t);
    e.selectDzhDataName(e.findDzhDataSet(p.name, e.tdxNames()[static_cast<std::size_t>(t)].isString()));
    return e.runConversion().end == convert::RunResult::End::Completed ? 0 : 1;
}

syncplan::SyncResult syncAll(const Market& m) {
    QuietHost host;
    syncplan::SyncOptions o;
    o.tdxFolder = m.tdx.string();
    o.dzhFolder = m.dzh.string();
    o.pairs = m.pairs;
    return syncplan::runSync(host, o);
}

std::size_t passedOver(const syncplan::SyncResult& r) {
    std::size_t n = 0;
    for (const auto& p : r.pairs) n += p.passedOver + (p.stringPassedOver ? 1 : 0);
    return n;
}

// Every file of Tongdaxin data number `number` rewritten with one more record (a new day).
void appendDay(const Market& m, unsigned number, unsigned date) {
    const fs::path dir = m.tdx / "T0002" / "signals" / ("signals_user_" + std::to_string(number));
    char rec[8];
    std::memcpy(rec, &date, 4);
    const float v = 1.5f;
    std::memcpy(rec + 4, &v, 4);
    for (const auto& f : filesUnder(dir)) {
        std::ofstream out(f, std::ios::binary | std::ios::app);
        out.write(rec, 8);
    }
}

void verdict(const char* what, bool met) { std::printf("  target %-66s %s\n", what, met ? "met" : "NOT MET"); }

}  // namespace

int main(int argc, char** argv) {
    // The child of the memory figure: one first sync of the four pairs, then the peaks.
    if (argc == 4 && std::string(argv[1]) == "--memory-run") {
        Market m;
        m.tdx = argv[2];
        m.dzh = argv[3];
        for (int i = 0; i < 3; ++i) m.pairs.push_back({kNumbers[i], kNames[i]});
        m.pairs.push_back({kStringNumber, sample::kDzhStringName});
        const long idle = peakMiB();
        const int status = syncAll(m).exitStatus();
        std::printf("%ld %ld\n", peakMiB(), idle);
        return status;
    }
    fs::path dir = fs::temp_directory_path() / "tdx2dzh-bench-sync";
    int stocks = 5000, records = 2500, memoryStocks = 10000, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--dir") dir = v;
        else if (a == "--stocks") stocks = std::atoi(v.c_str());
        else if (a == "--records") records = std::atoi(v.c_str());
        else if (a == "--memory-stocks") memoryStocks = std::atoi(v.c_str());
        else if (a == "--rounds") rounds = std::max(1, std::atoi(v.c_str()));
        else {
            std::fprintf(stderr, "usage: tdx2dzh-bench-sync [--dir DIR] [--stocks N] [--records M] "
                                 "[--memory-stocks N] [--rounds R]\n");
            return 2;
        }
    }
    Market m;
    m.root = dir;
    std::printf("tdx2dzh sync benchmark: %d stocks x %d records, pairs 1, 5, 6 (sequence) and 3 (string)\n",
                stocks, records);
    if (!makeMarket(m, stocks, records)) return 1;

    // The first sync against the four converts, in turns, each on the Dazhihui side as generated.
    double tConverts = 1e100, tFirst = 1e100;
    for (int round = 0; round < rounds; ++round) {
        restoreDzh(m);
        ::sync();
        auto a = Clock::now();
        for (const auto& p : m.pairs)
            if (convertPair(m, p)) return std::fprintf(stderr, "convert failed\n"), 1;
        tConverts = std::min(tConverts, seconds(a, Clock::now()));
        restoreDzh(m);
        ::sync();
        a = Clock::now();
        const auto r = syncAll(m);
        tFirst = std::min(tFirst, seconds(a, Clock::now()));
        if (r.exitStatus() != 0) return std::fprintf(stderr, "first sync: exit %d\n", r.exitStatus()), 1;
    }

    // Files written within two seconds of a look are read again by the next sync (they could
    // change within their time step unseen): that sync reads once more and then remembers them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    (void)syncAll(m);
    const auto files = sideFiles(m);
    double tQuiet = 1e100, tStat = 1e100, tRead = 1e100;
    std::size_t passed = 0;
    for (int round = 0; round < 5; ++round) {
        ::sync();
        tStat = std::min(tStat, statAll(files));
        auto a = Clock::now();
        const auto r = syncAll(m);
        tQuiet = std::min(tQuiet, seconds(a, Clock::now()));
        passed = passedOver(r);
        a = Clock::now();
        readAllFiles(files);
        tRead = std::min(tRead, seconds(a, Clock::now()));
    }

    // One writer rewrote every file of data number 1: the sync against a convert of 1 alone.
    double tOne = 1e100, tConvertOne = 1e100;
    unsigned date = 20990101;
    for (int round = 0; round < rounds; ++round) {
        appendDay(m, kNumbers[0], date++);
        ::sync();
        auto a = Clock::now();
        const auto r = syncAll(m);
        tOne = std::min(tOne, seconds(a, Clock::now()));
        if (r.pairs[0].updated != static_cast<std::size_t>(stocks))
            return std::fprintf(stderr, "one-number sync updated %zu\n", r.pairs[0].updated), 1;
        appendDay(m, kNumbers[0], date++);
        ::sync();
        a = Clock::now();
        if (convertPair(m, m.pairs[0])) return 1;
        tConvertOne = std::min(tConvertOne, seconds(a, Clock::now()));
    }

    std::printf("\nfirst sync             %7.3f s  %5.3f x the four converts one after another (%.3f s)\n", tFirst,
                tFirst / tConverts, tConverts);
    verdict("first sync <= 1.05 x the converts", tFirst <= 1.05 * tConverts);
    std::printf("no-change sync         %7.4f s  %5.2f x a stat of every file (%.4f s, %zu files), %5.3f x reading them "
                "(%.3f s); %zu of %d stocks and string files passed over\n",
                tQuiet, tQuiet / tStat, tStat, files.size(), tQuiet / tRead, tRead, passed, 3 * stocks + 1);
    verdict("no-change sync <= 1.5 x the stat floor", tQuiet <= 1.5 * tStat);
    verdict("no-change sync <= 0.25 x reading both sides", tQuiet <= 0.25 * tRead);
    // The other pairs still have every file looked at: the target is the convert of that
    // number plus what a no-change sync of the other three pairs costs.
    const double othersQuiet = tQuiet * 3 / 4;
    std::printf("one number rewritten   %7.3f s  %5.3f x a convert of that number alone (%.3f s), %5.3f x that plus "
                "three quarters of the no-change sync\n",
                tOne, tOne / tConvertOne, tConvertOne, tOne / (tConvertOne + othersQuiet));
    verdict("one-number sync <= 1.1 x (convert of that number + no-change of the others)",
            tOne <= 1.1 * (tConvertOne + othersQuiet));

    // Peak memory of a first sync of a larger market, in a process of its own (this one has
    // held the data of the runs above).
    if (memoryStocks > 0) {
        Market big;
        big.root = dir / "memory";
        if (!makeMarket(big, memoryStocks, records)) return 1;
        ::sync();
        const fs::path report = dir / "memory.txt";
        const std::string command = "'" + fs::canonical("/proc/self/exe").string() + "' --memory-run '" +
                                    big.tdx.string() + "' '" + big.dzh.string() + "' > '" + report.string() + "'";
        if (std::system(command.c_str()) != 0) return std::fprintf(stderr, "memory run failed\n"), 1;
        std::ifstream in(report);
        long peak = -1, idle = -1;
        in >> peak >> idle;
        std::printf("peak memory            %ld MiB during a first sync of %d stocks x %d records (%ld MiB "
                    "before it began)\n",
                    peak, memoryStocks, records, idle);
        verdict("peak memory < 50 MiB at 10000 stocks", peak >= 0 && peak < 50);
    }
    fs::remove_all(dir);
    return 0;
}
