// Explode speed through DecodeBlock from a file stream, against memcpy, and implode ratios.
// explode/CLASS decodes the class as one block of 1 MB; explode-blocks/CLASS as 4 KiB blocks, as
// an archive of small files holds them.
//
// Usage: bench_explode [benchmark flags]       figures on standard error (the decoder writes its
//                                              "Literal setting" line per block on standard output)
//        bench_explode --implode-only=CLASS [N] implodes CLASS N times, prints the best rate; for
//   valgrind --tool=callgrind --toggle-collect='ImplodeBuffer*' bench_explode --implode-only=text 1
//        bench_explode --against-peer [N]        implodes every class N times (default 7) with our
//   encoder, on one thread and on as many as it takes by itself, and with the public StormLib's
//   (Debian's libstorm-dev), alternating, and prints the best and median rate of each, ours /
//   theirs, and the ratios; the peer is built in when that library is found
//        bench_explode --decode-only=CLASS [N] decodes CLASS N times (default 10), for callgrind:
//   valgrind --tool=callgrind --toggle-collect='tcExplodeDecoder::DecodeBlock*'
//            bench_explode --decode-only=text 10
// Classes: text, source, binary, bitmap, random. Text and binaries are read from this machine at
// run time (documentation and licence texts, headers, executables); when none are found a
// synthetic stand-in is used and named as such.
#include "engine/Explode.h"
#include "encoder/Implode.h"
#include "platform/crt.h"

#include <benchmark/benchmark.h>
#if HM_HAVE_STORMLIB
#include <StormLib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

/// Each class is one block just under the extractor's 1 MiB limit.
constexpr std::size_t CLASS_SIZE = 1000000;
/// Binaries contribute at most this much each, so that the class mixes many programs.
constexpr std::size_t PER_FILE_CAP = 200000;
/// The size of the blocks of explode-blocks/CLASS: a small file of the archive, decoded mostly
/// while less than a window of output lies behind.
constexpr std::size_t SMALL_BLOCK = 4096;

// unique_ptr calls this only for a non-null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Appends the head of one file to out, at most cap bytes and no more than the class still lacks.
// Returns false with out unchanged when the path is not a regular file, cannot be opened, yields
// no bytes or is refused by accept. out must not be longer than CLASS_SIZE, or the subtraction
// below would wrap.
bool AppendFile(const std::filesystem::path& path, Bytes& out, std::size_t cap,
                bool (*accept)(const Bytes&)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    File f(crt::fopen(path.c_str(), "rb")); // a path beginning with '/' is a host path

    if (!f) {
        return false;
    }
    // With 900000 bytes gathered and a cap of 200000, this asks for the missing 100000 only.
    Bytes data(std::min(cap, CLASS_SIZE - out.size()));
    // Shrinks to what was really read, so a short file leaves no zero padding in the class.
    data.resize(std::fread(data.data(), 1, data.size(), f.get()));
    // accept judges only the part that was read; bytes beyond the cap play no role.
    if (data.empty() || !accept(data)) {
        return false;
    }
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

// Lists one directory, without descending, by the end of the file name; an empty suffix matches
// every entry. Subdirectories may be in the result and are dropped later by AppendFile. A
// directory that is missing or unreadable gives an empty list, not an exception.
std::vector<std::filesystem::path> Listing(const std::string& dir, const std::string& suffix) {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    // ec is set by the opening and by every increment, so the condition has to test it on each
    // pass.
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            paths.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting makes the class take the same files in the same
    // order on every run over an unchanged directory.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A single byte of 128 or more refuses the whole piece, so UTF-8 text with any non-ASCII letter is
// left out.
bool IsText(const Bytes& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c >= 9 && c < 128; });
}
bool IsElf(const Bytes& b) {
    // The size test comes first because the indexing below it needs four bytes.
    return b.size() > 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F';
}

// Strings random words together until the class is full. mt19937 is fully specified by the
// standard, so a seed gives the same text everywhere.
Bytes SyntheticText(unsigned seed) {
    static const char* const words[] = {"the ",    "game ",  "of ",    "moor ", "lies ",
                                        "under ",  "stone ", "and ",   "a ",    "gate ",
                                        "keeps ",  "its ",   "old ",   "map. ", "When ",
                                        "light\n", "falls ", "north ", "you ",  "find "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < CLASS_SIZE) {
        s += words[rng() % std::size(words)];
    }
    // The last word may run past the limit, so the excess is cut to keep the class at exactly
    // CLASS_SIZE.
    return Bytes(s.begin(), s.begin() + CLASS_SIZE);
}

