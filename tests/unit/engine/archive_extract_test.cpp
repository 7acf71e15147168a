// Packed archive: extraction of archives made by our writer, damaged archives, progress reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "copy_test_support.h"
#include "encoder/Implode.h"
#include "encoder/PackedArchiveWriter.h"
#include "engine/PackedArchive.h"

namespace {

using namespace engine_test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Positions of the layout that the tests patch.
constexpr std::size_t ENTRY_SIZE_FIELD = 0;
// Four bytes, 4 to 7 of an entry, between its size and its name. Extraction must accept whatever
// they hold, which UninterpretedBytesMayHoldAnything checks by filling them.
constexpr std::size_t ENTRY_RESERVED_FIELD = 4;
// The name takes bytes 8 to 20, so 13 characters fit when no zero byte ends them.
constexpr std::size_t ENTRY_NAME_FIELD = 8;
// The data offset follows the 13 name bytes directly, so it sits at an odd position and is read
// and written byte by byte. It points at the prefix of the entry's first block, not at the
// compressed stream.
constexpr std::size_t ENTRY_DATA_FIELD = 21;

// Reads a little-endian value: F8 FF FF FF gives -8. The caller must leave four bytes from `at`
// on, as nothing here checks the length.
std::int32_t Get32(const Bytes& bytes, std::size_t at) {
    // The top byte is made unsigned before its shift, since a byte of 0x80 or more moved up by 24
    // bits would not fit a signed int.
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The reverse of Get32, lowest byte first. It overwrites four bytes that must already exist and
// never lengthens the archive, so new space has to come from resize.
void Put32(Bytes& bytes, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) {
        // Shifting the unsigned form gives negative values their two's complement bytes, which the
        // rows with negative offsets and sizes rely on.
        bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
}

/// One extraction report, copied.
struct ExtractReport {
    // Holds its own copy of the characters, so the report can be compared after the extraction has
    // ended.
    std::string name;
    std::int64_t size;
    std::int64_t done;
    // Lets whole report lists be compared with one EXPECT_EQ; the operator below makes a mismatch
    // readable as "name done/size".
    bool operator==(const ExtractReport&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExtractReport& report) {
    return out << report.name << " " << report.done << "/" << report.size;
}

// What RecordExtract saw during an extraction, and when it is to ask for a stop. Counting goes by
// the length of `reports`, so a test that extracts twice clears that list in between.
struct ExtractRecorder {
    std::vector<ExtractReport> reports;
    std::vector<int> values;
    // Index from 0 of the report answered with a stop. The default -1 matches none, because the
    // index is taken after the report has been added and so is at least 0.
    int stopAt = -1;
};
// The callback is a plain function and cannot carry the fixture with it, so it reaches the running
// test's recorder through this pointer. SetUp sets it and TearDown clears it; an extraction with
// RecordExtract outside that span would dereference null.
ExtractRecorder* g_recorder = nullptr;

// Keeps each report and the caller's value, then answers -1 to ask for a stop or 0 to go on. With
// stopAt = 1 the second report gets the -1.
int RecordExtract(ExtractProgress* progress, int value) {
    g_recorder->reports.push_back(
        {progress->entryName, progress->entrySize, progress->entryBytesDone});
    g_recorder->values.push_back(value);
    return static_cast<int>(g_recorder->reports.size()) - 1 == g_recorder->stopAt ? -1 : 0;
}

/// The reports an entry of `size` bytes cut into blocks of `blockSize` gives.
std::vector<ExtractReport> ExpectedReports(const std::string& name, std::int64_t size,
                                           std::int64_t blockSize) {
    // The report with 0 bytes done comes before any block, so an entry of size 0 still gives one
    // report.
    std::vector<ExtractReport> reports = {{name, size, 0}};
    for (std::int64_t done = 0; done < size;) {
        // The last block may be short: 9000 bytes in blocks of 4000 give 0, 4000, 8000 and 9000.
        // An exact multiple ends on its last full block, with no extra report after it.
        done = std::min(size, done + blockSize);
        reports.push_back({name, size, done});
    }
    return reports;
}

/// Names a parameterised case by its label.
template <class Param> std::string LabelOf(const ::testing::TestParamInfo<Param>& param) {
    // GoogleTest takes the label as part of the test's name, so labels must be unique within their
    // suite and made of letters, digits and underscores.
    return param.param.label;
}

// Ties the steps of these tests together: MakeArchive writes a good archive and remembers its
// contents, a test may patch the returned bytes and put them back with Rewrite, and Extract
// unpacks the file while the recorder collects the reports. The tests then compare the files in
// "out" with firstData and secondData.
class ArchiveTest : public ScratchDriveTest {
protected:
    void SetUp() override {
        ScratchDriveTest::SetUp();
        g_recorder = &recorder;
        // The output directory has to be there beforehand: extracting into one that does not exist
        // fails, as FilesThatCannotBeOpenedFail shows.
        fs::create_directories(Host("out"));
    }
    void TearDown() override {
        g_recorder = nullptr;
        ScratchDriveTest::TearDown();
    }

    /// Writes t:\packed.dat with the two entries and answers its bytes.
    Bytes MakeArchive(const Bytes& first, const Bytes& second, PackedArchiveLayout layout = {}) {
        // Kept in the fixture so that a test can compare the outputs with them later, even when it
        // passed temporaries.
        firstData = first;
        secondData = second;
        // An EXPECT and not an ASSERT, because a function that returns a value cannot hold a fatal
        // assertion. After a failure here the test runs on with whatever the file holds.
        EXPECT_TRUE(CreatePackedArchive(ARCHIVE, {"FIRST.DAT", firstData},
                                        {"second.bin", secondData}, layout))
            << LastError();
        return ReadHostFile(Host("packed.dat"));
    }

    // Replaces the file that Extract reads. Changes to the bytes MakeArchive returned have no
    // effect until this is called.
    void Rewrite(const Bytes& archive) { WriteHostFile(Host("packed.dat"), archive); }

    // The 7 is an arbitrary caller's value that must reach RecordExtract unchanged with each
    // report; the round trip test checks that it does.
    bool Extract(const char* outDir = "t:\\out\\") {
        return ExtractPackedArchive(ARCHIVE, outDir, &RecordExtract, 7);
    }

    /// Where the table and each entry's first block header are in archive.
    static std::size_t Table(const Bytes& archive) {
        // Follows the offset in the header, so it works whether the table lies before or after the
        // data. A damaged negative offset would become a huge position, so this is for archives
        // whose header is known to be good.
        return static_cast<std::size_t>(Get32(archive, 0));
    }
    static std::size_t Entry(const Bytes& archive, int index) {
        // With the table at 8 and entries of 25 bytes, entry 1 begins at 33.
        return Table(archive) + static_cast<std::size_t>(index) * PACKED_ENTRY_SIZE;
    }
    static std::size_t FirstBlockHeader(const Bytes& archive, int index) {
        // The table gives the position of the prefix; the two header bytes, literal mode and then
        // dictionary size, come right behind it.
        return static_cast<std::size_t>(Get32(archive, Entry(archive, index) + ENTRY_DATA_FIELD)) +
               PACKED_BLOCK_PREFIX;
    }

    static constexpr const char* ARCHIVE = "t:\\packed.dat";
    ExtractRecorder recorder;
    Bytes firstData;
    Bytes secondData;
};

// One pair of entry sizes and a layout. The layout's members are, in order, the dictionary size,
// the block size and whether the table goes before the data.
struct RoundTripCase {
    const char* label;
    std::size_t firstSize;
    std::size_t secondSize;
    PackedArchiveLayout layout;
};

class ArchiveRoundTrip : public ArchiveTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ArchiveRoundTrip, ExtractsBothEntriesWithAReportPerBlock) {
    const RoundTripCase& param = GetParam();
    MakeArchive(PatternBytes(param.firstSize, 1), PatternBytes(param.secondSize, 2), param.layout);

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/FIRST.DAT")), firstData);
    EXPECT_EQ(ReadHostFile(Host("out/second.bin")), secondData);
    // An entry of no bytes must still leave a file, so existence is checked apart from the
    // content.
    EXPECT_TRUE(fs::exists(Host("out/FIRST.DAT")));
    EXPECT_TRUE(fs::exists(Host("out/second.bin")));
    // Reports of the two entries come one after the other and never mixed, so the expected list is
    // the first entry's followed by the second's.
    std::vector<ExtractReport> expected = ExpectedReports(
        "FIRST.DAT", static_cast<std::int32_t>(param.firstSize), param.layout.blockSize);
    std::vector<ExtractReport> second = ExpectedReports(
        "second.bin", static_cast<std::int32_t>(param.secondSize), param.layout.blockSize);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(recorder.reports, expected);
    EXPECT_EQ(recorder.values, std::vector<int>(expected.size(), 7));
    // A successful extraction must leave no error recorded either.
    EXPECT_EQ(LastError(), "No recorded errors.");
}

// The sizes sit on the edges of the block count. In ManyBlocks 100000 bytes in blocks of 4096 make
// 25 blocks and 26 reports, and 30001 bytes make 8 blocks and 9 reports. ExactBlockMultiple makes
// exactly 3 blocks, so a spurious empty block at the end would show as a fifth report for the
// first entry.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ArchiveRoundTrip,
    ::testing::Values(RoundTripCase{"EmptyEntry", 0, 5, {4096, 65536, true}},
                      RoundTripCase{"OneBlockEach", 1000, 2000, {1024, 65536, true}},
                      RoundTripCase{"ManyBlocks", 100000, 30001, {2048, 4096, true}},
                      RoundTripCase{"TableAfterData", 50000, 0, {4096, 8192, false}},
                      RoundTripCase{
                          "ExactBlockMultiple", std::size_t{3} * 8192, 1, {4096, 8192, false}}),
    LabelOf<RoundTripCase>);

// The 7000 bytes make blocks of 3000, 3000 and 1000 and the 2999 bytes a single short one, so
// prefixes are filled at the start of an entry, between blocks and before a short block.
TEST_F(ArchiveTest, UninterpretedBytesMayHoldAnything) {
    const PackedArchiveLayout layout{2048, 3000, false};
    Bytes archive = MakeArchive(PatternBytes(7000, 3), PatternBytes(2999, 4), layout);
    // The header's second half, behind the table offset. The offset itself in bytes 0 to 3 has to
    // stay.
    std::fill(archive.begin() + 4, archive.begin() + 8, 0xA5);
    for (int entry = 0; entry < PACKED_ENTRY_COUNT; ++entry) {
        const std::size_t at = Entry(archive, entry);
        std::fill(archive.begin() + static_cast<long>(at + ENTRY_RESERVED_FIELD),
                  archive.begin() + static_cast<long>(at + ENTRY_NAME_FIELD), 0xA5);
        // Walk the blocks as the writer laid them out and fill every prefix.
        const Bytes& data = entry == 0 ? firstData : secondData;
        // Starts at the first prefix, which is where the table's data offset points.
        std::size_t prefix = static_cast<std::size_t>(Get32(archive, at + ENTRY_DATA_FIELD));
        for (std::size_t done = 0; done < data.size(); done += 3000) {
            std::size_t length = std::min<std::size_t>(3000, data.size() - done);
            std::fill(archive.begin() + static_cast<long>(prefix),
                      archive.begin() + static_cast<long>(prefix + PACKED_BLOCK_PREFIX), 0xA5);
            // Nothing in the archive is consulted for a stream's length, so the walk compresses
            // the same piece again to learn it. That holds only while the block size and
            // dictionary size here match `layout`; with other values the fill would land inside a
            // stream.
            prefix += PACKED_BLOCK_PREFIX +
                      ImplodeBuffer(std::span(data).subspan(done, length), 2048).size();
        }
    }
    // An archive may hold more than the two entries read: what follows them is never looked at.
    archive.insert(archive.end(), 5000, 0x5A);
    Rewrite(archive);

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/FIRST.DAT")), firstData);
    EXPECT_EQ(ReadHostFile(Host("out/second.bin")), secondData);
}

// Written by hand: the first block is only the end-of-stream code.
TEST_F(ArchiveTest, EmptyBlockAddsNothingAndTheNextBlockFollows) {
    const Bytes abc = {'a', 'b', 'c'};
    // Zero filled, so the names copied in below have their zero byte behind them, and the second
    // entry keeps size 0 and data offset 0.
    Bytes archive(PACKED_HEADER_SIZE + PACKED_TABLE_SIZE, 0);
    Put32(archive, 0, PACKED_HEADER_SIZE);
    const std::size_t entry = PACKED_HEADER_SIZE;
    Put32(archive, entry + ENTRY_SIZE_FIELD, 3);
    std::copy_n("E.DAT", 5, archive.begin() + static_cast<long>(entry + ENTRY_NAME_FIELD));
    // Taken before anything is appended, so it is the position of the first prefix: 8 + 50 = 58.
    Put32(archive, entry + ENTRY_DATA_FIELD, static_cast<std::int32_t>(archive.size()));
    archive.resize(archive.size() + PACKED_BLOCK_PREFIX);
    // The first two bytes are the stream's literal mode and dictionary size, the other two its end
    // code. The block is therefore well formed and decodes to 0 bytes.
    for (std::uint8_t byte : {0x00, 0x04, 0x01, 0xFF}) {
        archive.push_back(byte);
    }
    archive.resize(archive.size() + PACKED_BLOCK_PREFIX);
    Bytes stream = ImplodeBuffer(abc, 1024);
    archive.insert(archive.end(), stream.begin(), stream.end());
    // The second entry needs a name, since an empty one is refused, but no data. Its offset of 0
    // would lie in the header, yet it does no harm because an entry of size 0 has no block to
    // read.
    std::copy_n("Z.DAT", 5,
                archive.begin() + static_cast<long>(entry + PACKED_ENTRY_SIZE + ENTRY_NAME_FIELD));
    Rewrite(archive);

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/E.DAT")), abc);
    EXPECT_TRUE(fs::exists(Host("out/Z.DAT")));
    // The second report repeats 0 of 3 because the empty block is reported like any other. Z.DAT
    // gets its opening report alone.
    const std::vector<ExtractReport> expected = {
        {"E.DAT", 3, 0}, {"E.DAT", 3, 0}, {"E.DAT", 3, 3}, {"Z.DAT", 0, 0}};
    EXPECT_EQ(recorder.reports, expected);
}

// A name field with no zero byte ends with the field; nothing after it is read as the name.
TEST_F(ArchiveTest, NameFieldWithoutTerminatorEndsWithTheField) {
    Bytes archive = MakeArchive(PatternBytes(40), PatternBytes(30));
    // Copies 13 characters and no zero byte. The writer takes at most 12, so such a name can only
    // be patched in. The byte behind it is the lowest of the data offset, which would join the
    // name if the reader ran on.
    std::copy_n("ABCDEFGHIJKLM", 13,
                archive.begin() + static_cast<long>(Entry(archive, 0) + ENTRY_NAME_FIELD));
    Rewrite(archive);

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/ABCDEFGHIJKLM")), firstData);
    EXPECT_EQ(recorder.reports.front().name, "ABCDEFGHIJKLM");
}

// The first entry's 9000 bytes in blocks of 4000 give reports at 0, 4000, 8000 and 9000; the
// second's 100 bytes give two.
TEST_F(ArchiveTest, StopIsIgnoredAtAnEntrysFirstReportAndTakenAfterABlock) {
    MakeArchive(PatternBytes(9000), PatternBytes(100), {4096, 4000, true});

    // Index 0 is the first entry's opening report, before any block. The -1 answered there must
    // not stop anything, so all six reports arrive.
    recorder.stopAt = 0;
    ASSERT_TRUE(Extract()) << LastError();
    EXPECT_EQ(recorder.reports.size(), 4u + 2u);

    // The stop index is compared with the length of this list, so six leftover reports would keep
    // index 1 from being met. The outputs of the first run go too, or the directory could not be
    // found empty afterwards.
    recorder.reports.clear();
    fs::remove_all(Host("out"));
    fs::create_directories(Host("out"));
    recorder.stopAt = 1;
    EXPECT_FALSE(Extract());
    EXPECT_EQ(recorder.reports.size(), 2u);
    EXPECT_TRUE(fs::is_empty(Host("out"))) << "the stopped entry was left behind";
    // A stop the caller asked for makes the extraction return false but is not recorded as an
    // error.
    EXPECT_EQ(LastError(), "No recorded errors.");
}

TEST_F(ArchiveTest, ExistingOutputIsEmptiedAndRewritten) {
    MakeArchive(PatternBytes(50), PatternBytes(60));
    // Far longer than the new 50 bytes, so an output that was overwritten but not cut to its new
    // length would keep an old tail and fail the comparison.
    WriteHostFile(Host("out/FIRST.DAT"), PatternBytes(100000, 5));

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/FIRST.DAT")), firstData);
}

TEST_F(ArchiveTest, OutDirWithoutBackslashGetsOne) {
    MakeArchive(PatternBytes(50), PatternBytes(60));

    // Joined without a separator, the path would be t:\outsecond.bin, outside the directory looked
    // at below.
    ASSERT_TRUE(Extract("t:\\out")) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/second.bin")), secondData);
}

// Damage to the layout. The good archive: header, table at 8, then FIRST.DAT and second.bin,
// 3000 bytes each in blocks of 1000.
struct tcGoodLayout {
    std::int64_t size;         ///< bytes of the archive
    std::size_t data[2];       ///< where each entry's data (its first prefix) begins
    // Equals data[0] plus the prefix.
    std::size_t firstHeader;   ///< the first block header of FIRST.DAT
    std::size_t firstEntryEnd; ///< the byte after FIRST.DAT's last stream
};

// One way to damage the archive and the exact message it must give. Both are plain function
// pointers, so their lambdas can capture nothing and get what they need to know through `good`.
struct DamageCase {
    const char* label;
    void (*damage)(Bytes& archive, const tcGoodLayout& good);
    std::string (*message)(const tcGoodLayout& good);
};

// These two, 8 and 33, hold only while the table follows the header directly, as in the layout
// ArchiveDamage writes and in the archives built by hand. For a table after the data, use
// ArchiveTest::Entry.
constexpr std::size_t FIRST_ENTRY = PACKED_HEADER_SIZE;
constexpr std::size_t SECOND_ENTRY = PACKED_HEADER_SIZE + PACKED_ENTRY_SIZE;

std::string Damaged(const std::string& what) {
    return "The archive 't:\\packed.dat' is damaged: " + what + "!";
}

std::string DamagedHeader(const tcGoodLayout& good, const std::string& reason) {
    return "The block header at offset " + std::to_string(good.firstHeader) +
           " of the entry 'FIRST.DAT' in the archive 't:\\packed.dat' is damaged (" + reason + ")!";
}

std::string N(std::int64_t number) {
    return std::to_string(number);
}

// Each row changes one thing in an otherwise good archive, so the message shows which check caught
// it. Where several checks could object, the row also fixes which one speaks first.
const DamageCase DAMAGE_CASES[] = {
    {"EmptyArchive", [](Bytes& a, const tcGoodLayout&) { a.clear(); },
     [](const tcGoodLayout&) {
         return std::string("Read error, failed to input the header data!");
     }},
    {"ShortHeader", [](Bytes& a, const tcGoodLayout&) { a.resize(5); },
     [](const tcGoodLayout&) {
         return std::string("Read error, failed to input the header data!");
     }},
    {"NegativeTableOffset", [](Bytes& a, const tcGoodLayout&) { Put32(a, 0, -8); },
     [](const tcGoodLayout&) {
         // A negative position cannot be sought, so this fails a step earlier than an offset past
         // the end, where the seek succeeds and the read finds nothing.
         return std::string("Seek error, failed to find the record data!");
     }},
    {"TableOffsetPastTheEnd",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, 0, static_cast<std::int32_t>(a.size()) + 9); },
     [](const tcGoodLayout&) {
         return std::string("Read error, failed to input the record data!");
     }},
    {"TableCutShort",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, 0, static_cast<std::int32_t>(a.size()) - 49); },
     [](const tcGoodLayout&) {
         // The table is 50 bytes long and 49 are left, so this is the nearest offset to the end
         // that is still too late.
         return std::string("Read error, failed to input the record data!");
     }},
    {"TableInsideTheHeader", [](Bytes& a, const tcGoodLayout&) { Put32(a, 0, 4); },
     [](const tcGoodLayout&) {
         return Damaged("its entry table at offset 4 overlaps its header");
     }},
    {"NameWithPath",
     [](Bytes& a, const tcGoodLayout&) {
         // Eight characters and the zero byte. Without the ninth byte the last letter of FIRST.DAT
         // would remain at the end of the new name.
         std::copy_n("..\\x.dat", 9, a.begin() + FIRST_ENTRY + ENTRY_NAME_FIELD);
     },
     [](const tcGoodLayout&) {
         return Damaged("the entry name '..\\x.dat' is not a plain file name");
     }},
    {"EmptySecondName",
     [](Bytes& a, const tcGoodLayout&) { a[SECOND_ENTRY + ENTRY_NAME_FIELD] = 0; },
     [](const tcGoodLayout&) { return Damaged("the entry name '' is not a plain file name"); }},
    {"DuplicatedName",
     [](Bytes& a, const tcGoodLayout&) {
         // Ten bytes with the zero, which cover the ten letters of second.bin. The name differs
         // from FIRST.DAT in case alone, so the comparison has to ignore case; the message quotes
         // the second entry's spelling.
         std::copy_n("first.dat", 10, a.begin() + SECOND_ENTRY + ENTRY_NAME_FIELD);
     },
     [](const tcGoodLayout&) { return Damaged("both entries are named 'first.dat'"); }},
    {"NegativeSize",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, SECOND_ENTRY + ENTRY_SIZE_FIELD, -3000); },
     [](const tcGoodLayout&) {
         return Damaged("the entry 'second.bin' has a negative size (-3000)");
     }},
    {"NegativeDataOffset",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, FIRST_ENTRY + ENTRY_DATA_FIELD, -1000); },
     [](const tcGoodLayout& g) {
         return Damaged("the data of the entry 'FIRST.DAT' at offset -1000 lies outside it (" +
                        N(g.size) + " bytes)");
     }},
    {"DataOffsetPastTheEnd",
     [](Bytes& a, const tcGoodLayout&) {
         // The offset itself is inside the archive, but the 20 bytes left are fewer than the 38
         // that the rows below show as the range checked for an entry of 3000 bytes.
         Put32(a, SECOND_ENTRY + ENTRY_DATA_FIELD, static_cast<std::int32_t>(a.size()) - 20);
     },
     [](const tcGoodLayout& g) {
         return Damaged("the data of the entry 'second.bin' at offset " + N(g.size - 20) +
                        " lies outside it (" + N(g.size) + " bytes)");
     }},
    {"DataInsideTheHeader",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, FIRST_ENTRY + ENTRY_DATA_FIELD, 2); },
     [](const tcGoodLayout&) {
         // Offsets 2 to 39 are 38 bytes, far less than the entry's three blocks. Before any
         // decoding, only this shorter range can be held against the header and the table.
         return Damaged("the data of the entry 'FIRST.DAT' (offsets 2 to 39) overlaps its header "
                        "(offsets 0 to 7)");
     }},
    // The table points into itself: the first entry's data would be read from the table.
    {"DataInsideTheTable",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, FIRST_ENTRY + ENTRY_DATA_FIELD, 8); },
     [](const tcGoodLayout&) {
         // Offset 8 is just behind the header, so the header check passes and the table check has
         // to catch it.
         return Damaged("the data of the entry 'FIRST.DAT' (offsets 8 to 45) overlaps its entry "
                        "table (offsets 8 to 57)");
     }},
    {"DataOffsetMissesItsPrefix",
     [](Bytes& a, const tcGoodLayout& g) {
         // One byte late, the reader takes the dictionary size byte for the literal mode byte, and
         // the header offset in the message is one higher too.
         Put32(a, FIRST_ENTRY + ENTRY_DATA_FIELD, static_cast<std::int32_t>(g.data[0]) + 1);
     },
     [](const tcGoodLayout& g) {
         return "The block header at offset " + N(g.firstHeader + 1) +
                " of the entry 'FIRST.DAT' in the archive 't:\\packed.dat' is damaged (bad literal "
                "mode byte, or the archive ends there)!";
     }},
    {"SecondEntryInsideTheFirst",
     [](Bytes& a, const tcGoodLayout& g) {
         Put32(a, SECOND_ENTRY + ENTRY_DATA_FIELD, static_cast<std::int32_t>(g.data[0]) + 100);
     },
     [](const tcGoodLayout& g) {
         // The first entry has been decoded by then, so its range is its real extent up to
         // firstEntryEnd - 1, while the second is still given by its 38 bytes.
         return Damaged("the data of the entry 'second.bin' (offsets " + N(g.data[0] + 100) +
                        " to " + N(g.data[0] + 137) +
                        ") overlaps the data of the entry "
                        "'FIRST.DAT' (offsets " +
                        N(g.data[0]) + " to " + N(g.firstEntryEnd - 1) + ")");
     }},
    // The first entry's size spans the second entry's data, which then belongs to both.
    {"FirstEntryRunsIntoTheSecond",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, FIRST_ENTRY + ENTRY_SIZE_FIELD, 6000); },
     [](const tcGoodLayout& g) {
         // To reach 6000 bytes the first entry takes its own three blocks and then the three of
         // second.bin, so its range ends with the archive's last byte.
         return Damaged("the data of the entry 'second.bin' (offsets " + N(g.data[1]) + " to " +
                        N(g.data[1] + 37) + ") overlaps the data of the entry 'FIRST.DAT' " +
                        "(offsets " + N(g.data[0]) + " to " + N(g.size - 1) + ")");
     }},
    {"SizeSmallerThanTheData",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, FIRST_ENTRY + ENTRY_SIZE_FIELD, 2999); },
     [](const tcGoodLayout&) {
         // Blocks are decoded whole: after two the total is 2000, below 2999, and the third takes
         // it to 3000, past the size.
         return Damaged("the entry 'FIRST.DAT' decodes to 3000 bytes, but its table gives 2999");
     }},
    {"SizeLargerThanTheData",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, FIRST_ENTRY + ENTRY_SIZE_FIELD, 3001); },
     [](const tcGoodLayout&) {
         // Three blocks give 3000, one byte short, so a fourth is read. That is the first block of
         // second.bin, which makes 4000. This message comes before any complaint about the
         // overlap.
         return Damaged("the entry 'FIRST.DAT' decodes to 4000 bytes, but its table gives 3001");
     }},
    {"SizeLargerThanTheArchive",
     [](Bytes& a, const tcGoodLayout&) { Put32(a, SECOND_ENTRY + ENTRY_SIZE_FIELD, 3001); },
     [](const tcGoodLayout&) {
         // The same size as in the row above, but no block follows the second entry, so the
         // archive ends at 3000 bytes.
         return Damaged("the entry 'second.bin' decodes to 3000 bytes before the archive ends, but "
                        "its table gives 3001");
     }},
    {"BadLiteralMode", [](Bytes& a, const tcGoodLayout& g) { a[g.firstHeader] = 0x07; },
     [](const tcGoodLayout& g) {
         // A 7 is neither of the known modes. The next row's 1 is a known mode that is not
         // supported, and so has a message of its own.
         return DamagedHeader(g, "bad literal mode byte, or the archive ends there");
     }},
    {"CodedLiterals", [](Bytes& a, const tcGoodLayout& g) { a[g.firstHeader] = 0x01; },
     [](const tcGoodLayout& g) { return DamagedHeader(g, "coded literals are not supported"); }},
    {"BadDictionary", [](Bytes& a, const tcGoodLayout& g) { a[g.firstHeader + 1] = 0x07; },
     [](const tcGoodLayout& g) { return DamagedHeader(g, "bad dictionary size byte"); }},
    {"ArchiveCutInsideABlock",
     [](Bytes& a, const tcGoodLayout& g) { a.resize(g.data[1] + PACKED_BLOCK_PREFIX + 200); },
     [](const tcGoodLayout& g) {
         // The cut leaves the second entry's first prefix and 200 bytes of its stream, so the
         // header reads well and the decoder runs out of input in the middle.
         return Damaged("the block at offset " + N(g.data[1] + PACKED_BLOCK_PREFIX) +
                        " of the entry 'second.bin' ends before its end-of-stream code");
     }},
};

