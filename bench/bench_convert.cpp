// Times the whole-market conversion against I/O floors measured in the same run.
//   tdx2dzh-bench [--dir DIR] [--sizes 5000x2500,5000x10000,...] [--save-threads N]
//
// Two floors for the sequence conversion:
//   plain floor            every input file read whole, and as many bytes as the conversion writes
//                          written as new files into an empty folder;
//   safe-replacement floor the same reads, then every file the conversion writes written with
//                          its very bytes the safe way, one after another: a temporary file
//                          renamed over the old one (a plain write where there was none).
// Every figure is the best of three, with the disk synced before each timing.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/gbk.h"
#include "convert/engine.h"
#include "dzh/dzh.h"
#include "io/save_pool.h"
#include "sample/sample.h"
#include "bench_common.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
using namespace bench;

bool writeWhole(const std::string& path, const char* data, std::size_t size, int flags) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) return false;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    return ::close(fd) == 0 && ok;
}

// Plain writes of `count` files of `each` bytes (create, one write, close).
void writeFiles(const fs::path& dir, std::size_t count, std::size_t each) {
    fs::create_directories(dir);
    std::string data(each, 'x');
    for (std::size_t i = 0; i < count; ++i)
        writeWhole((dir / ("f" + std::to_string(i))).string(), data.data(), data.size(), O_TRUNC);
}

// The safe way, one file after another: where a file is, a temporary file beside it renamed
// over it; where none is, a plain write.
void replaceSafely(const std::string& path, const char* data, std::size_t size, bool existing) {
    if (!existing) {
        writeWhole(path, data, size, O_TRUNC);
        return;
    }
    const std::string temp = path + ".floor.tmp";
    if (writeWhole(temp, data, size, O_EXCL)) ::rename(temp.c_str(), path.c_str());
}

struct OutputFile {
    std::string path;       // in the data set
    std::string converted;  // the same file as the conversion wrote it (a kept copy)
    bool existing = false;  // there was a file before the conversion
    std::size_t size = 0;
};

// The safe-replacement floor's writes. The bytes are read from the kept copy in batches, in
// one buffer, and only the writes are timed.
double timeSafeWrites(const std::vector<OutputFile>& files) {
    constexpr std::size_t kBatch = 64u << 20;
    std::string buffer;
    buffer.reserve(kBatch + (1u << 20));
    double timed = 0;
    for (std::size_t first = 0; first < files.size();) {
        std::size_t last = first, used = 0;
        std::vector<std::size_t> offsets;
        buffer.clear();
        while (last < files.size() && (last == first || used + files[last].size <= kBatch)) {
            std::ifstream in(files[last].converted, std::ios::binary);
            offsets.push_back(buffer.size());
            buffer.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            used = buffer.size();
            ++last;
        }
        offsets.push_back(buffer.size());
        auto a = Clock::now();
        for (std::size_t i = first; i < last; ++i) {
            const std::size_t o = offsets[i - first];
            replaceSafely(files[i].path, buffer.data() + o, offsets[i - first + 1] - o,
                          files[i].existing);
        }
        timed += seconds(a, Clock::now());
        first = last;
    }
    return timed;
}