/// 8-bit palette images as a DOS game keeps them, 320 x 200 each: a landscape of smooth value
/// noise shaded through 16-step colour ramps with ordered dithering, a tiled floor (16 x 16
/// textured tiles from a small set, laid out by a map), sprites with dark outlines, film grain
/// on some pixels, and now and then a frame that repeats an earlier one with a sprite moved.
class tcBitmapMaker {
public:
    // Appends frames of 320 x 200 = 64000 bytes until the class is full: the 16th brings it to
    // 1024000, and the resize cuts that frame short.
    Bytes Make() {
        Bytes out;
        Bytes previous;
        while (out.size() < CLASS_SIZE) {
            // About one frame in four starts as a copy of the one before. That copy still has its
            // earlier sprites, and the new ones are painted over it.
            Bytes frame = previous.empty() || rng() % 4 != 0 ? NewFrame() : previous;
            Sprites(frame, 1 + static_cast<int>(rng() % 5));
            out.insert(out.end(), frame.begin(), frame.end());
            previous = frame;
        }
        out.resize(CLASS_SIZE);
        return out;
    }

private:
    static constexpr int W = 320;
    static constexpr int H = 200;
    static constexpr int TILE = 16;
    static constexpr int BAYER[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

    /// Smooth noise in [0, 1) from a lattice of random values every cell pixels.
    double Noise(int x, int y, int cell, const std::vector<double>& lattice) const {
        // Bilinear interpolation: the pixel's lattice cell and its position within that cell. With
        // cell = 40, x = 50 gives gx = 1 and fx = 0.25, so the left point weighs 0.75 and the
        // right one 0.25. x and y must not be negative.
        const int gx = x / cell;
        const int gy = y / cell;
        const double fx = static_cast<double>(x % cell) / cell;
        const double fy = static_cast<double>(y % cell) / cell;
        auto at = [&](int i, int j) {
            // The wrap at 32 keeps the index within the 32 * 32 values, also for the neighbours at
            // gx + 1 and gy + 1.
            return lattice[static_cast<std::size_t>((j % 32) * 32 + i % 32)];
        };
        const double top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
        const double bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }

    // Turns a level from 0 to 1 into one of the 16 colours of a ramp, with the pixel's BAYER
    // threshold deciding between two neighbouring steps. Level 0.5 gives 120: with threshold 0
    // that is 120 / 16 = step 7, with threshold 8 it is 128 / 16 = step 8, so an even area becomes
    // a pattern of both. The clamp keeps any other level inside its own ramp; ramp may be at most
    // 15 to fit the byte.
    std::uint8_t Shade(int ramp, double level, int x, int y) const {
        const int value = static_cast<int>(level * 15.0 * 16.0) + BAYER[y % 4][x % 4];
        return static_cast<std::uint8_t>(16 * ramp + std::clamp(value / 16, 0, 15));
    }

    Bytes NewFrame() {
        std::vector<double> lattice(std::size_t{32} * 32);
        for (double& v : lattice) {
            v = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        }
        std::vector<Bytes> tiles(8, Bytes(std::size_t{TILE} * TILE));
        for (Bytes& t : tiles) {
            const int ramp = 4 + static_cast<int>(rng() % 6);
            for (int y = 0; y < TILE; ++y) {
                for (int x = 0; x < TILE; ++x) {
                    const double level = 0.3 + 0.4 * Noise(x * 3, y * 3, 8, lattice) +
                                         (x == 0 || y == 0 ? -0.25 : 0.0);
                    t[static_cast<std::size_t>(y * TILE + x)] = Shade(ramp, level, x, y);
                }
            }
        }
        Bytes frame(std::size_t{W} * H);
        const int horizon = 60 + static_cast<int>(rng() % 60);
        const int skyRamp = 1 + static_cast<int>(rng() % 3);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                std::uint8_t c;
                if (y < horizon) {
                    c = Shade(skyRamp,
                              static_cast<double>(y) / horizon * 0.6 +
                                  0.3 * Noise(x, y, 40, lattice),
                              x, y);
                } else {
                    const std::size_t tile =
                        (static_cast<std::size_t>(x / TILE) * 5 +
                         static_cast<std::size_t>(y / TILE) * 3 +
                         static_cast<std::size_t>(Noise(x, y, 64, lattice) * 3)) %
                        tiles.size();
                    c = tiles[tile][static_cast<std::size_t>((y % TILE) * TILE + x % TILE)];
                }
                if (rng() % 16 == 0) {
                    c = static_cast<std::uint8_t>(c ^ 1); // grain
                }
                frame[static_cast<std::size_t>(y * W + x)] = c;
            }
        }
        return frame;
    }

    // Paints count shaded discs straight into the frame, later ones over earlier ones. Centres lie
    // within the frame, but a disc may cross its edge, so the loops are clipped to it.
    void Sprites(Bytes& frame, int count) {
        for (int s = 0; s < count; ++s) {
            const int cx = static_cast<int>(rng() % W);
            const int cy = static_cast<int>(rng() % H);
            const int r = 6 + static_cast<int>(rng() % 20);
            const int ramp = 10 + static_cast<int>(rng() % 6);
            for (int y = std::max(0, cy - r); y < std::min(H, cy + r); ++y) {
                for (int x = std::max(0, cx - r); x < std::min(W, cx + r); ++x) {
                    const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    if (d < r * r) {
                        // The outer two pixels of the radius become colour 0, the outline. For r =
                        // 10, squared distances 65 to 99 are outline, and inside them the level
                        // falls from 0.9 at the centre to about 0.45.
                        frame[static_cast<std::size_t>(y * W + x)] =
                            d > (r - 2) * (r - 2)
                                ? 0
                                : Shade(ramp, 0.9 - static_cast<double>(d) / (r * r) * 0.7, x, y);
                    }
                }
            }
        }
    }

    // The fixed seed repeats the same images on every run. uniform_real_distribution is left to
    // the library, though, so another standard library may produce different ones.
    std::mt19937 rng{2026};
};