class ArchiveDamage : public ArchiveTest, public ::testing::WithParamInterface<DamageCase> {};

// Nothing of a damaged archive is left in the output directory: neither entry, whole or in part,
// and no file that was being written, whichever part the damage is in.
TEST_P(ArchiveDamage, FailsWithItsOwnMessageAndLeavesNoPartialOutput) {
    // Three blocks for each entry, with the table in front, as FIRST_ENTRY, SECOND_ENTRY and the
    // totals of 3000 and 4000 in the messages expect.
    Bytes archive = MakeArchive(PatternBytes(3000), PatternBytes(3000), {4096, 1000, true});
    // Reads the archive by reference, so it gives the good positions only until the damage below
    // is done.
    const auto dataOf = [&archive](int entry) {
        return static_cast<std::size_t>(Get32(archive, Entry(archive, entry) + ENTRY_DATA_FIELD));
    };
    // The entries' data lie one after the other, so the first ends where the second begins.
    const tcGoodLayout good{static_cast<std::int64_t>(archive.size()),
                            {dataOf(0), dataOf(1)},
                            FirstBlockHeader(archive, 0),
                            dataOf(1)};
    GetParam().damage(archive, good);
    Rewrite(archive);

    EXPECT_FALSE(Extract());

    EXPECT_EQ(LastError(), GetParam().message(good));
    EXPECT_TRUE(LastErrorIsEngine());
    EXPECT_TRUE(fs::is_empty(Host("out"))) << "an entry or a file being written was left";
    // Where the name '..\x.dat' would have led: one level above the output directory.
    EXPECT_FALSE(fs::exists(Host("x.dat")));
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchiveDamage, ::testing::ValuesIn(DAMAGE_CASES),
                         LabelOf<DamageCase>);