void restore(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

struct Size {
    int stocks = 5000, records = 2500;
};

struct Figures {
    Size size;
    double nsPerRecordFirst = 0;
    long peakFirst = 0;
};

void line(const char* name, double t, double floor, double safe, const char* target) {
    std::printf("%-22s %7.3f s  %5.2f x plain floor  %5.2f x safe-replacement floor  %s\n", name, t,
                t / floor, t / safe, target);
}

void verdict(const char* what, bool met) {
    std::printf("  target %-58s %s\n", what, met ? "met" : "NOT MET");
}

int runOne(const fs::path& root, Size size, unsigned saveThreads, Figures& figures) {
    const int stocks = size.stocks, records = size.records;
    fs::remove_all(root);
    sample::Options o;
    o.tdxFolder = (root / "tdx").string();
    o.dzhFolder = (root / "dzh").string();
    o.stocks = stocks;
    o.records = records;
    o.existing = records - records / 25;  // half of the stocks already hold 96 % of their records
    o.extraSets = false;
    std::printf("\n== %d stocks x %d records (every second stock already holds %d)\n", stocks,
                records, o.existing);
    auto g0 = Clock::now();
    if (auto r = sample::generate(o); !r) {
        std::fprintf(stderr, "generate: %s\n", r.error().c_str());
        return 1;
    }
    std::printf("generated in %.2f s\n", seconds(g0, Clock::now()));

    const auto inputs = [&] {
        auto a = filesUnder(root / "tdx" / "T0002" / "signals" / "signals_user_1");
        auto b = filesUnder(root / "dzh" / "USERDATA" / "SelfData" /
                            fs::u8path(sample::kDzhSequenceName));
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }();
    std::uint64_t inputBytes = readAllFiles(inputs);  // warms the cache for everyone
    const std::size_t outFiles = static_cast<std::size_t>(stocks);
    const std::size_t outEach = static_cast<std::size_t>(records) * 8;

    ::sync();
    double floorRead = 1e100;
    for (int round = 0; round < 3; ++round) {
        auto a = Clock::now();
        readAllFiles(inputs);
        floorRead = std::min(floorRead, seconds(a, Clock::now()));
    }
    double floorWrite = 1e100;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(root / "floor");
        ::sync();
        auto a = Clock::now();
        writeFiles(root / "floor", outFiles, outEach);
        floorWrite = std::min(floorWrite, seconds(a, Clock::now()));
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

    // The first conversion starts each time from a copy of the Dazhihui data set as generated.
    const fs::path dzhSet =
        fs::path(o.dzhFolder) / "USERDATA" / "SelfData" / fs::u8path(sample::kDzhSequenceName);
    const fs::path dzhCopy = root / "dzh-as-generated", dzhConverted = root / "dzh-converted";
    fs::copy(dzhSet, dzhCopy, fs::copy_options::recursive);
    convert::RunOptions options;
    options.saveThreads = saveThreads;
    convert::RunResult first, second;
    double tFirst = 1e100, tSecond = 1e100;
    long peakFirst = 0, peakSecond = 0;
    for (int round = 0; round < 3; ++round) {
        if (round > 0) restore(dzhCopy, dzhSet);
        ::sync();
        resetPeak();
        auto c0 = Clock::now();
        first = engine.runConversion(options);
        tFirst = std::min(tFirst, seconds(c0, Clock::now()));
        peakFirst = std::max(peakFirst, peakMiB());
    }
    // Those keep the replaced files, as every run does by default. The same conversion without
    // backups, in turns with one that keeps them while the previous run's backup is removed (as
    // every run does once the count of kept runs is reached): what keeping the old files costs.
    double tPlain = 1e100, tPruning = 1e100;
    {
        const fs::path backups = fs::path(o.dzhFolder) / "tdx2dzh-backup";
        fs::remove_all(backups);
        convert::RunOptions plain = options, pruning = options;
        plain.backupCount = 0;
        pruning.backupCount = 1;
        for (int round = 0; round < 7; ++round) {  // round 0 leaves a backup to remove
            restore(dzhCopy, dzhSet);
            ::sync();
            auto c0 = Clock::now();
            (void)engine.runConversion(round % 2 ? plain : pruning);
            if (round > 0) {
                double& best = round % 2 ? tPlain : tPruning;
                best = std::min(best, seconds(c0, Clock::now()));
            }
        }
        fs::remove_all(backups);
    }
    // The written files reach the disk first, as they would long before a user's next run:
    // their writeback would otherwise be timed with the reads.
    ::sync();
    // What the no-change conversion reads is both sides as they now stand (every stock has its
    // Dazhihui file, whole): that read is its floor, timed in turns with it, five of each.
    const auto inputsNow = [&] {
        auto a = filesUnder(root / "tdx" / "T0002" / "signals" / "signals_user_1");
        auto b = filesUnder(dzhSet);
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }();
    double floorReadNow = 1e100;
    for (int round = 0; round < 10; ++round) {
        auto c1 = Clock::now();
        if (round % 2) {
            readAllFiles(inputsNow);
            floorReadNow = std::min(floorReadNow, seconds(c1, Clock::now()));
            continue;
        }
        resetPeak();
        second = engine.runConversion(options);
        tSecond = std::min(tSecond, seconds(c1, Clock::now()));
        peakSecond = std::max(peakSecond, peakMiB());
    }
    std::size_t added = 0, written = 0, addedAgain = 0;
    for (auto& s : first.stocks) added += s.added, written += s.written;
    for (auto& s : second.stocks) addedAgain += s.added;
    if (first.end != convert::RunResult::End::Completed || written != outFiles || addedAgain != 0) {
        std::fprintf(stderr, "unexpected run result: written %zu, added again %zu\n", written,
                     addedAgain);
        return 1;
    }

    // The safe-replacement floor writes what the conversion wrote, in its order, over the data
    // set as generated.
    fs::copy(dzhSet, dzhConverted, fs::copy_options::recursive);
    std::vector<OutputFile> outputs;
    std::uint64_t outBytes = 0;
    for (const auto& s : first.stocks) {
        OutputFile f;
        const std::string name = s.code + ".Dat";
        f.path = (dzhSet / name).string();
        f.converted = (dzhConverted / name).string();
        f.existing = fs::exists(dzhCopy / name);
        f.size = static_cast<std::size_t>(fs::file_size(f.converted));
        outBytes += f.size;
        outputs.push_back(std::move(f));
    }
    double safeWrite = 1e100;
    for (int round = 0; round < 3; ++round) {
        restore(dzhCopy, dzhSet);
        ::sync();
        safeWrite = std::min(safeWrite, timeSafeWrites(outputs));
    }
    const double safe = floorRead + safeWrite;
    fs::remove_all(dzhConverted);

    const double tLoadTdx = seconds(l0, l1), tLoadDzh = seconds(l1, l2);
    const double nsFirst = tFirst * 1e9 / (double(stocks) * records);
    const double nsSecond = tSecond * 1e9 / (double(stocks) * records);
    std::printf(
        "input %.1f MiB in %zu files; output %.1f MiB in %zu files (%zu replaced); %zu records "
        "added; %u saving threads\n",
        static_cast<double>(inputBytes) / 1048576.0, inputs.size(),
        static_cast<double>(outBytes) / 1048576.0, outputs.size(),
        static_cast<std::size_t>(std::count_if(outputs.begin(), outputs.end(),
                                               [](const OutputFile& f) { return f.existing; })),
        added, saveThreads ? saveThreads : io::SavePool::machineThreads());
    std::printf("plain floor            %7.3f s  (read %.3f s + write %.3f s)\n", floor, floorRead,
                floorWrite);
    std::printf(
        "safe-replacement floor %7.3f s  (read %.3f s + temporary file and rename %.3f s)\n", safe,
        floorRead, safeWrite);
    line("Tongdaxin stock list", tLoadTdx, floor, safe, "");
    line("Dazhihui stock list", tLoadDzh, floor, safe, "");
    line("first conversion", tFirst, floor, safe, "(target <= 0.8 x safe)");
    line("  without backups", tPlain, floor, safe, "");
    std::printf(
        "%-22s %+6.1f %% with backups, %+.1f %% while the oldest is removed (target <= +5 %%)\n",
        "  backups", (tFirst / tPlain - 1) * 100, (tPruning / tPlain - 1) * 100);
    line("no-change conversion", tSecond, floor, safe, "");
    std::printf(
        "%-22s %7.2f x the read of both sides as they stand (%.3f s, %zu files; target "
        "<= 1.0); %.2f x the read of the files as generated\n",
        "  no-change", tSecond / floorReadNow, floorReadNow, inputsNow.size(), tSecond / floorRead);
    std::printf(
        "peak memory            %4ld MiB in the first conversion, %ld MiB in the no-change one\n",
        peakFirst, peakSecond);
    std::printf("per record             first %.1f ns, no-change %.1f ns\n", nsFirst, nsSecond);
    verdict("first conversion <= 0.8 x safe-replacement floor", tFirst <= 0.8 * safe);
    verdict("no-change conversion <= 1.0 x the read of both sides", tSecond <= floorReadNow);
    verdict("first conversion with backups <= 1.05 x without", tFirst <= 1.05 * tPlain);
    figures = Figures{size, nsFirst, peakFirst};
    return 0;
}

constexpr int kStringRounds = 30;

// 5000 texts into a string data set of as many entries: the conversion against reading the
// text file and the string file and writing the string file through a temporary file.
int runStrings(const fs::path& root, int stocks) {
    fs::remove_all(root);
    sample::Options o;
    o.tdxFolder = (root / "tdx").string();
    o.dzhFolder = (root / "dzh").string();
    o.stocks = stocks;
    o.records = 1;
    o.existing = 1;
    o.extraSets = false;
    if (auto r = sample::generate(o); !r) {
        std::fprintf(stderr, "generate: %s\n", r.error().c_str());
        return 1;
    }
    const fs::path text = root / "tdx" / "T0002" / "signals" / "extern_user.txt";
    const fs::path strFile = root / "dzh" / "USERDATA" / "SelfData" /
                             fs::u8path(std::string(sample::kDzhStringName) + ".str");
    // Every stock already holds an older text.
    std::string entries;
    const std::string old = codec::utf8ToGbk("旧题材,0");
    for (int s = 0; s < stocks; ++s) {
        const std::string key = sample::stockKey(s);
        std::string rec(dzh::kStringRecordSize, '\0');
        const std::string code = (key[0] == '1' ? "SH" : "SZ") + key.substr(2);
        std::memcpy(rec.data(), code.data(), code.size());
        std::memcpy(rec.data() + 12, old.data(), old.size());
        entries += rec;
    }
    std::ofstream(strFile, std::ios::binary | std::ios::trunc) << entries;
    const fs::path strCopy = root / "str-as-generated";
    fs::copy_file(strFile, strCopy);
    std::printf("\n== string data: %d texts into a string data set of %d entries\n", stocks,
                stocks);

    QuietHost host;
    convert::Engine engine(host);
    engine.setTdxFolder(o.tdxFolder);
    engine.setDzhFolder(o.dzhFolder);
    engine.readTdxDefinitions(false);
    engine.refreshDzhCatalogue(false);
    engine.selectTdxDataName(engine.findTdxDataSet(sample::kStringNumber));
    engine.selectDzhDataName(engine.findDzhDataSet(sample::kDzhStringName, true));
    // A run of a few milliseconds: the best of many, each from the string file as generated
    // and after a sync, the three timings in turns so that a slow spell of the machine meets
    // each of them alike.
    convert::RunOptions kept, plain;
    plain.backupCount = 0;
    std::string converted;
    double tRun = 1e100, tPlain = 1e100, tFloor = 1e100;
    for (int round = 0; round < kStringRounds; ++round) {
        for (int which = 0; which < 3; ++which) {
            if (which == 2 && converted.empty()) {
                std::ifstream in(strFile, std::ios::binary);
                converted.assign(std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>());
            }
            fs::copy_file(strCopy, strFile, fs::copy_options::overwrite_existing);
            ::sync();
            auto a = Clock::now();
            if (which == 2) {
                readAllFiles({text, strFile});
                replaceSafely(strFile.string(), converted.data(), converted.size(), true);
                tFloor = std::min(tFloor, seconds(a, Clock::now()));
                continue;
            }
            auto r = engine.runConversion(which == 0 ? kept : plain);
            double& best = which == 0 ? tRun : tPlain;
            best = std::min(best, seconds(a, Clock::now()));
            if (r.end != convert::RunResult::End::Completed ||
                r.stringEntriesAdded + r.stringEntriesReplaced !=
                    static_cast<std::size_t>(stocks)) {
                std::fprintf(stderr, "unexpected string run result\n");
                return 1;
            }
        }
    }
    fs::remove_all(root / "dzh" / "tdx2dzh-backup");
    std::printf(
        "string floor           %7.4f s  (read both files, temporary file and rename; best of "
        "%d)\n",
        tFloor, kStringRounds);
    std::printf("string conversion      %7.4f s  %5.2f x its floor (with backups, as by default)\n",
                tRun, tRun / tFloor);
    std::printf(
        "  without backups      %7.4f s  %5.2f x its floor (like for like: the floor keeps "
        "nothing)\n",
        tPlain, tPlain / tFloor);
    verdict("string conversion without backups <= 2 x its floor", tPlain <= 2 * tFloor);
    std::printf("  (with backups: %s)\n", tRun <= 2 * tFloor ? "within 2 x as well" : "over 2 x");
    return 0;
}

std::vector<Size> parseSizes(const std::string& v) {
    std::vector<Size> out;
    for (std::size_t p = 0; p < v.size();) {
        std::size_t q = v.find(',', p);
        const std::string one = v.substr(p, q == std::string::npos ? std::string::npos : q - p);
        Size s;
        if (std::sscanf(one.c_str(), "%dx%d", &s.stocks, &s.records) == 2) out.push_back(s);
        p = q == std::string::npos ? v.size() : q + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::temp_directory_path() / "tdx2dzh-bench";
    std::vector<Size> sizes = {{5000, 2500}, {5000, 10000}, {10000, 10000}};
    unsigned saveThreads = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--dir")
            dir = v;
        else if (a == "--sizes")
            sizes = parseSizes(v);
        else if (a == "--save-threads")
            saveThreads = static_cast<unsigned>(std::atoi(v.c_str()));
        else {
            std::fprintf(stderr,
                         "usage: tdx2dzh-bench [--dir DIR] [--sizes SxR,...] [--save-threads N]\n");
            return 2;
        }
    }
    std::printf("tdx2dzh benchmark: ratios to I/O floors measured in the same run; %u cores\n",
                std::thread::hardware_concurrency());
    std::vector<Figures> all;
    for (Size s : sizes) {
        Figures f;
        if (int rc = runOne(dir, s, saveThreads, f)) return rc;
        all.push_back(f);
    }
    if (int rc = runStrings(dir, 5000)) return rc;
    std::printf("\n== across sizes\n");
    for (const Figures& f : all) {
        if (f.size.stocks == 10000 && f.size.records == 10000)
            verdict("peak memory < 50 MiB for 10000 stocks x 10000 records", f.peakFirst < 50);
        // The same market with four times the records: no dearer per record.
        for (const Figures& g : all)
            if (g.size.stocks == f.size.stocks && f.size.records == 2500 &&
                g.size.records == 10000) {
                std::printf(
                    "  per record at %d stocks: %.1f ns at 2500 records, %.1f ns at 10000\n",
                    f.size.stocks, f.nsPerRecordFirst, g.nsPerRecordFirst);
                verdict("time per record at 10000 records no worse than at 2500",
                        g.nsPerRecordFirst <= f.nsPerRecordFirst);
            }
    }
    fs::remove_all(dir);
    return 0;
}
