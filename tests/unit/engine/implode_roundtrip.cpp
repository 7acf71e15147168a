// The implode encoder: every input comes back through explode, at every dictionary size.
#include "encoder/Implode.h"
#include "engine/Explode.h"
#include "tests/unit/engine/explode_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace dcltest;

namespace {

Bytes Text(std::size_t size) {
    static const char* const words[] = {"the ",  "vault ", "of ",     "Halven ", "moor ",
                                        "lies ", "under ", "stone, ", "and ",    "a ",
                                        "map\n", "keeps ", "its ",    "gate. ",  "books "};
    std::mt19937 rng(42);
    std::string s;
    while (s.size() < size) {
        s += words[rng() % std::size(words)];
    }
    s.resize(size);
    return BytesOf(s);
}

Bytes Random(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(rng());
    }
    return b;
}

Bytes Periodic(std::size_t size, std::size_t period) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>("0123456789abcdefghijklmnopqrstuvwxyz"[i % period]);
    }
    return b;
}

/// A block of random bytes repeated at exactly the window's reach and one byte beyond it.
Bytes RepeatsAtTheWindowEdge(std::size_t window) {
    Bytes b = Random(window, 9);
    const Bytes head(b.begin(), b.begin() + 600);
    b.insert(b.end(), head.begin(), head.end());
    b.push_back(0x5A);
    Bytes again = Random(window + 1, 10);
    again.insert(again.end(), again.begin(), again.begin() + 300);
    b.insert(b.end(), again.begin(), again.end());
    return b;
}

struct Input {
    const char* name;
    Bytes data;
};

std::vector<Input> Inputs() {
    return {
        {"Empty", {}},
        {"OneByte", {0x7F}},
        {"TwoBytes", {0x00, 0xFF}},
        {"RunOfZeros", Bytes(70000, 0)},
        {"RunLongerThanTheLongestMatch", Bytes(1037, 'r')},
        {"PeriodTwo", Periodic(5000, 2)},
        {"PeriodSeven", Periodic(5000, 7)},
        {"PeriodLongerThanSmallWindows", Periodic(9000, 36)},
        {"Text", Text(50000)},
        {"Random", Random(20000, 3)},
        {"RandomThenRepeated", RepeatsAtTheWindowEdge(4096)},
        {"RepeatedAtSmallWindow", RepeatsAtTheWindowEdge(1024)},
    };
}

struct RoundTripCase {
    Input input;
    int dictionarySize;
};

std::vector<RoundTripCase> Cases() {
    std::vector<RoundTripCase> cases;
    for (int dictionary : {1024, 2048, 4096}) {
        for (const Input& input : Inputs()) {
            cases.push_back({input, dictionary});
        }
    }
    return cases;
}

class ImplodeRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Two streams back to back in one file, as archive blocks lie: each decodes to its input and
// leaves the file just behind its own last byte, where the next one begins.
TEST_P(ImplodeRoundTrip, DecodesBackAndEndsAtTheStreamsLastByte) {
    const RoundTripCase& c = GetParam();
    const Bytes first = ImplodeBuffer(c.input.data, c.dictionarySize);
    const Bytes second = ImplodeBuffer(Text(3000), c.dictionarySize);
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(1 << (6 + first[1]), c.dictionarySize);

    Bytes file = first;
    file.insert(file.end(), second.begin(), second.end());
    File f = TempFileWith(file);
    const Decoded a = DecodeAt(f.get(), 0);
    EXPECT_EQ(a.bytes, c.input.data);
    EXPECT_EQ(a.result, ExplodeResult::EndOfStream);
    EXPECT_EQ(a.position, static_cast<long>(first.size()));
    const Decoded b = DecodeAt(f.get(), a.position);
    EXPECT_EQ(b.bytes, Text(3000));
    EXPECT_EQ(b.position, static_cast<long>(file.size()));
}

INSTANTIATE_TEST_SUITE_P(Inputs, ImplodeRoundTrip, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& param) {
                             return std::string(param.param.input.name) + "_" +
                                    std::to_string(param.param.dictionarySize);
                         });

TEST(Implode, EmptyInputIsTheEndCodeAlone) {
    EXPECT_EQ(ImplodeBuffer({}, 1024), (Bytes{0x00, 0x04, 0x01, 0xFF}));
    EXPECT_EQ(ImplodeBuffer({}, 4096), (Bytes{0x00, 0x06, 0x01, 0xFF}));
}

// Not a ratio target: a run and a repeated text must come out far smaller than fixed literals.
TEST(Implode, FindsRunsAndRepeats) {
    // 193 matches of 518 bytes at 24 bits each.
    EXPECT_LT(ImplodeBuffer(Bytes(100000, 'a'), 4096).size(), 600u);
    EXPECT_LT(ImplodeBuffer(Text(100000), 4096).size(), 100000u / 4);
    // Random bytes cannot shrink; fixed literals cost nine bits each.
    EXPECT_LE(ImplodeBuffer(Random(10000, 5), 4096).size(), 10000u * 9 / 8 + 8);
}