// A block that decodes to 1 MiB or more cannot be an entry's block; written by hand, as our
// writer makes no such block.
TEST_F(ArchiveTest, BlockOfAMebibyteOrMoreIsDamage) {
    // 1048576 + 1000 zero bytes in a single block. Zeros compress well, so the archive stays small
    // although the block decodes to more than the limit.
    const Bytes zeros(PACKED_BLOCK_LIMIT + 1000, 0);
    const Bytes stream = ImplodeBuffer(zeros, 4096);
    Bytes archive(PACKED_HEADER_SIZE + PACKED_TABLE_SIZE, 0);
    Put32(archive, 0, PACKED_HEADER_SIZE);
    // The size agrees with the data, so the block's length is the one thing wrong.
    Put32(archive, FIRST_ENTRY + ENTRY_SIZE_FIELD, static_cast<std::int32_t>(zeros.size()));
    std::copy_n("BIG.DAT", 7, archive.begin() + FIRST_ENTRY + ENTRY_NAME_FIELD);
    Put32(archive, FIRST_ENTRY + ENTRY_DATA_FIELD, static_cast<std::int32_t>(archive.size()));
    std::copy_n("NONE.DAT", 8, archive.begin() + SECOND_ENTRY + ENTRY_NAME_FIELD);
    archive.resize(archive.size() + PACKED_BLOCK_PREFIX);
    archive.insert(archive.end(), stream.begin(), stream.end());
    Rewrite(archive);

    EXPECT_FALSE(Extract());

    EXPECT_EQ(LastError(), Damaged("the block at offset " +
                                   N(PACKED_HEADER_SIZE + PACKED_TABLE_SIZE + PACKED_BLOCK_PREFIX) +
                                   " of the entry 'BIG.DAT' decodes to 1048576 bytes or more"));
    EXPECT_TRUE(fs::is_empty(Host("out")));
}

