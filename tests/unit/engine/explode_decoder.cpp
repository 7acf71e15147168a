// The explode decoder: known streams, header failures, stream ends, limits, the stream position.
#include "encoder/Implode.h"
#include "engine/Explode.h"
#include "tests/unit/engine/explode_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace dcltest;

namespace {

// Checks the explode decoder with hand-made streams of known output, headers it must refuse,
// output limits, and random streams compared with a slow decoder built on ReadSymbol. Streams lie
// in temporary files and pass through a tcBitstream into a tcExplodeDecoder; the file position is
// read only after both are destroyed, because the next block would start there. The last tests
// drive tcBitstream alone to fix its bit order, its answer on short input and the loss of leftover
// bits. Random data use fixed seeds, so a failing round repeats.
template <typename Case> std::string CaseName(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// The name reaches gtest through CaseName, so it has to be unique in its list and free of spaces
// and punctuation.
struct KnownStream {
    const char* name;
    Bytes stream;
    Bytes expected;
    ExplodeResult result;
};

const Bytes TRAILER = {0xDE, 0xAD, 0xBE, 0xEF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each stream starts with a zero byte and a dictionary code of 4, 5 or 6; symbols follow, low bits
// first. In OneLiteral, 0x82 0x02 begins with a 0 flag and the eight bits of 0x41, 'A'. Then come
// a 1 flag, seven zero bits and eight ones: the end code. These 25 bits take four bytes and leave
// seven bits unused.
std::vector<KnownStream> KnownStreams() {
    return {
        {"EmptyBlock", {0x00, 0x04, 0x01, 0xFF}, {}, ExplodeResult::EndOfStream},
        {"OneLiteral",
         {0x00, 0x04, 0x82, 0x02, 0xFE, 0x01},
         BytesOf("A"),
         ExplodeResult::EndOfStream},
        {"MatchAtDistanceZero",
         {0x00, 0x04, 0x82, 0x66, 0x08, 0xF8, 0x07},
         BytesOf("AAAAA"),
         ExplodeResult::EndOfStream},
        {"LengthTwoTakesTwoDistanceBits",
         {0x00, 0x04, 0x82, 0x08, 0xED, 0x05, 0xFC, 0x03},
         BytesOf("ABAB"),
         ExplodeResult::EndOfStream},
        {"OverlappingMatch",
         {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F},
         BytesOf("AIAIAIAIAIAIA"),
         ExplodeResult::EndOfStream},
        // Eight literals fill nine bytes exactly: the input ends where the next symbol begins.
        {"EndsRightAfterASymbol",
         BitPacker()
             .Literal('a')
             .Literal('b')
             .Literal('c')
             .Literal('d')
             .Literal('e')
             .Literal('f')
             .Literal('g')
             .Literal('h')
             .Done(),
         BytesOf("abcdefgh"), ExplodeResult::EndOfInput},
        {"EndsInsideALiteral", BitPacker().Literal('a').Literal('b').Put(0, 1).Put(0x5, 3).Done(),
         BytesOf("ab"), ExplodeResult::EndInsideSymbol},
        {"EndsInsideADistance", BitPacker().Literal('a').Length(40).Put(1, 1).Done(), BytesOf("a"),
         ExplodeResult::EndInsideSymbol},
        // Before the block's first byte the window reads as zeros.
        {"MatchBeforeTheFirstByteReadsZeros", BitPacker().Match(3, 4).Literal('A').End().Done(),
         Bytes{0, 0, 0, 'A'}, ExplodeResult::EndOfStream},
        {"MatchPartlyBeforeTheFirstByte", BitPacker().Literal('A').Match(5, 1).End().Done(),
         Bytes{'A', 0, 'A', 0, 'A', 0}, ExplodeResult::EndOfStream},
        {"FarthestDistanceOfTheLargestWindow",
         BitPacker(6).Literal('x').Match(4, 4095).Match(3, 4095).End().Done(),
         Bytes{'x', 0, 0, 0, 0, 0, 0, 0}, ExplodeResult::EndOfStream},
        {"LongestMatch", BitPacker(5).Literal('z').Match(518, 0).End().Done(), Bytes(519, 'z'),
         ExplodeResult::EndOfStream},
    };
}

class KnownStreamTest : public testing::TestWithParam<KnownStream> {};

// Each stream alone, after other bytes and (when it has its end code) before other bytes: the
// bytes, the result and the position just behind the stream's last byte must not depend on what
// lies around the stream.
TEST_P(KnownStreamTest, DecodesAndStopsBehindTheLastByteRead) {
    const KnownStream& c = GetParam();
    struct Placement {
        Bytes file;
        long start;
    };
    std::vector<Placement> placements = {{c.stream, 0}, {Cat(Bytes(5, 0x77), c.stream), 5}};
    // Without an end code the decoder would take the trailer's bits for further symbols, so such
    // streams are tried only at the end of a file.
    if (c.result == ExplodeResult::EndOfStream) {
        placements.push_back({Cat(c.stream, TRAILER), 0});
    }
    for (const Placement& p : placements) {
        File f = TempFileWith(p.file);
        const Decoded d = DecodeAt(f.get(), p.start);
        EXPECT_EQ(d.bytes, c.expected);
        EXPECT_EQ(d.result, c.result);
        // Streams cut off inside a symbol stop here too, since looking for the missing bits uses
        // up the input.
        EXPECT_EQ(d.position, p.start + static_cast<long>(c.stream.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, KnownStreamTest, testing::ValuesIn(KnownStreams()),
                         CaseName<KnownStream>);

struct BadHeader {
    const char* name;
    Bytes stream;
    ExplodeResult result;
    const char* output;
};

class BadHeaderTest : public testing::TestWithParam<BadHeader> {};

// The two bytes added to the header form a complete end code, so behind a good header this would
// be a valid empty block. Count starts at 99 and the buffer at 0xAA because a refused block must
// set the count to 0 and leave the buffer alone.
TEST_P(BadHeaderTest, PrintsTheMessageAndReportsIt) {
    const BadHeader& c = GetParam();
    File f = TempFileWith(Cat(c.stream, Bytes{0x01, 0xFF}));
    Bytes out(16, 0xAA);
    std::size_t count = 99;
    testing::internal::CaptureStdout();
    ExplodeResult result;
    {
        tcBitstream reader(f.get());
        tcExplodeDecoder decoder(&reader);
        EXPECT_EQ(decoder.HeaderResult(), c.result);
        result = decoder.DecodeBlock(out.data(), count, out.size());
    }
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(IsHeaderFailure(result));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(out, Bytes(16, 0xAA));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, BadHeaderTest,
    testing::Values(
        BadHeader{"CodedLiterals",
                  {0x01, 0x04},
                  ExplodeResult::UnsupportedLiterals,
                  "Literal setting: 1\nError: Variable-length literals are not supported.\n"},
        BadHeader{"UnknownLiteralMode",
                  {0x02, 0x04},
                  ExplodeResult::BadHeader,
                  "Literal setting: 2\nError: Bad header.\n"},
        BadHeader{"LiteralModeFF",
                  {0xFF, 0x04},
                  ExplodeResult::BadHeader,
                  "Literal setting: 255\nError: Bad header.\n"},
        BadHeader{"DictionaryCode7",
                  {0x00, 0x07},
                  ExplodeResult::BadDictionary,
                  "Literal setting: 0\nError: Bad second header byte.\n"},
        BadHeader{"DictionaryCode3",
                  {0x00, 0x03},
                  ExplodeResult::BadDictionary,
                  "Literal setting: 0\nError: Bad second header byte.\n"}),
    CaseName<BadHeader>);

// A header cut off by the end of the file: the mode reads as a negative number.
TEST(ExplodeHeader, MissingBytesAreBadHeaders) {
    struct Case {
        Bytes file;
        ExplodeResult result;
        const char* output;
    };
    // On an empty file the read of the mode finds no bits and gives just the sign bit, 0x80000000,
    // printed as -2147483648. With a single zero byte the mode is good and the missing dictionary
    // code is what fails.
    const Case cases[] = {
        {{}, ExplodeResult::BadHeader, "Literal setting: -2147483648\nError: Bad header.\n"},
        {{0x00},
         ExplodeResult::BadDictionary,
         "Literal setting: 0\nError: Bad second header byte.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const Decoded d = Decode(c.file);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(d.result, c.result);
        EXPECT_TRUE(d.bytes.empty());
    }
}

// The line is printed for good blocks as well, and dictionary codes 6 and 5 give the same text.
// Each Decode call builds a new decoder, hence two lines.
TEST(ExplodeHeader, EveryBlockPrintsItsLiteralSetting) {
    testing::internal::CaptureStdout();
    Decode({0x00, 0x06, 0x01, 0xFF});
    Decode({0x00, 0x05, 0x01, 0xFF});
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Literal setting: 0\nLiteral setting: 0\n");
}

// Cutting the output at every length of a stream ends exactly at the limit, inside literals and
// inside matches alike; the stream then stands inside the block.
TEST(ExplodeLimit, StopsAtExactlyTheLimit) {
    // Two literals, a match of 11 bytes, then the end code. Limits 1 and 2 stop at a literal, 3 to
    // 12 inside the match and 13 on its last byte; even there the end code is unread, so the
    // result is LimitReached and the position stays below 8.
    const Bytes stream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F};
    const Bytes whole = BytesOf("AIAIAIAIAIAIA");
    for (std::size_t limit = 1; limit <= whole.size(); ++limit) {
        const Decoded d = Decode(stream, limit);
        EXPECT_EQ(d.bytes, Bytes(whole.begin(), whole.begin() + static_cast<long>(limit)));
        EXPECT_EQ(d.result, ExplodeResult::LimitReached);
        EXPECT_LT(d.position, static_cast<long>(stream.size()));
    }
}

// The header is consumed even when no output is wanted, so the position is 2 and not 0.
TEST(ExplodeLimit, ZeroLimitReadsNothingAfterTheHeader) {
    const Decoded d = Decode({0x00, 0x04, 0x82, 0x02, 0xFE, 0x01}, 0);
    EXPECT_TRUE(d.bytes.empty());
    EXPECT_EQ(d.result, ExplodeResult::LimitReached);
    EXPECT_EQ(d.position, 2);
}

TEST(ExplodeLimit, OneMebibyteBlockStopsAtExactly1048576Bytes) {
    Bytes data(EXPLODE_BLOCK_LIMIT + 70000);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i % 251 < 40 ? rng() : i % 7);
    }
    const Bytes stream = ImplodeBuffer(data, 4096);
    const Decoded d = Decode(stream);
    ASSERT_EQ(d.bytes.size(), EXPLODE_BLOCK_LIMIT);
    EXPECT_EQ(d.result, ExplodeResult::LimitReached);
    EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), data.begin()));
    EXPECT_LT(d.position, static_cast<long>(stream.size()));
}

// Filling the limit exactly counts as LimitReached, not EndOfStream: the decoder stops on the last
// byte and does not look ahead to find the end code.
TEST(ExplodeLimit, BlockOfExactlyTheLimitStopsBeforeItsEndCode) {
    const Bytes data(EXPLODE_BLOCK_LIMIT, 'q');
    const Bytes stream = ImplodeBuffer(data, 1024);
    const Decoded d = Decode(stream);
    EXPECT_EQ(d.bytes, data);
    EXPECT_EQ(d.result, ExplodeResult::LimitReached);
}

// The decoder against the symbol-at-a-time steps (ReadSymbol, bit by bit through Get): random
// bit streams give every code, cut-off symbols and matches reaching before the block; bytes,
// result and stream position must agree for every limit.
Decoded DecodeBySymbols(std::FILE* file, std::size_t limit) {
    std::rewind(file);
    Decoded d{ExplodeResult::EndOfStream, {}, 0};
    {
        tcBitstream reader(file);
        tcExplodeDecoder decoder(&reader);
        // A limit of 0 skips the loop, as reading even one symbol would move on from the header.
        for (bool going = limit > 0; going;) {
            const ExplodeSymbol s = decoder.ReadSymbol();
            switch (s.kind) {
            case ExplodeSymbol::Kind::Literal:
                d.bytes.push_back(s.literal);
                break;
            case ExplodeSymbol::Kind::Match:
                // The limit can fall inside a match, so it is tested before each byte and the rest
                // of the match is dropped.
                for (int i = 0; i < s.length && d.bytes.size() < limit; ++i) {
                    // Distances count from zero. With 'A' as the sole output and distance 1, back
                    // is 2, which lies before the block and gives 0; the next byte then finds 'A'
                    // two places back. Copying byte by byte lets a match read what it has just
                    // written.
                    const auto back = static_cast<std::size_t>(s.distance) + 1;
                    d.bytes.push_back(back <= d.bytes.size() ? d.bytes[d.bytes.size() - back] : 0);
                }
                break;
            case ExplodeSymbol::Kind::EndOfStream:
                going = false;
                break;
            case ExplodeSymbol::Kind::EndOfInput:
                d.result = ExplodeResult::EndOfInput;
                going = false;
                break;
            case ExplodeSymbol::Kind::EndInsideSymbol:
                d.result = ExplodeResult::EndInsideSymbol;
                going = false;
                break;
            }
            // Tested right after each symbol, so that an end code following the last allowed byte
            // stays unread, as in DecodeBlock.
            if (going && d.bytes.size() >= limit) {
                d.result = ExplodeResult::LimitReached;
                going = false;
            }
        }
        if (limit == 0) {
            d.result = ExplodeResult::LimitReached;
        }
    }
    d.position = std::ftell(file);
    return d;
}

TEST(ExplodeDecoder, AgreesWithSymbolStepsOnRandomStreams) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        Bytes file = {0x00, static_cast<std::uint8_t>(4 + round % 3)};
        // The first 200 rounds use at most 63 bytes, so that inputs often run out early; the last
        // 100 go up to 39999. Each input is decoded with a limit from 0 to 699 and again with the
        // full block limit.
        const std::size_t size = round < 200 ? rng() % 64 : rng() % 40000;
        for (std::size_t i = 0; i < size; ++i) {
            file.push_back(static_cast<std::uint8_t>(rng()));
        }
        File f = TempFileWith(file);
        for (const std::size_t limit : {std::size_t{rng() % 700}, EXPLODE_BLOCK_LIMIT}) {
            const Decoded fast = DecodeAt(f.get(), 0, limit);
            const Decoded steps = DecodeBySymbols(f.get(), limit);
            ASSERT_EQ(fast.bytes, steps.bytes) << "round " << round << " limit " << limit;
            ASSERT_EQ(fast.result, steps.result) << "round " << round;
            ASSERT_EQ(fast.position, steps.position) << "round " << round;
        }
    }
}

