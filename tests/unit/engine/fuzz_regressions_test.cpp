// Inputs the fuzz targets (fuzz/) found: each stays here as the case that failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "copy_test_support.h"
#include "encoder/PackedArchiveWriter.h"
#include "engine/PackedArchive.h"

namespace {

using namespace engine_test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& bytes, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
}

// fuzz_archive: an extraction reported as successful must have given each entry the size its
// table names. The fuzzer's archives were ours with an entry's size field changed: one entry's
// last block took it to 3440 bytes past a table size of 3000, another of size -69764677 came
// out empty, and both were reported extracted. Here the entries are cut into blocks of 1000.
struct SizeCase {
    const char* label;
    int entry;              ///< whose size field is changed
    std::int32_t tableSize; ///< the size written into it
};

class ArchiveFuzzRegression : public ScratchDriveTest,
                              public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ArchiveFuzzRegression, EntryDecodingToAnotherSizeThanItsTableIsNotExtracted) {
    const SizeCase& param = GetParam();
    const Bytes first = PatternBytes(3440, 5);
    const Bytes second = PatternBytes(3000, 6);
    const std::string archivePath = std::string(1, SCRATCH_DRIVE) + ":\\packed.dat";
    ASSERT_TRUE(CreatePackedArchive(archivePath.c_str(), {"INSTALL.SCR", first},
                                    {"HAL.DAT", second}, {4096, 1000, true}))
        << LastError();
    Bytes archive = ReadHostFile(Host("packed.dat"));
    const std::size_t entry =
        PACKED_HEADER_SIZE + static_cast<std::size_t>(param.entry) * PACKED_ENTRY_SIZE;
    Put32(archive, entry, param.tableSize);
    WriteHostFile(Host("packed.dat"), archive);
    fs::create_directories(Host("out"));

    const std::string outDir = std::string(1, SCRATCH_DRIVE) + ":\\out";
    EXPECT_FALSE(ExtractPackedArchive(archivePath.c_str(), outDir.c_str(), nullptr, 0))
        << "reported extracted; the entry's table size is " << param.tableSize;
    EXPECT_TRUE(LastErrorIsEngine()) << LastError();
}

INSTANTIATE_TEST_SUITE_P(Fuzz, ArchiveFuzzRegression,
                         ::testing::Values(SizeCase{"LastBlockRunsPastItsTableSize", 0, 3200},
                                           SizeCase{"DecodesShorterThanItsTable", 1, 3440},
                                           SizeCase{"NegativeTableSize", 1, -69764677}),
                         [](const testing::TestParamInfo<SizeCase>& param) {
                             return std::string(param.param.label);
                         });

} // namespace