// Blocks that decode to nothing until the archive ends never make up the entry's size.
TEST_F(ArchiveTest, EmptyBlocksUpToTheEndAreDamage) {
    Bytes archive(PACKED_HEADER_SIZE + PACKED_TABLE_SIZE, 0);
    Put32(archive, 0, PACKED_HEADER_SIZE);
    // Blocks are read until 5 bytes are reached, and empty ones never bring that nearer. The end
    // of the archive has to end the search.
    Put32(archive, FIRST_ENTRY + ENTRY_SIZE_FIELD, 5);
    std::copy_n("E.DAT", 5, archive.begin() + FIRST_ENTRY + ENTRY_NAME_FIELD);
    Put32(archive, FIRST_ENTRY + ENTRY_DATA_FIELD, static_cast<std::int32_t>(archive.size()));
    std::copy_n("Z.DAT", 5, archive.begin() + SECOND_ENTRY + ENTRY_NAME_FIELD);
    for (int block = 0; block < 3; ++block) {
        archive.resize(archive.size() + PACKED_BLOCK_PREFIX);
        for (std::uint8_t byte : {0x00, 0x04, 0x01, 0xFF}) {
            archive.push_back(byte);
        }
    }
    Rewrite(archive);

    EXPECT_FALSE(Extract());

    EXPECT_EQ(LastError(), Damaged("the entry 'E.DAT' decodes to 0 bytes before the archive "
                                   "ends, but its table gives 5"));
    // The entry's opening report and one for each of the three empty blocks.
    EXPECT_EQ(recorder.reports.size(), 4u) << "one report per empty block after the first";
    EXPECT_TRUE(fs::is_empty(Host("out")));
}