Bytes SyntheticBitmaps() {
    return tcBitmapMaker().Make();
}

Bytes RandomBytes() {
    std::mt19937_64 rng(99);
    Bytes b(CLASS_SIZE);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(rng());
    }
    return b;
}

struct DataClass {
    std::string name;
    std::string source; ///< where the bytes came from
    Bytes data;
    Bytes stream;    ///< implode at 4096
    File streamFile; ///< stream, read by the decoder
    File piecesFile; ///< the bytes cut into SMALL_BLOCK pieces, each imploded alone, back to back
    // Dictionary size to compressed size over input size; smaller is better.
    std::map<int, double> ratio;
};

// Fills a class from the paths in order, passing over files that AppendFile refuses. The result
// never exceeds CLASS_SIZE, and a shorter one means the paths ran out. With PER_FILE_CAP it takes
// at least five files to fill a class.
Bytes Gather(const std::vector<std::filesystem::path>& paths, std::size_t cap,
             bool (*accept)(const Bytes&)) {
    Bytes out;
    for (const auto& p : paths) {
        if (out.size() >= CLASS_SIZE) {
            break;
        }
        AppendFile(p, out, cap, accept);
    }
    return out;
}

// The classes are held by pointer so that their addresses survive the vector's growth: the
// registered benchmarks keep those addresses.
std::vector<std::unique_ptr<DataClass>>& Classes() {
    static std::vector<std::unique_ptr<DataClass>> classes;
    return classes;
}

/// Without streams (--implode-only) a class holds its bytes alone, so that a profile of that mode
/// sees only the passes it asked for.
bool withStreams = true;

void AddClass(const std::string& name, std::string source, Bytes data) {
    auto c = std::make_unique<DataClass>();
    c->name = name;
    c->source = std::move(source);
    c->data = std::move(data);
    if (!withStreams) {
        Classes().push_back(std::move(c));
        return;
    }
    for (int dictionary : {1024, 2048, 4096}) {
        const Bytes s = ImplodeBuffer(c->data, dictionary);
        c->ratio[dictionary] = static_cast<double>(s.size()) / static_cast<double>(c->data.size());
        if (dictionary == 4096) {
            c->stream = s;
        }
    }
    c->streamFile.reset(std::tmpfile());
    std::fwrite(c->stream.data(), 1, c->stream.size(), c->streamFile.get());
    std::fflush(c->streamFile.get());
    c->piecesFile.reset(std::tmpfile());
    for (std::size_t at = 0; at < c->data.size(); at += SMALL_BLOCK) {
        const auto begin = c->data.begin() + static_cast<std::ptrdiff_t>(at);
        const Bytes piece(
            begin, begin + static_cast<std::ptrdiff_t>(std::min(SMALL_BLOCK, c->data.size() - at)));
        const Bytes s = ImplodeBuffer(piece, 4096);
        std::fwrite(s.data(), 1, s.size(), c->piecesFile.get());
    }
    std::fflush(c->piecesFile.get());
    Classes().push_back(std::move(c));
}

