// Tree copy against cp -r: a tree of the game's size (1562 files, 540393000 bytes of incompressible
// data in the five directories the installer copies), copied by both in the same run.
//
//   bench_treecopy [--rounds=N] [--cold] [--keep]   (HM_BENCH_DIR chooses the scratch parent)
//   bench_treecopy --copy-only --keep               one tree copy alone, for strace -c or perf
//
// Each round times `cp -r` and the engine's five directory copies with a progress callback that
// keeps a whole copy of every report, as the Installing page does; the order alternates from
// round to round. The destination is removed between runs, outside the timed part, and `sync`
// lets the disk settle before each timed run. Warm runs read the source from the page cache;
// with --cold a second series drops the page cache before every run (root only; the summary
// says when it could not). The summary prints min and median of each series and their ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/TreeCopy.h"
#include "platform/crt.h"
#include "platform/drives.h"

namespace {

namespace fs = std::filesystem;

constexpr int TREE_FILES = 1562;
constexpr std::int64_t TREE_BYTES = 540393000;

/// The installer's five directory pairs (source below the CD root, destination below the
/// install root) and how many of the tree's files each holds.
struct TreeDirectory {
    const char* source;
    const char* destination;
    const char* hostPath;
    int files;
};
constexpr TreeDirectory DIRECTORIES[] = {
    {"halven\\", "", "halven", 320},
    {"halven\\vault2\\", "vault2\\", "halven/vault2", 420},
    {"halven\\vault2\\books\\", "vault2\\books\\", "halven/vault2/books", 380},
    {"halven\\vault2\\maps\\", "vault2\\maps\\", "halven/vault2/maps", 280},
    {"data\\", "data\\", "data", 162},
};

/// File sizes summing to TREE_BYTES: a few large files and many of a few to a few hundred KB,
/// drawn from a fixed sequence so every run copies the same tree.
std::vector<std::int64_t> FileSizes() {
    std::vector<std::int64_t> weights(TREE_FILES);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::int64_t total = 0;
    for (int i = 0; i < TREE_FILES; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::int64_t w = static_cast<std::int64_t>(state >> 54) + 1; // 1 to 1024
        weights[i] = i % 97 == 0 ? w * w * 40 : w * w / 4 + 1;       // some files are large
        total += weights[i];
    }
    std::vector<std::int64_t> sizes(TREE_FILES);
    std::int64_t assigned = 0;
    for (int i = 0; i < TREE_FILES; ++i) {
        sizes[i] = weights[i] * TREE_BYTES / total;
        assigned += sizes[i];
    }
    sizes[0] += TREE_BYTES - assigned;
    return sizes;
}

/// Writes incompressible bytes (xorshift) so that no file system shortcut applies.
void WriteFile(const fs::path& path, std::int64_t size, std::uint64_t seed) {
    static std::vector<std::uint64_t> block(1 << 16);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uint64_t x = seed * 0x2545F4914F6CDD1Dull + 1;
    while (size > 0) {
        for (std::uint64_t& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        std::int64_t chunk =
            std::min<std::int64_t>(size, static_cast<std::int64_t>(block.size() * sizeof block[0]));
        out.write(reinterpret_cast<const char*>(block.data()), chunk);
        size -= chunk;
    }
}

void GenerateTree(const fs::path& cd) {
    std::vector<std::int64_t> sizes = FileSizes();
    int index = 0;
    for (const TreeDirectory& directory : DIRECTORIES) {
        fs::create_directories(cd / directory.hostPath);
        for (int i = 0; i < directory.files; ++i, ++index) {
            char name[16];
            std::snprintf(name, sizeof name, "F%04d.DAT", index);
            WriteFile(cd / directory.hostPath / name, sizes[static_cast<std::size_t>(index)],
                      static_cast<std::uint64_t>(index) + 1);
        }
    }
}

/// What the receiver of the reports keeps, as the Installing page does.
struct ReportSink {
    CopyProgress last;
    std::int64_t reports = 0;
};

int KeepReport(CopyProgress* progress, void* context) {
    auto* sink = static_cast<ReportSink*>(context);
    sink->last = *progress;
    ++sink->reports;
    benchmark::DoNotOptimize(sink->last);
    return 0;
}

struct Scratch {
    fs::path root;
    fs::path cd;
    fs::path install;
};
Scratch g_scratch;
std::int64_t g_reports = 0;
bool g_failed = false;

/// Both contenders' times of one series (warm or cold), one entry per round.
struct Series {
    std::vector<double> cp;
    std::vector<double> copy;
};
Series g_warm;
Series g_cold;
/// Whether the page cache could be dropped before the cold runs (root, and a kernel that lets
/// this machine's root do it).
bool g_coldPossible = true;

double SecondsOf(void (*work)()) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunCp() {
    std::string command =
        "cp -r '" + g_scratch.cd.string() + "' '" + g_scratch.install.string() + "'";
    if (std::system(command.c_str()) != 0) {
        g_failed = true;
    }
}

void RunTreeCopy() {
    ReportSink sink;
    BeginTransfer(&KeepReport, &sink, TREE_FILES, static_cast<std::int32_t>(TREE_BYTES));
    for (const TreeDirectory& directory : DIRECTORIES) {
        if (!CopyDirectoryFiles("s:\\", "i:\\", directory.source, directory.destination)) {
            g_failed = true;
            break;
        }
    }
    EndTransfer();
    if (sink.last.filesFound != TREE_FILES || sink.last.bytesCopied != TREE_BYTES) {
        g_failed = true;
    }
    g_reports = sink.reports;
}

/// Writes back every dirty page and drops the page cache, so that the next run reads the source
/// from the disk. False when this machine does not allow it.
bool DropPageCache() {
    if (std::system("sync") != 0) {
        return false;
    }
    std::ofstream control("/proc/sys/vm/drop_caches");
    control << "3\n";
    control.flush();
    return static_cast<bool>(control);
}

/// Removes the destination and lets the disk settle, so that neither copy pays for the
/// write-back of the one before it; for a cold run the page cache is dropped too.
void PrepareRun(bool cold) {
    // The tree copy leaves the current directory in the destination it entered.
    crt::chdir(g_scratch.root.c_str());
    fs::remove_all(g_scratch.install);
    if (std::system("sync") != 0) {
        g_failed = true;
    }
    if (cold && !DropPageCache()) {
        g_coldPossible = false;
    }
}

double TimeCp(bool cold) {
    PrepareRun(cold);
    return SecondsOf(&RunCp);
}

double TimeTreeCopy(bool cold) {
    PrepareRun(cold);
    fs::create_directories(g_scratch.install);
    return SecondsOf(&RunTreeCopy);
}

/// One round per iteration: both copies, in an order that alternates from round to round so
/// that neither always runs in the other's wake.
void BM_TreeCopyAgainstCp(benchmark::State& state, bool cold) {
    Series& series = cold ? g_cold : g_warm;
    for (auto _ : state) {
        double cp = 0;
        double copy = 0;
        if (series.cp.size() % 2 == 0) {
            cp = TimeCp(cold);
            copy = TimeTreeCopy(cold);
        } else {
            copy = TimeTreeCopy(cold);
            cp = TimeCp(cold);
        }
        state.SetIterationTime(copy);
        series.cp.push_back(cp);
        series.copy.push_back(copy);
        state.counters["cp_s"] = cp;
        state.counters["treecopy_s"] = copy;
        state.counters["ratio"] = copy / cp;
    }
    state.counters["reports"] = static_cast<double>(g_reports);
    state.SetBytesProcessed(state.iterations() * TREE_BYTES);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) {
        return 0.0;
    }
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Min(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

void PrintSeries(const char* name, const Series& series) {
    if (series.cp.empty()) {
        return;
    }
    const double cpMedian = Median(series.cp);
    const double copyMedian = Median(series.copy);
    const double cpMin = Min(series.cp);
    const double copyMin = Min(series.copy);
    std::printf("%s, %zu rounds          min       median\n", name, series.cp.size());
    std::printf("  cp -r:                %.3f s   %.3f s\n", cpMin, cpMedian);
    std::printf("  tree copy (reports):  %.3f s   %.3f s\n", copyMin, copyMedian);
    std::printf("  ratio tree copy / cp: %.3f     %.3f     (target at most 1.00)\n",
                cpMin > 0 ? copyMin / cpMin : 0.0, cpMedian > 0 ? copyMedian / cpMedian : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    bool keep = false;
    bool copyOnly = false;
    bool cold = false;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else if (std::strcmp(argv[i], "--copy-only") == 0) {
            copyOnly = true;
        } else if (std::strcmp(argv[i], "--cold") == 0) {
            cold = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    const char* parent = std::getenv("HM_BENCH_DIR");
    g_scratch.root = fs::path(parent != nullptr ? parent : fs::temp_directory_path().c_str()) /
                     "hm_bench_treecopy";
    g_scratch.cd = g_scratch.root / "cd";
    g_scratch.install = g_scratch.root / "install";
    if (!fs::exists(g_scratch.cd / "data")) {
        std::printf("generating %d files, %lld bytes in %s ...\n", TREE_FILES,
                    static_cast<long long>(TREE_BYTES), g_scratch.cd.c_str());
        fs::remove_all(g_scratch.root);
        GenerateTree(g_scratch.cd);
    }
    fs::create_directories(g_scratch.install);
    if (!drives::SetDrive('s', g_scratch.cd.c_str(), false) ||
        !drives::SetDrive('i', g_scratch.install.c_str(), false)) {
        std::fprintf(stderr, "bench_treecopy: cannot map the scratch drives\n");
        return 1;
    }
    if (copyOnly) {
        // One tree copy and nothing else, for strace -c or perf stat on the engine alone.
        RunTreeCopy();
        std::printf("tree copy: %lld reports%s\n", static_cast<long long>(g_reports),
                    g_failed ? ", FAILED" : "");
        return g_failed ? 1 : 0;
    }
    // Warm the page cache for the source so that the warm copies read from memory.
    RunCp();
    PrepareRun(false);

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RegisterBenchmark("TreeCopyAgainstCp/warm", BM_TreeCopyAgainstCp, false)
        ->Iterations(rounds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (cold) {
        benchmark::RegisterBenchmark("TreeCopyAgainstCp/cold", BM_TreeCopyAgainstCp, true)
            ->Iterations(rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\ntree: %d files, %lld bytes, %lld reports per copy\n", TREE_FILES,
                static_cast<long long>(TREE_BYTES), static_cast<long long>(g_reports));
    PrintSeries("warm (source in the page cache)", g_warm);
    if (!cold) {
        std::printf("cold: not run (--cold runs it; it needs root to drop the page cache)\n");
    } else if (!g_coldPossible) {
        std::printf("cold: the page cache could NOT be dropped here (no root, or a container that "
                    "forbids it); those runs read from memory and are not cold\n");
    }
    PrintSeries(g_coldPossible ? "cold (page cache dropped before each run)"
                               : "cold runs (cache NOT dropped)",
                g_cold);
    if (g_failed) {
        std::printf("a copy FAILED; the figures are not meaningful\n");
    }
    PrepareRun(false);
    if (!keep) {
        fs::remove_all(g_scratch.root);
    }
    return g_failed ? 1 : 0;
}