// Single bits of a small archive flipped in turn: every bit of the header and of the table's
// size and offset fields, and every 13th bit of the whole archive (13 is coprime to 8, so every
// bit position of a byte is met). The format has no checksum, so a flip inside a compressed
// stream may decode to other bytes of the right length; every other flip either fails with a
// message, leaving no output, or gives the original bytes.
TEST_F(ArchiveTest, SingleBitFlipsFailOrGiveEntriesOfTheRightLength) {
    // Small blocks make many prefixes and headers in few bytes: 230 bytes give blocks of 100, 100
    // and 30, and 120 bytes give 100 and 20.
    const PackedArchiveLayout layout{1024, 100, true};
    const Bytes good = MakeArchive(PatternBytes(230, 5), PatternBytes(120, 6), layout);
    // Where the compressed streams lie: behind each prefix, up to the next prefix.
    std::vector<bool> inStream(good.size(), false);
    // Follows the writer's layout as the walk in UninterpretedBytesMayHoldAnything does. The 100
    // and 1024 below must match `layout`, or the map would mark the wrong bytes as streams.
    for (int entry = 0; entry < PACKED_ENTRY_COUNT; ++entry) {
        const Bytes& data = entry == 0 ? firstData : secondData;
        std::size_t at =
            static_cast<std::size_t>(Get32(good, Entry(good, entry) + ENTRY_DATA_FIELD));
        for (std::size_t done = 0; done < data.size(); done += 100) {
            const std::size_t length = std::min<std::size_t>(100, data.size() - done);
            const std::size_t streamLength =
                ImplodeBuffer(std::span(data).subspan(done, length), 1024).size();
            at += PACKED_BLOCK_PREFIX;
            std::fill_n(inStream.begin() + static_cast<long>(at), streamLength, true);
            at += streamLength;
        }
    }

    std::vector<std::size_t> bits;
    for (std::size_t bit = 0; bit < good.size() * 8; ++bit) {
        const std::size_t byte = bit / 8;
        // For bytes before the table the subtraction wraps around to a large number. The result is
        // used only once the next condition has found the byte inside the table.
        const std::size_t inEntry = (byte - Table(good)) % PACKED_ENTRY_SIZE;
        // Within an entry of 25 bytes these are 0 to 3, the size, and 21 to 24, the data offset.
        // Reserved and name bytes are left to the sampling.
        const bool sizeOrOffset = byte >= Table(good) && byte < Table(good) + PACKED_TABLE_SIZE &&
                                  (inEntry < ENTRY_RESERVED_FIELD || inEntry >= ENTRY_DATA_FIELD);
        if (byte < PACKED_HEADER_SIZE || sizeOrOffset || bit % 13 == 0) {
            bits.push_back(bit);
        }
    }

    int failed = 0;
    int silentlyDifferent = 0;
    testing::internal::CaptureStdout(); // the decoder's header lines
    for (const std::size_t bit : bits) {
        SCOPED_TRACE("bit " + std::to_string(bit) + " of byte " + std::to_string(bit / 8));
        // Each flip starts from the good bytes, so flips never add up.
        Bytes flipped = good;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        Rewrite(flipped);
        // Files from the flip before would otherwise look like output that a failed extraction
        // left behind.
        for (const fs::directory_entry& file : fs::directory_iterator(Host("out"))) {
            fs::remove(file.path());
        }
        // An error kept from an earlier flip would satisfy the check for a recorded error even if
        // this failure recorded none.
        g_errorRegistry.Clear();

        const bool extracted = Extract();
        std::vector<std::string> outputs;
        for (const fs::directory_entry& file : fs::directory_iterator(Host("out"))) {
            outputs.push_back(file.path().filename().string());
        }
        if (!extracted) {
            ++failed;
            EXPECT_TRUE(LastErrorIsEngine()) << LastError();
            // The message is put together only when the check fails, so outputs[0] is read only
            // when there is one.
            EXPECT_TRUE(outputs.empty()) << "a failed extraction left " << outputs[0];
            continue;
        }
        // What the extractor vouches for is the table it read, wherever the header put it: each
        // entry under its name, exactly as long as its size.
        std::vector<std::string> names;
        std::vector<Bytes> extractedEntries;
        for (int entry = 0; entry < PACKED_ENTRY_COUNT; ++entry) {
            // Reading the table through the flipped header is possible because the extraction
            // succeeded, so the whole table was found there. After a failure this position might
            // lie outside the bytes.
            const auto* field = flipped.data() + Entry(flipped, entry) + ENTRY_NAME_FIELD;
            const auto* end = std::find(field, field + PACKED_NAME_SIZE, 0);
            names.emplace_back(field, end);
            extractedEntries.push_back(ReadHostFile(Host("out/" + names.back())));
            EXPECT_EQ(
                extractedEntries.back().size(),
                static_cast<std::size_t>(Get32(flipped, Entry(flipped, entry) + ENTRY_SIZE_FIELD)))
                << names.back();
        }
        // Two files and no more: no temporary one stays behind, and two entries cannot have shared
        // a name.
        EXPECT_EQ(outputs.size(), 2u) << LastError();
        if (extractedEntries[0] != firstData || extractedEntries[1] != secondData) {
            // Other bytes come from a flip inside a stream, or from a flip that moved the table.
            EXPECT_TRUE(inStream[bit / 8] || bit / 8 < PACKED_HEADER_SIZE)
                << "wrong bytes from a flip outside the streams";
            ++silentlyDifferent;
        }
    }
    // Ends the capture begun before the loop, and what was caught is dropped. The loop uses EXPECT
    // checks alone, so a failing one does not return past this line and leave the output captured.
    testing::internal::GetCapturedStdout();
    RecordProperty("flips", static_cast<int>(bits.size()));
    RecordProperty("failed", failed);
    RecordProperty("silentlyDifferent", silentlyDifferent);
    // Guards the test itself: if no flip were ever refused, the loop could pass without having
    // tried the failure branch.
    EXPECT_GT(failed, 0);
}