// Classes are added only at full size, so that their rates compare. Text falls back to synthetic
// prose, while source and binary are simply absent when too little is found, and asking for them
// by name then fails.
void BuildClasses() {
    std::vector<std::filesystem::path> prose = Listing("/usr/share/common-licenses", "");
    for (const auto& p : Listing("/usr/share/vim/vim90/doc", ".txt")) {
        prose.push_back(p);
    }
    Bytes text = Gather(prose, CLASS_SIZE, IsText);
    if (text.size() == CLASS_SIZE) {
        AddClass("text", "licence and manual texts (English prose)", text);
    } else {
        AddClass("text", "synthetic prose (no texts found)", SyntheticText(1));
    }
    Bytes source = Gather(Listing("/usr/include", ".h"), CLASS_SIZE, IsText);
    if (source.size() == CLASS_SIZE) {
        AddClass("source", "C headers from /usr/include", source);
    }
    std::vector<std::filesystem::path> programs = Listing("/usr/bin", "");
    Bytes binary = Gather(programs, PER_FILE_CAP, IsElf);
    if (binary.size() == CLASS_SIZE) {
        AddClass("binary", "x86 executables from /usr/bin", binary);
    }
    AddClass("bitmap", "synthetic 8-bit dithered landscapes, tiles and sprites",
             SyntheticBitmaps());
    AddClass("random", "random bytes", RandomBytes());
}

/// Decodes the class's stream the way the extractor does: a fresh reader and decoder per block.
std::size_t DecodeOnce(DataClass& c, std::uint8_t* out) {
    // The previous decode left the file position further on, so each pass rewinds first. Reading
    // the file is thus part of the measured time.
    std::fseek(c.streamFile.get(), 0, SEEK_SET);
    tcBitstream reader(c.streamFile.get());
    tcExplodeDecoder decoder(&reader);
    std::size_t count = 0;
    decoder.DecodeBlock(out, count, EXPLODE_BLOCK_LIMIT);
    return count;
}

void BM_Explode(benchmark::State& state, DataClass* c) {
    // Allocated and zeroed once, outside the timed loop.
    auto out = std::make_unique<std::uint8_t[]>(EXPLODE_BLOCK_LIMIT);
    std::size_t count = 0;
    for (auto _ : state) {
        count = DecodeOnce(*c, out.get());
        benchmark::DoNotOptimize(out.get());
    }
    // Checks the last pass only, after the timing. The count is compared first so that memcmp
    // never reads past the input.
    if (count != c->data.size() || std::memcmp(out.get(), c->data.data(), count) != 0) {
        state.SkipWithError("decoded bytes differ from the input");
    }
    // Counts decoded bytes, not compressed ones, so the rate can be set against memcpy's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

/// Decodes the class's small blocks one after the other, each with a fresh reader and decoder as
/// the extractor makes them for the files of an archive, with its limit; out receives them back to
/// back and needs EXPLODE_BLOCK_LIMIT bytes of room behind the class's size.
std::size_t DecodePieces(DataClass& c, std::uint8_t* out) {
    std::fseek(c.piecesFile.get(), 0, SEEK_SET);
    std::size_t total = 0;
    for (std::size_t at = 0; at < c.data.size(); at += SMALL_BLOCK) {
        tcBitstream reader(c.piecesFile.get());
        tcExplodeDecoder decoder(&reader);
        std::size_t count = 0;
        decoder.DecodeBlock(out + total, count, EXPLODE_BLOCK_LIMIT);
        total += count;
    }
    return total;
}

void BM_ExplodeBlocks(benchmark::State& state, DataClass* c) {
    auto out = std::make_unique<std::uint8_t[]>(c->data.size() + EXPLODE_BLOCK_LIMIT);
    std::size_t count = 0;
    for (auto _ : state) {
        count = DecodePieces(*c, out.get());
        benchmark::DoNotOptimize(out.get());
    }
    if (count != c->data.size() || std::memcmp(out.get(), c->data.data(), count) != 0) {
        state.SkipWithError("decoded bytes differ from the input");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_Memcpy(benchmark::State& state, DataClass* c) {
    auto out = std::make_unique<std::uint8_t[]>(EXPLODE_BLOCK_LIMIT);
    for (auto _ : state) {
        std::memcpy(out.get(), c->data.data(), c->data.size());
        // Without these two barriers the compiler could drop a copy whose result nobody reads.
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->data.size()));
}

void BM_Implode(benchmark::State& state, DataClass* c) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ImplodeBuffer(c->data, 4096).data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->data.size()));
}