// The finder must offer, for every length, the nearest match reaching it: a long match farther
// back than a short one, and a match at the window's farthest reach, each cost a few bytes where
// literals would cost dozens.
TEST(Implode, TakesTheLongMatchBehindANearerShortOneAndMatchesAtTheFarthestReach) {
    for (const int window : {1024, 2048, 4096}) {
        SCOPED_TRACE(window);
        const auto reach = static_cast<std::size_t>(window);
        const Bytes phrase = Random(48, 21);
        struct Layout {
            const char* name;
            Bytes before; ///< everything before the last copy of the phrase
        };
        Bytes ladder = phrase;
        const Bytes gap = Random(reach / 2 - 60, 22);
        ladder.insert(ladder.end(), gap.begin(), gap.end());
        ladder.insert(ladder.end(), phrase.begin(), phrase.begin() + 12); // nearer, shorter
        ladder.push_back(static_cast<std::uint8_t>(phrase[12] ^ 0xFF));
        ladder.insert(ladder.end(), gap.begin(), gap.begin() + 20);
        Bytes farthest = phrase;
        const Bytes filler = Random(reach - phrase.size(), 23);
        farthest.insert(farthest.end(), filler.begin(), filler.end());
        for (const Layout& layout :
             {Layout{"ladder", ladder}, Layout{"farthest reach", farthest}}) {
            SCOPED_TRACE(layout.name);
            Bytes whole = layout.before;
            whole.insert(whole.end(), phrase.begin(), phrase.end());
            ASSERT_LE(whole.size() - phrase.size(), reach) << "the phrase must lie within reach";
            const std::size_t without = ImplodeBuffer(layout.before, window).size();
            const std::size_t with = ImplodeBuffer(whole, window).size();
            EXPECT_LE(with, without + 6) << "48 bytes as literals would add 54";
        }
    }
}

/// Bits of the cheapest coding of data with the format's fixed code lengths (literals nine bits
/// each; every match of length 2 to 518 at every distance within the window, length 2 within
/// 256 bytes), found by trying every distance at every position. Also gives the longest match.
struct Cheapest {
    std::size_t bits;
    int longestMatch;
};

Cheapest CheapestCoding(const Bytes& data, int window) {
    int k = 0;
    while ((64 << k) < window) {
        ++k;
    }
    auto lengthBits = [](int length) {
        for (int s = 0; s < dcl::LENGTH_SYMBOLS; ++s) {
            const auto i = static_cast<std::size_t>(s);
            if (length >= dcl::LENGTH_BASE[i] &&
                length < dcl::LENGTH_BASE[i] + (1 << dcl::LENGTH_EXTRA_BITS[i])) {
                return 1 + dcl::LENGTH_CODE_BITS[i] + dcl::LENGTH_EXTRA_BITS[i];
            }
        }
        return 1000;
    };
    const std::size_t n = data.size();
    std::vector<std::size_t> cost(n + 1, SIZE_MAX);
    cost[0] = 0;
    int longest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cost[i + 1] = std::min(cost[i + 1], cost[i] + 9);
        for (std::size_t d = 1; d <= std::min<std::size_t>(i, static_cast<std::size_t>(window));
             ++d) {
            std::size_t length = 0;
            while (i + length < n && length < 518 && data[i + length] == data[i + length - d]) {
                ++length;
            }
            longest = std::max(longest, static_cast<int>(length));
            for (std::size_t l = 2; l <= length; ++l) {
                if (l == 2 && d > 256) {
                    continue;
                }
                const int low = l == 2 ? 2 : k;
                const auto symbol = static_cast<std::size_t>((d - 1) >> low);
                const std::size_t bits = static_cast<std::size_t>(
                    lengthBits(static_cast<int>(l)) + dcl::DISTANCE_CODE_BITS[symbol] + low);
                cost[i + l] = std::min(cost[i + l], cost[i] + bits);
            }
        }
    }
    return {cost[n], longest};
}

/// Random bytes over a small alphabet, with now and then a run copied from just within the
/// window's reach or from a short way back.
Bytes RandomWithEchoes(std::size_t size, int letters, int window, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size) {
        if (b.size() > static_cast<std::size_t>(window) && rng() % 64 == 0) {
            const std::size_t back =
                rng() % 2 == 0 ? static_cast<std::size_t>(window) - rng() % 8 : 1 + rng() % 300;
            for (std::size_t j = 0, n = 5 + rng() % 12; j < n; ++j) {
                b.push_back(b[b.size() - back]);
            }
        } else {
            b.push_back(static_cast<std::uint8_t>('a' + rng() % static_cast<unsigned>(letters)));
        }
    }
    b.resize(size);
    return b;
}

