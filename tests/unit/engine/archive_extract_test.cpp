// Packed archive: extraction of archives made by our writer, damaged archives, progress reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "copy_test_support.h"
#include "engine/Implode.h"
#include "engine/PackedArchive.h"
#include "platform/drives.h"

namespace {

using namespace engine_test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Positions of the layout that the tests patch.
constexpr std::size_t ENTRY_SIZE_FIELD = 0;
constexpr std::size_t ENTRY_RESERVED_FIELD = 4;
constexpr std::size_t ENTRY_NAME_FIELD = 8;
constexpr std::size_t ENTRY_DATA_FIELD = 21;

std::int32_t Get32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void Put32(Bytes& bytes, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
}

/// One extraction report, copied.
struct ExtractReport {
    std::string name;
    std::int32_t size;
    std::int32_t done;
    bool operator==(const ExtractReport&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExtractReport& report) {
    return out << report.name << " " << report.done << "/" << report.size;
}

struct ExtractRecorder {
    std::vector<ExtractReport> reports;
    std::vector<int> values;
    int stopAt = -1;
};
ExtractRecorder* g_recorder = nullptr;

int RecordExtract(ExtractProgress* progress, int value) {
    g_recorder->reports.push_back(
        {progress->entryName, progress->entrySize, progress->entryBytesDone});
    g_recorder->values.push_back(value);
    return static_cast<int>(g_recorder->reports.size()) - 1 == g_recorder->stopAt ? -1 : 0;
}

/// The reports an entry of `size` bytes cut into blocks of `blockSize` gives.
std::vector<ExtractReport> ExpectedReports(const std::string& name, std::int32_t size,
                                           std::int32_t blockSize) {
    std::vector<ExtractReport> reports = {{name, size, 0}};
    for (std::int32_t done = 0; done < size;) {
        done = std::min(size, done + blockSize);
        reports.push_back({name, size, done});
    }
    return reports;
}

/// Names a parameterised case by its label.
template <class Param> std::string LabelOf(const ::testing::TestParamInfo<Param>& param) {
    return param.param.label;
}

class ArchiveTest : public ScratchDriveTest {
protected:
    void SetUp() override {
        ScratchDriveTest::SetUp();
        g_recorder = &recorder;
        fs::create_directories(Host("out"));
    }
    void TearDown() override {
        g_recorder = nullptr;
        ScratchDriveTest::TearDown();
    }

    /// Writes t:\packed.dat with the two entries and answers its bytes.
    Bytes MakeArchive(const Bytes& first, const Bytes& second, PackedArchiveLayout layout = {}) {
        firstData = first;
        secondData = second;
        EXPECT_TRUE(CreatePackedArchive(ARCHIVE, {"FIRST.DAT", firstData},
                                        {"second.bin", secondData}, layout))
            << LastError();
        return ReadHostFile(Host("packed.dat"));
    }

    void Rewrite(const Bytes& archive) { WriteHostFile(Host("packed.dat"), archive); }

    bool Extract(const char* outDir = "t:\\out\\") {
        return ExtractPackedArchive(ARCHIVE, outDir, &RecordExtract, 7);
    }

    /// Where the table and each entry's first block header are in archive.
    static std::size_t Table(const Bytes& archive) {
        return static_cast<std::size_t>(Get32(archive, 0));
    }
    static std::size_t Entry(const Bytes& archive, int index) {
        return Table(archive) + static_cast<std::size_t>(index) * PACKED_ENTRY_SIZE;
    }
    static std::size_t FirstBlockHeader(const Bytes& archive, int index) {
        return static_cast<std::size_t>(Get32(archive, Entry(archive, index) + ENTRY_DATA_FIELD)) +
               PACKED_BLOCK_PREFIX;
    }