// Outputs that exist before a failed extraction keep their bytes, the first entry's too, although
// that entry itself decoded whole.
TEST_F(ArchiveTest, DamagedSecondEntryLeavesBothOutputsAsTheyWere) {
    Bytes archive = MakeArchive(PatternBytes(500), PatternBytes(700));
    // A literal mode byte that is neither 0 nor 1, so the second entry fails at its first block,
    // after the first entry has been decoded.
    archive[FirstBlockHeader(archive, 1)] = 0x02;
    Rewrite(archive);
    WriteHostFile(Host("out/FIRST.DAT"), PatternBytes(20, 8));
    WriteHostFile(Host("out/second.bin"), PatternBytes(30, 9));

    EXPECT_FALSE(Extract());

    EXPECT_NE(LastError().find("the entry 'second.bin'"), std::string::npos) << LastError();
    // The first entry was complete by the time the second failed, so its output may replace the
    // old file only after both entries have decoded.
    EXPECT_EQ(ReadHostFile(Host("out/FIRST.DAT")), PatternBytes(20, 8));
    EXPECT_EQ(ReadHostFile(Host("out/second.bin")), PatternBytes(30, 9));
    // Just the two old files, with no temporary one beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("out")), fs::directory_iterator()), 2);
}

TEST_F(ArchiveTest, FilesThatCannotBeOpenedFail) {
    MakeArchive(PatternBytes(50), PatternBytes(60));
    struct Case {
        const char* archive;
        const char* outDir;
        // A missing archive fails before the first report. A missing output directory fails after
        // one, so the entry's opening report comes before its output is opened.
        std::size_t reports;
    } cases[] = {{"t:\\none.dat", "t:\\out\\", 0}, {ARCHIVE, "t:\\missing\\", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        g_errorRegistry.Clear();
        recorder.reports.clear();
        EXPECT_FALSE(ExtractPackedArchive(c.archive, c.outDir, &RecordExtract, 0));
        EXPECT_EQ(LastError(), "Failed to open the file!");
        EXPECT_TRUE(LastErrorIsEngine());
        EXPECT_EQ(recorder.reports.size(), c.reports);
    }
}

TEST_F(ArchiveTest, OutputPathLongerThanTheBufferIsRefused) {
    MakeArchive(PatternBytes(50), PatternBytes(60));
    // 3 + 250 + 1 characters make 254, which fits, and the 9 of FIRST.DAT take the path to 263,
    // over the limit of 259. The directory does not exist, yet the complaint is about the length,
    // so that is checked before anything is opened.
    const std::string outDir = "t:\\" + std::string(250, 'd') + "\\";

    EXPECT_FALSE(Extract(outDir.c_str()));

    EXPECT_EQ(LastError(),
              "The output path for 'FIRST.DAT' in '" + outDir + "' is longer than 259 characters!");
}

// A disk that fills up while an entry is written: the extraction fails, the output that was
// there keeps its bytes and nothing else is left on the disk. The check runs in a child of this
// test binary inside a private mount namespace, over an 8 KiB tmpfs that only it can see.
constexpr const char* SMALL_DISK_VARIABLE = "HM_ARCHIVE_SMALL_DISK";

#ifndef _WIN32
// A full disk is made in a private mount namespace, which Windows has not.
TEST_F(ArchiveTest, DiskFullWhileWritingLeavesTheOldOutput) {
    // The variable tells the two runs of this test apart: set, it names the small disk and the
    // check runs here; unset, this is the outer run, which goes straight to RunOnSmallDisk.
    if (const char* disk = std::getenv(SMALL_DISK_VARIABLE)) {
        const fs::path old = fs::path(disk) / "FIRST.DAT";
        WriteHostFile(old, PatternBytes(100, 3));
        // The archive goes to the scratch drive, not the small disk, so extraction alone fills the
        // 8192 bytes. The first entry's 20000 bytes cannot fit.
        MakeArchive(PatternBytes(20000), PatternBytes(10), {4096, 4096, true});

        EXPECT_FALSE(Extract((std::string(disk) + "/").c_str()));

        EXPECT_EQ(LastError(), "Write error, failed to output the file data!");
        EXPECT_EQ(ReadHostFile(old), PatternBytes(100, 3));
        // The old file alone: what was written before the disk filled up has been removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 1);
        return;
    }
    RunOnSmallDisk(SMALL_DISK_VARIABLE, 8192);
}

#endif

// Read by the replaced operator new[] at the end of the file. It affects the whole test program,
// so the test that sets it must clear it again or later extractions would fail as well.
bool g_failBlockBuffer = false;

TEST_F(ArchiveTest, BufferThatCannotBeAllocatedFails) {
    MakeArchive(PatternBytes(50), PatternBytes(60));
    // Set after the archive has been made, so that the writer's own allocations are not touched.
    g_failBlockBuffer = true;

    EXPECT_FALSE(Extract());

    g_failBlockBuffer = false;
    EXPECT_EQ(LastError(), "Critical memory error!");
    EXPECT_TRUE(fs::is_empty(Host("out")));
}

struct WriterCase {
    const char* label;
    std::string name;
    PackedArchiveLayout layout;
    std::string message;
};

// Input the writer must turn down. The second entry is good in each case, so the fault lies in the
// first entry's name or in the layout.
class ArchiveWriterRefuses : public ArchiveTest,
                             public ::testing::WithParamInterface<WriterCase> {};

TEST_P(ArchiveWriterRefuses, BadInputBeforeTouchingTheArchive) {
    // Stands for an archive that was there before. Its ten bytes must survive, so the arguments
    // have to be checked before the file is opened for writing.
    WriteHostFile(Host("packed.dat"), PatternBytes(10));
    const Bytes data = PatternBytes(10);

    EXPECT_FALSE(
        CreatePackedArchive(ARCHIVE, {GetParam().name, data}, {"B", data}, GetParam().layout));

    EXPECT_EQ(LastError(), GetParam().message);
    EXPECT_EQ(ReadHostFile(Host("packed.dat")), PatternBytes(10));
}

// Names may have 12 characters because the field's 13 bytes include the closing zero;
// ABCDEFGHI.JKL has 13. The largest block size, 1048575, is one below the mebibyte at which
// extraction refuses a block, so the writer cannot make an archive that extraction would reject
// for that.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ArchiveWriterRefuses,
    ::testing::Values(
        WriterCase{"NameTooLong",
                   "ABCDEFGHI.JKL",
                   {},
                   "The entry name 'ABCDEFGHI.JKL' is not a file name of 1 to 12 characters!"},
        WriterCase{"NameWithPath",
                   "a\\b",
                   {},
                   "The entry name 'a\\b' is not a file name of 1 to 12 characters!"},
        WriterCase{
            "EmptyName", "", {}, "The entry name '' is not a file name of 1 to 12 characters!"},
        WriterCase{"Dictionary",
                   "A",
                   {3000, 100, true},
                   "The dictionary size 3000 is not 1024, 2048 or 4096!"},
        WriterCase{"BlockTooSmall",
                   "A",
                   {4096, 0, true},
                   "The block size 0 is not between 1 and 1048575!"},
        WriterCase{"BlockTooLarge",
                   "A",
                   {4096, 1048576, true},
                   "The block size 1048576 is not between 1 and 1048575!"}),
    LabelOf<WriterCase>);