/// Keeps every run's byte rate for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // The base class prints the usual table first; the rates are then kept for main's summary.
    // Only runs that called SetBytesProcessed carry this counter.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                // function_name is the name as registered, without the iteration suffix that the
                // implode runs show in the table, so main can look it up unchanged. A later run of
                // the same name replaces the earlier rate.
                rates[run.run_name.function_name] = it->second.value;
            }
        }
    }
    std::map<std::string, double> rates;
};

// Decodes without the benchmark library around it and without comparing the result. Returns the
// program's exit status: 1 when no class has that name.
int DecodeOnly(const std::string& name, int times) {
    for (auto& c : Classes()) {
        if (c->name != name) {
            continue;
        }
        auto out = std::make_unique<std::uint8_t[]>(EXPLODE_BLOCK_LIMIT);
        std::size_t total = 0;
        for (int i = 0; i < times; ++i) {
            total += DecodeOnce(*c, out.get());
        }
        std::fprintf(stderr, "%s: %zu bytes decoded in %d blocks (%s)\n", name.c_str(), total,
                     times, c->source.c_str());
        return 0;
    }
    std::fprintf(stderr, "no class named %s\n", name.c_str());
    return 1;
}

/// Implodes CLASS `times` times at 4096 and prints the best pass's rate: a figure that stays put
/// on a busy machine better than one pass does.
int ImplodeOnly(const std::string& name, int times) {
    for (auto& c : Classes()) {
        if (c->name != name) {
            continue;
        }
        double best = 0;
        std::size_t size = 0;
        for (int i = 0; i < times; ++i) {
            const auto start = std::chrono::steady_clock::now();
            size = ImplodeBuffer(c->data, 4096).size();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best = std::max(best, static_cast<double>(c->data.size()) / seconds / 1e6);
        }
        std::fprintf(stderr, "implode %s: best %.2f MB/s of %d, ratio %.4f (%s)\n", name.c_str(),
                     best, times, static_cast<double>(size) / static_cast<double>(c->data.size()),
                     c->source.c_str());
        return 0;
    }
    std::fprintf(stderr, "no class named %s\n", name.c_str());
    return 1;
}

#if HM_HAVE_STORMLIB
/// The peer's encoder as its library offers it: one call, a 4096-byte window for inputs of
/// 3 KiB or more, fixed literals; answers the size of its stream, 0 when it failed.
std::size_t PeerImplode(const Bytes& data, Bytes& out) {
    out.resize(data.size() * 2 + 64);
    int size = static_cast<int>(out.size());
    Bytes in = data; // the library takes a writable buffer
    if (SCompImplode(out.data(), &size, in.data(), static_cast<int>(in.size())) == 0) {
        return 0;
    }
    return static_cast<std::size_t>(size);
}