    static constexpr const char* ARCHIVE = "t:\\packed.dat";
    ExtractRecorder recorder;
    Bytes firstData;
    Bytes secondData;
};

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
    EXPECT_TRUE(fs::exists(Host("out/FIRST.DAT")));
    EXPECT_TRUE(fs::exists(Host("out/second.bin")));
    std::vector<ExtractReport> expected = ExpectedReports(
        "FIRST.DAT", static_cast<std::int32_t>(param.firstSize), param.layout.blockSize);
    std::vector<ExtractReport> second = ExpectedReports(
        "second.bin", static_cast<std::int32_t>(param.secondSize), param.layout.blockSize);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(recorder.reports, expected);
    EXPECT_EQ(recorder.values, std::vector<int>(expected.size(), 7));
    EXPECT_EQ(LastError(), "No recorded errors.");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ArchiveRoundTrip,
    ::testing::Values(RoundTripCase{"EmptyEntry", 0, 5, {4096, 65536, true}},
                      RoundTripCase{"OneBlockEach", 1000, 2000, {1024, 65536, true}},
                      RoundTripCase{"ManyBlocks", 100000, 30001, {2048, 4096, true}},
                      RoundTripCase{"TableAfterData", 50000, 0, {4096, 8192, false}},
                      RoundTripCase{"ExactBlockMultiple", 3 * 8192, 1, {4096, 8192, false}}),
    LabelOf<RoundTripCase>);

TEST_F(ArchiveTest, OvershootingLastBlockIsWrittenWhole) {
    Bytes archive = MakeArchive(PatternBytes(25000), PatternBytes(10), {4096, 10000, true});
    Put32(archive, Entry(archive, 0) + ENTRY_SIZE_FIELD, 21000);
    Rewrite(archive);

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/FIRST.DAT")), firstData);
    const std::vector<ExtractReport> first = {{"FIRST.DAT", 21000, 0},
                                              {"FIRST.DAT", 21000, 10000},
                                              {"FIRST.DAT", 21000, 20000},
                                              {"FIRST.DAT", 21000, 25000}};
    EXPECT_TRUE(std::equal(first.begin(), first.end(), recorder.reports.begin()));
    EXPECT_EQ(ReadHostFile(Host("out/second.bin")), secondData);
}

TEST_F(ArchiveTest, UninterpretedBytesMayHoldAnything) {
    const PackedArchiveLayout layout{2048, 3000, false};
    Bytes archive = MakeArchive(PatternBytes(7000, 3), PatternBytes(2999, 4), layout);
    std::fill(archive.begin() + 4, archive.begin() + 8, 0xA5);
    for (int entry = 0; entry < PACKED_ENTRY_COUNT; ++entry) {
        const std::size_t at = Entry(archive, entry);
        std::fill(archive.begin() + static_cast<long>(at + ENTRY_RESERVED_FIELD),
                  archive.begin() + static_cast<long>(at + ENTRY_NAME_FIELD), 0xA5);
        // Walk the blocks as the writer laid them out and fill every prefix.
        const Bytes& data = entry == 0 ? firstData : secondData;
        std::size_t prefix = static_cast<std::size_t>(Get32(archive, at + ENTRY_DATA_FIELD));
        for (std::size_t done = 0; done < data.size(); done += 3000) {
            std::size_t length = std::min<std::size_t>(3000, data.size() - done);
            std::fill(archive.begin() + static_cast<long>(prefix),
                      archive.begin() + static_cast<long>(prefix + PACKED_BLOCK_PREFIX), 0xA5);
            prefix += PACKED_BLOCK_PREFIX +
                      ImplodeBuffer(std::span(data).subspan(done, length), 2048).size();
        }
    }
    Rewrite(archive);

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/FIRST.DAT")), firstData);
    EXPECT_EQ(ReadHostFile(Host("out/second.bin")), secondData);
}

// Written by hand: the first block is only the end-of-stream code.
TEST_F(ArchiveTest, EmptyBlockAddsNothingAndTheNextBlockFollows) {
    const Bytes abc = {'a', 'b', 'c'};
    Bytes archive(PACKED_HEADER_SIZE + PACKED_TABLE_SIZE, 0);
    Put32(archive, 0, PACKED_HEADER_SIZE);
    const std::size_t entry = PACKED_HEADER_SIZE;
    Put32(archive, entry + ENTRY_SIZE_FIELD, 3);
    std::copy_n("E.DAT", 5, archive.begin() + static_cast<long>(entry + ENTRY_NAME_FIELD));
    Put32(archive, entry + ENTRY_DATA_FIELD, static_cast<std::int32_t>(archive.size()));
    archive.resize(archive.size() + PACKED_BLOCK_PREFIX);
    for (std::uint8_t byte : {0x00, 0x04, 0x01, 0xFF}) {
        archive.push_back(byte);
    }
    archive.resize(archive.size() + PACKED_BLOCK_PREFIX);
    Bytes stream = ImplodeBuffer(abc, 1024);
    archive.insert(archive.end(), stream.begin(), stream.end());
    std::copy_n("Z.DAT", 5,
                archive.begin() + static_cast<long>(entry + PACKED_ENTRY_SIZE + ENTRY_NAME_FIELD));
    Rewrite(archive);

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/E.DAT")), abc);
    EXPECT_TRUE(fs::exists(Host("out/Z.DAT")));
    const std::vector<ExtractReport> expected = {
        {"E.DAT", 3, 0}, {"E.DAT", 3, 0}, {"E.DAT", 3, 3}, {"Z.DAT", 0, 0}};
    EXPECT_EQ(recorder.reports, expected);
}

// A name field with no zero byte ends with the field; nothing after it is read as the name.
TEST_F(ArchiveTest, NameFieldWithoutTerminatorEndsWithTheField) {
    Bytes archive = MakeArchive(PatternBytes(40), PatternBytes(30));
    std::copy_n("ABCDEFGHIJKLM", 13,
                archive.begin() + static_cast<long>(Entry(archive, 0) + ENTRY_NAME_FIELD));
    Rewrite(archive);

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/ABCDEFGHIJKLM")), firstData);
    EXPECT_EQ(recorder.reports.front().name, "ABCDEFGHIJKLM");
}

TEST_F(ArchiveTest, StopIsIgnoredAtAnEntrysFirstReportAndTakenAfterABlock) {
    MakeArchive(PatternBytes(9000), PatternBytes(100), {4096, 4000, true});

    recorder.stopAt = 0;
    ASSERT_TRUE(Extract()) << LastError();
    EXPECT_EQ(recorder.reports.size(), 4u + 2u);

    recorder.reports.clear();
    fs::remove_all(Host("out"));
    fs::create_directories(Host("out"));
    recorder.stopAt = 1;
    EXPECT_FALSE(Extract());
    EXPECT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(fs::file_size(Host("out/FIRST.DAT")), 4000u);
    EXPECT_FALSE(fs::exists(Host("out/second.bin")));
    EXPECT_EQ(LastError(), "No recorded errors.");
}

TEST_F(ArchiveTest, ExistingOutputIsEmptiedAndRewritten) {
    MakeArchive(PatternBytes(50), PatternBytes(60));
    WriteHostFile(Host("out/FIRST.DAT"), PatternBytes(100000, 5));

    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/FIRST.DAT")), firstData);
}

TEST_F(ArchiveTest, OutDirWithoutBackslashGetsOne) {
    MakeArchive(PatternBytes(50), PatternBytes(60));

    ASSERT_TRUE(Extract("t:\\out")) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/second.bin")), secondData);
}

struct DamageCase {
    const char* label;
    void (*damage)(Bytes& archive); ///< turns a good archive (table first) into a bad one
    std::string message;            ///< "@" stands for the first entry's block header offset
    bool firstWritten;              ///< the first entry's output file exists afterwards
};

const std::string DAMAGED_HEADER = "The block header at offset @ of the entry 'FIRST.DAT' in the "
                                   "archive 't:\\packed.dat' is damaged (";

std::size_t FirstHeader(const Bytes& archive) {
    return static_cast<std::size_t>(Get32(archive, PACKED_HEADER_SIZE + ENTRY_DATA_FIELD)) +
           PACKED_BLOCK_PREFIX;
}

const DamageCase DAMAGE_CASES[] = {
    {"ShortHeader", [](Bytes& a) { a.resize(5); }, "Read error, failed to input the header data!",
     false},
    {"NegativeTableOffset", [](Bytes& a) { Put32(a, 0, -8); },
     "Seek error, failed to find the record data!", false},
    {"TableCutShort", [](Bytes& a) { Put32(a, 0, static_cast<std::int32_t>(a.size()) - 49); },
     "Read error, failed to input the record data!", false},
    {"NegativeDataOffset", [](Bytes& a) { Put32(a, PACKED_HEADER_SIZE + ENTRY_DATA_FIELD, -1000); },
     "Seek error, failed to find the compressed data!", false},
    {"BadLiteralMode", [](Bytes& a) { a[FirstHeader(a)] = 0x07; },
     DAMAGED_HEADER + "bad literal mode byte, or the archive ends there)!", true},
    {"CodedLiterals", [](Bytes& a) { a[FirstHeader(a)] = 0x01; },
     DAMAGED_HEADER + "coded literals are not supported)!", true},
    {"BadDictionary", [](Bytes& a) { a[FirstHeader(a) + 1] = 0x07; },
     DAMAGED_HEADER + "bad dictionary size byte)!", true},
    {"NameWithPath",
     [](Bytes& a) {
         std::copy_n("..\\x.dat", 9, a.begin() + PACKED_HEADER_SIZE + ENTRY_NAME_FIELD);
     },
     "The archive 't:\\packed.dat' is damaged: the entry name '..\\x.dat' is not a plain file "
     "name!",
     false},
};

class ArchiveDamage : public ArchiveTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ArchiveDamage, FailsWithTheRecordedReasonAndSkipsTheSecondEntry) {
    Bytes archive = MakeArchive(PatternBytes(3000), PatternBytes(3000), {4096, 1000, true});
    std::string message = GetParam().message;
    if (std::size_t at = message.find('@'); at != std::string::npos) {
        message.replace(at, 1, std::to_string(FirstHeader(archive)));
    }
    GetParam().damage(archive);
    Rewrite(archive);