TEST_F(ArchiveTest, WriterFromFilesNamesEntriesByTheirFiles) {
    fs::create_directories(Host("in"));
    WriteHostFile(Host("in/ALPHA.DAT"), PatternBytes(70000, 8));
    WriteHostFile(Host("in/beta.txt"), PatternBytes(3, 9));

    // This overload takes paths, and the entries get the last part of each as their name, with its
    // case kept.
    ASSERT_TRUE(
        CreatePackedArchive(ARCHIVE, "t:\\in\\ALPHA.DAT", "t:\\in\\beta.txt", 1024, 30000, false))
        << LastError();
    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/ALPHA.DAT")), PatternBytes(70000, 8));
    EXPECT_EQ(ReadHostFile(Host("out/beta.txt")), PatternBytes(3, 9));
    // 70000 bytes in blocks of 30000 make three blocks and so four reports; the 3 bytes make one
    // block and two reports.
    EXPECT_EQ(recorder.reports.size(), 4u + 2u);

    EXPECT_FALSE(
        CreatePackedArchive(ARCHIVE, "t:\\in\\none", "t:\\in\\beta.txt", 1024, 30000, false));
    EXPECT_EQ(LastError(), "Failed to open the file 't:\\in\\none' for reading!");
}

} // namespace

// The block buffer is the only 1 MiB nothrow array the extraction asks for; the test above
// makes that one request fail.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    // The exact size picks out the one request to fail; others go through even while the switch is
    // on.
    if (g_failBlockBuffer && size == PACKED_BLOCK_LIMIT) {
        return nullptr;
    }
    try {
        // Passes the request to the ordinary array form, so memory from here can be released by
        // the usual delete[].
        return ::operator new[](size);
    } catch (...) {
        // The ordinary form reports failure by throwing, and an exception leaving this noexcept
        // function would end the program, so it becomes the null that nothrow callers test for.
        return nullptr;
    }
}