TEST(ExplodeBitstream, HandsOutBitsLeastSignificantFirst) {
    File f = TempFileWith({0xB5, 0x3C, 0xFF});
    tcBitstream reader(f.get());
    EXPECT_EQ(reader.Get(0), 0);
    EXPECT_EQ(reader.Get(1), 1);
    EXPECT_EQ(reader.Get(3), 0x2);  // 0xB5 = 1011 0101: bits 1..3 are 0,1,0
    EXPECT_EQ(reader.Get(8), 0xCB); // 1011 from 0xB5, then 1100 from 0x3C
    EXPECT_EQ(reader.Get(4), 0x3);
    // Fewer bits left than asked: what is there, with the sign bit set.
    EXPECT_EQ(reader.Get(12), static_cast<std::int32_t>(0x800000FFu));
    // Once the input has run out, a further request is negative again, so the sign alone tells a
    // caller that bits are missing.
    EXPECT_LT(reader.Get(1), 0);
}

TEST(ExplodeBitstream, UnusedHighBitsOfTheLastByteAreLost) {
    File f = TempFileWith({0x01, 0x02, 0x03, 0x04});
    {
        tcBitstream reader(f.get());
        EXPECT_EQ(reader.Get(9), 0x001);
    }
    // Nine bits reach one bit into 0x02, so the file stands behind that byte and its other seven
    // bits are gone for the next reader.
    EXPECT_EQ(std::ftell(f.get()), 2);
    tcBitstream next(f.get());
    EXPECT_EQ(next.Get(8), 0x03);
}

// Bit 31 of the result marks short input, so 31 is the largest count that leaves it free.
// EXPECT_DEATH runs the call in a child process and matches the text on its standard error.
TEST(ExplodeBitstreamDeathTest, MoreThan31BitsIsAnInternalError) {
    File f = TempFileWith({0x00});
    tcBitstream reader(f.get());
    EXPECT_DEATH(reader.Get(32), "count exceeded 31 bits");
}

} // namespace