    EXPECT_FALSE(Extract());

    EXPECT_EQ(LastError(), message);
    EXPECT_TRUE(LastErrorIsEngine());
    EXPECT_EQ(fs::exists(Host("out/FIRST.DAT")), GetParam().firstWritten);
    EXPECT_FALSE(fs::exists(Host("out/second.bin")));
    EXPECT_FALSE(fs::exists(Host("x.dat")));
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchiveDamage, ::testing::ValuesIn(DAMAGE_CASES),
                         LabelOf<DamageCase>);

// A truncated archive meets a block header at the end of the file: an error, not an exit.
TEST_F(ArchiveTest, TruncatedArchiveFailsInTheEntryItCuts) {
    Bytes archive = MakeArchive(PatternBytes(500), PatternBytes(30000), {4096, 10000, true});
    const std::size_t secondHeader = FirstBlockHeader(archive, 1);
    archive.resize(secondHeader + 200);
    Rewrite(archive);

    EXPECT_FALSE(Extract());

    const std::string expected = "of the entry 'second.bin' in the archive 't:\\packed.dat' is "
                                 "damaged (bad literal mode byte, or the archive ends there)!";
    EXPECT_NE(LastError().find(expected), std::string::npos) << LastError();
    EXPECT_EQ(ReadHostFile(Host("out/FIRST.DAT")), firstData);
    EXPECT_TRUE(fs::exists(Host("out/second.bin")));
}