// Where no match is long enough to be taken whole, the stream is exactly as short as the cheapest
// coding a search of every distance at every position finds: header, symbols, end code, padding.
TEST(Implode, CodesAsCheaplyAsASearchOfEveryDistanceWhereNoMatchIsTakenWhole) {
    struct Case {
        int letters;
        std::size_t size;
        int window;
    };
    const Case cases[] = {{3, 3000, 1024},  {3, 5000, 2048},   {4, 6000, 4096},
                          {16, 5000, 4096}, {256, 3000, 1024}, {4, 4000, 1024}};
    unsigned seed = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.letters << " letters, " << c.size << " bytes, window " << c.window);
        const Bytes data = RandomWithEchoes(c.size, c.letters, c.window, ++seed);
        const Cheapest best = CheapestCoding(data, c.window);
        ASSERT_LT(best.longestMatch, 32) << "the fixture must keep every match short";
        const std::size_t streamBits = 16 + best.bits + 16; // header, symbols, end code
        EXPECT_EQ(ImplodeBuffer(data, c.window).size(), (streamBits + 7) / 8);
    }
}

TEST(ImplodeStream, LongInputDecodesWholeThroughExplodeStream) {
    // Over two read chunks, with repeats that cross the chunk boundary.
    Bytes data = Text(1500000);
    const Bytes noise = Random(3000, 8);
    std::copy(noise.begin(), noise.end(), data.begin() + 1048576 - 1500);

    File in = TempFileWith(data);
    File packed(std::tmpfile());
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    ASSERT_TRUE(ImplodeStream(in.get(), packed.get(), 2048, read, written));
    EXPECT_EQ(read, data.size());
    EXPECT_EQ(static_cast<long>(written), std::ftell(packed.get()));

    std::rewind(packed.get());
    File out(std::tmpfile());
    std::uint64_t produced = 0;
    EXPECT_EQ(ExplodeStream(packed.get(), out.get(), produced), ExplodeResult::EndOfStream);
    EXPECT_EQ(produced, data.size());
    EXPECT_EQ(std::ftell(packed.get()), static_cast<long>(written));
    Bytes back(data.size());
    std::rewind(out.get());
    ASSERT_EQ(std::fread(back.data(), 1, back.size(), out.get()), back.size());
    EXPECT_EQ(back, data);
}

TEST(ImplodeStream, TheStreamIsTheSameOnAnyNumberOfThreadsAndFromAFile) {
    // More than one batch of pieces, repeats across every boundary between them, noise that
    // leaves a piece's bits ending inside a byte, and a last piece shorter than the others.
    Bytes data = Text(4 * 1048576 + 300001);
    for (std::size_t at = 100000; at < data.size(); at += 700001) {
        const Bytes noise = Random(777, static_cast<unsigned>(at));
        std::copy(noise.begin(), noise.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const Bytes alone = ImplodeBuffer(data, 2048, 1);
    for (int threads : {2, 3, 8}) {
        EXPECT_EQ(ImplodeBuffer(data, 2048, threads), alone) << threads << " threads";
    }
    File in = TempFileWith(data);
    File packed(std::tmpfile());
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    ASSERT_TRUE(ImplodeStream(in.get(), packed.get(), 2048, read, written, 3));
    Bytes streamed(static_cast<std::size_t>(written));
    std::rewind(packed.get());
    ASSERT_EQ(std::fread(streamed.data(), 1, streamed.size(), packed.get()), streamed.size());
    EXPECT_EQ(streamed, alone);

    std::rewind(packed.get());
    File out(std::tmpfile());
    std::uint64_t produced = 0;
    EXPECT_EQ(ExplodeStream(packed.get(), out.get(), produced), ExplodeResult::EndOfStream);
    Bytes back(data.size());
    std::rewind(out.get());
    ASSERT_EQ(std::fread(back.data(), 1, back.size(), out.get()), back.size());
    EXPECT_TRUE(back == data) << "decoded bytes differ";
}

// Past the 1 MiB a block may hold, and with matches cut at its internal chunk size.
TEST(ExplodeStream, DecodesWithoutTheBlockLimit) {
    Bytes data(3 * EXPLODE_BLOCK_LIMIT + 123, 0);
    for (std::size_t i = 0; i < data.size(); i += 4099) {
        data[i] = static_cast<std::uint8_t>(i);
    }
    File packed = TempFileWith(ImplodeBuffer(data, 4096));
    File out(std::tmpfile());
    std::uint64_t produced = 0;
    EXPECT_EQ(ExplodeStream(packed.get(), out.get(), produced), ExplodeResult::EndOfStream);
    ASSERT_EQ(produced, data.size());
    Bytes back(data.size());
    std::rewind(out.get());
    ASSERT_EQ(std::fread(back.data(), 1, back.size(), out.get()), back.size());
    EXPECT_EQ(back, data);
}

TEST(ExplodeStream, BadHeaderWritesNothing) {
    File packed = TempFileWith({0x01, 0x04, 0x01, 0xFF});
    File out(std::tmpfile());
    std::uint64_t produced = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExplodeStream(packed.get(), out.get(), produced), ExplodeResult::UnsupportedLiterals);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Literal setting: 1\nError: Variable-length literals are not supported.\n");
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(std::ftell(out.get()), 0);
}

} // namespace