/// Our encoder on one thread, ours on ImplodeThreads() threads and the peer's on each class in
/// turn, rounds times each, the order rotating; prints the best and the median rate of each, ours
/// against theirs, and the output ratios (ours is the same stream on any number of threads).
int AgainstPeer(int rounds) {
    const int threads = ImplodeThreads();
    std::fprintf(stderr,
                 "MB/s, best / median of %d; ours on 1 thread and on %d; the peer on 1\n"
                 "%-7s | %-13s | %-13s | %-13s | %-22s | %s\n",
                 rounds, threads, "class", "ours, 1", "ours, threads", "peer",
                 "1 / peer, threads / peer", "ratio ours / peer");
    for (auto& c : Classes()) {
        std::vector<double> rates[3];
        std::size_t sizes[3] = {};
        Bytes peerOut;
        const auto run = [&](int contender) {
            const auto start = std::chrono::steady_clock::now();
            sizes[contender] =
                contender == 2 ? PeerImplode(c->data, peerOut)
                               : ImplodeBuffer(c->data, 4096, contender == 0 ? 1 : threads).size();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rates[contender].push_back(static_cast<double>(c->data.size()) / seconds / 1e6);
        };
        for (int i = 0; i < rounds; ++i) {
            for (int k = 0; k < 3; ++k) {
                run((i + k) % 3);
            }
        }
        if (sizes[2] == 0) {
            std::fprintf(stderr, "%-7s | the peer's encoder failed\n", c->name.c_str());
            continue;
        }
        if (sizes[0] != sizes[1]) {
            std::fprintf(stderr, "%-7s | our streams on 1 and %d threads differ\n", c->name.c_str(),
                         threads);
            return 1;
        }
        double best[3];
        double median[3];
        for (int k = 0; k < 3; ++k) {
            std::sort(rates[k].begin(), rates[k].end());
            best[k] = rates[k].back();
            median[k] = rates[k][rates[k].size() / 2];
        }
        const double n = static_cast<double>(c->data.size());
        std::fprintf(stderr,
                     "%-7s | %5.1f / %5.1f | %5.1f / %5.1f | %5.1f / %5.1f | %4.2f / %4.2f, "
                     "%4.2f / %4.2f x | %.4f / %.4f\n",
                     c->name.c_str(), best[0], median[0], best[1], median[1], best[2], median[2],
                     best[0] / best[2], median[0] / median[2], best[1] / best[2],
                     median[1] / median[2], static_cast<double>(sizes[0]) / n,
                     static_cast<double>(sizes[2]) / n);
    }
    return 0;
}
#endif

} // namespace

int main(int argc, char** argv) {
    const std::string implodeOnly = "--implode-only=";
    withStreams =
        !(argc >= 2 && std::strncmp(argv[1], implodeOnly.c_str(), implodeOnly.size()) == 0);
    const std::string againstPeer = "--against-peer";
    if (argc >= 2 && argv[1] == againstPeer) {
#if HM_HAVE_STORMLIB
        withStreams = false;
        BuildClasses();
        return AgainstPeer(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 7);
#else
        std::fprintf(stderr, "--against-peer: built without StormLib (apt-get install "
                             "libstorm-dev, then configure again)\n");
        return 2;
#endif
    }
    BuildClasses();
    const std::string decodeOnly = "--decode-only=";
    if (argc >= 2 && std::strncmp(argv[1], decodeOnly.c_str(), decodeOnly.size()) == 0) {
        return DecodeOnly(argv[1] + decodeOnly.size(), argc >= 3 ? std::atoi(argv[2]) : 10);
    }
    if (!withStreams) {
        return ImplodeOnly(argv[1] + implodeOnly.size(), argc >= 3 ? std::atoi(argv[2]) : 10);
    }
    for (auto& c : Classes()) {
        benchmark::RegisterBenchmark(("explode/" + c->name).c_str(), BM_Explode, c.get());
        benchmark::RegisterBenchmark(("explode-blocks/" + c->name).c_str(), BM_ExplodeBlocks,
                                     c.get());
        benchmark::RegisterBenchmark(("memcpy/" + c->name).c_str(), BM_Memcpy, c.get());
        benchmark::RegisterBenchmark(("implode/" + c->name).c_str(), BM_Implode, c.get())
            ->Iterations(2);
    }
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::fprintf(stderr, "\n%-7s %9s %9s %7s %9s | %9s | implode ratio %6s %6s %6s | %s\n", "class",
                 "explode", "memcpy", "ratio", "4 KiB", "implode", "1024", "2048", "4096", "data");
    for (auto& c : Classes()) {
        const double e = reporter.rates["explode/" + c->name] / 1e6;
        const double b = reporter.rates["explode-blocks/" + c->name] / 1e6;
        const double m = reporter.rates["memcpy/" + c->name] / 1e6;
        const double i = reporter.rates["implode/" + c->name] / 1e6;
        std::fprintf(
            stderr,
            "%-7s %6.0f MB/s %6.0f MB/s %6.3f %4.0f MB/s | %4.1f MB/s | %20.4f %6.4f %6.4f | "
            "%s\n",
            c->name.c_str(), e, m, m > 0 ? e / m : 0.0, b, i, c->ratio[1024], c->ratio[2048],
            c->ratio[4096], c->source.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