TEST_F(ArchiveTest, DamagedSecondEntryKeepsTheFirst) {
    Bytes archive = MakeArchive(PatternBytes(500), PatternBytes(700));
    archive[FirstBlockHeader(archive, 1)] = 0x02;
    Rewrite(archive);

    EXPECT_FALSE(Extract());

    EXPECT_EQ(ReadHostFile(Host("out/FIRST.DAT")), firstData);
    EXPECT_NE(LastError().find("the entry 'second.bin'"), std::string::npos) << LastError();
}

TEST_F(ArchiveTest, FilesThatCannotBeOpenedFail) {
    MakeArchive(PatternBytes(50), PatternBytes(60));
    struct Case {
        const char* archive;
        const char* outDir;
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
    const std::string outDir = "t:\\" + std::string(250, 'd') + "\\";

    EXPECT_FALSE(Extract(outDir.c_str()));

    EXPECT_EQ(LastError(),
              "The output path for 'FIRST.DAT' in '" + outDir + "' is longer than 259 characters!");
}

// A full disk: the block's bytes are refused by the device, not lost in a stream buffer.
TEST_F(ArchiveTest, WriteRefusedByAFullDiskFails) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    firstData = PatternBytes(100);
    ASSERT_TRUE(CreatePackedArchive(ARCHIVE, {"full", firstData}, {"x", firstData}));
    ASSERT_TRUE(drives::SetDrive('u', "/dev", false));

    EXPECT_FALSE(Extract("u:\\"));

    drives::ClearDrive('u');
    EXPECT_EQ(LastError(), "Write error, failed to output the file data!");
}

bool g_failBlockBuffer = false;

TEST_F(ArchiveTest, BufferThatCannotBeAllocatedFails) {
    MakeArchive(PatternBytes(50), PatternBytes(60));
    g_failBlockBuffer = true;

    EXPECT_FALSE(Extract());

    g_failBlockBuffer = false;
    EXPECT_EQ(LastError(), "Critical memory error!");
    EXPECT_TRUE(fs::exists(Host("out/FIRST.DAT")));
    EXPECT_FALSE(fs::exists(Host("out/second.bin")));
}

struct WriterCase {
    const char* label;
    std::string name;
    PackedArchiveLayout layout;
    std::string message;
};

class ArchiveWriterRefuses : public ArchiveTest,
                             public ::testing::WithParamInterface<WriterCase> {};

TEST_P(ArchiveWriterRefuses, BadInputBeforeTouchingTheArchive) {
    WriteHostFile(Host("packed.dat"), PatternBytes(10));
    const Bytes data = PatternBytes(10);

    EXPECT_FALSE(
        CreatePackedArchive(ARCHIVE, {GetParam().name, data}, {"B", data}, GetParam().layout));

    EXPECT_EQ(LastError(), GetParam().message);
    EXPECT_EQ(ReadHostFile(Host("packed.dat")), PatternBytes(10));
}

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

    ASSERT_TRUE(
        CreatePackedArchive(ARCHIVE, "t:\\in\\ALPHA.DAT", "t:\\in\\beta.txt", 1024, 30000, false))
        << LastError();
    ASSERT_TRUE(Extract()) << LastError();

    EXPECT_EQ(ReadHostFile(Host("out/ALPHA.DAT")), PatternBytes(70000, 8));
    EXPECT_EQ(ReadHostFile(Host("out/beta.txt")), PatternBytes(3, 9));
    EXPECT_EQ(recorder.reports.size(), 4u + 2u);

    EXPECT_FALSE(
        CreatePackedArchive(ARCHIVE, "t:\\in\\none", "t:\\in\\beta.txt", 1024, 30000, false));
    EXPECT_EQ(LastError(), "Failed to open the file 't:\\in\\none' for reading!");
}

} // namespace

// The block buffer is the only 1 MiB nothrow array the extraction asks for; the test above
// makes that one request fail.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failBlockBuffer && size == PACKED_BLOCK_LIMIT) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
