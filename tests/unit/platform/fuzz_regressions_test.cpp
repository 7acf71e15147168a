// Inputs the platform's fuzz targets (fuzz/) found: each stays here as the case that failed.
#include "platform/drives.h"
#include "platform/posix/cd_image.h"
#include "tests/support/scratch.h"
#include "tests/unit/platform/cd_image_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

drives::tcDriveTable Table() {
    drives::tcDriveTable table;
    table.Set('c', "/home/u", false);
    table.Set('z', "/", false);
    return table;
}

// fuzz_paths: the DOS name HostToDos gives a host path must map back to that host path. A
// backslash inside a host name cannot be part of a DOS name: it was named as a separator, so
// the name led to another directory ("/tmp/x/back\slash" came back as "/tmp/x/back/slash").
// Such a path is refused or named exactly, never elsewhere.
struct HostCase {
    const char* label;
    const char* host;
};

std::ostream& operator<<(std::ostream& out, const HostCase& param) {
    return out << param.host;
}

class DrivesFuzzRegression : public ::testing::TestWithParam<HostCase> {};

TEST_P(DrivesFuzzRegression, HostPathNamedByHostToDosMapsBackToItself) {
    const drives::tcDriveTable table = Table();
    const std::string host = GetParam().host;
    std::string dos;
    if (drives::HostToDos(table, host, dos) != 0) {
        SUCCEED() << "refused";
        return;
    }
    std::string back;
    ASSERT_EQ(drives::DosToHost(table, "c:\\", dos, back), 0) << dos;
    EXPECT_EQ(back, host) << "named " << dos;
}

INSTANTIATE_TEST_SUITE_P(
    Fuzz, DrivesFuzzRegression,
    ::testing::Values(HostCase{"BackslashInAName", "/tmp/x/back\\slash"},
                      HostCase{"TrailingBackslashUnderADrive", "/home/u/halven\\"},
                      HostCase{"FoundByTheFuzzer", "/hoga5UT2\\e\\sound\\..\x04Sound\\"}),
    [](const testing::TestParamInfo<HostCase>& param) { return std::string(param.param.label); });

// fuzz_cdimage: every entry a listing gives must be reachable by its name, and an open that
// fails says why. The fuzzer's image held a directory recorded as "sound" beside a file recorded
// as "SOUND.;1": both were listed as "sound", so one of them could never be opened, and opening
// that name as a file failed with EISDIR and no message.
class CdImageFuzzRegression : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cdtest::HasXorriso()) {
            GTEST_SKIP() << "xorriso is not installed (Debian package xorriso)";
        }
        dir = testsupport::MakeScratchDirectory("hm_cdimage_fuzz_");
        ASSERT_FALSE(dir.empty());
        std::filesystem::create_directories(dir / "tree" / "sound");
        std::ofstream(dir / "tree" / "sound" / "SETUP.CFG") << "sb16\n";
        std::ofstream(dir / "tree" / "SOUND") << "a file\n";
    }
    void TearDown() override { testsupport::RemoveScratchDirectory(dir); }

    std::filesystem::path dir;
};

TEST_F(CdImageFuzzRegression, NamesThatCollideAreRefusedOrStayApart) {
    // Lower-case recorded names are what a damaged or careless image holds.
    const std::string iso = (dir / "collide.iso").string();
    const std::string command = "xorriso -report_about SORRY -outdev '" + iso +
                                "' -compliance lowercase -rockridge off -joliet off -map '" +
                                (dir / "tree").string() + "' / -commit >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string error;
    auto image = cdimage::tcImage::Open(iso, error);
    if (!image) {
        SUCCEED() << "refused: " << error;
        return;
    }
    std::vector<cdimage::tcEntry> entries;
    if (image->List({}, entries, error) != 0) {
        EXPECT_FALSE(error.empty());
        return;
    }
    std::set<std::string> names;
    for (const cdimage::tcEntry& entry : entries) {
        EXPECT_TRUE(names.insert(entry.name).second)
            << "listed twice: " << entry.name << " (recorded " << entry.onImage << ")";
        cdimage::tcEntry stat;
        EXPECT_EQ(image->Stat({entry.name}, stat, error), 0) << entry.name;
        EXPECT_EQ(stat.directory, entry.directory)
            << entry.name << " (recorded " << entry.onImage << ") is reached as another entry";
    }
}

TEST_F(CdImageFuzzRegression, OpeningADirectoryAsAFileSaysWhy) {
    const std::string iso = (dir / "plain.iso").string();
    ASSERT_TRUE(cdtest::MakeIso(dir / "tree", iso, cdtest::Naming::LEVEL1));
    std::string error;
    auto image = cdimage::tcImage::Open(iso, error);
    ASSERT_TRUE(image) << error;
    errno = 0;
    EXPECT_EQ(image->OpenStream({"sound"}, error), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(error.empty()) << "no message for the refused open";
}

// The fuzzer's image held a directory record whose name ran past the end of the directory; the
// library copies such a name without checking and read past its buffer. The listing is refused.
TEST_F(CdImageFuzzRegression, ARecordWhoseNameRunsPastTheDirectoryIsRefused) {
    const std::string iso = (dir / "plain.iso").string();
    ASSERT_TRUE(cdtest::MakeIso(dir / "tree", iso, cdtest::Naming::LEVEL1));
    std::fstream file(iso, std::ios::in | std::ios::out | std::ios::binary);
    const auto byteAt = [&file](std::streamoff at) {
        file.seekg(at);
        return static_cast<unsigned char>(file.get());
    };
    // The root directory's sector, from the root record of the volume descriptor (sector 16).
    constexpr std::streamoff SECTOR = 2048;
    const std::streamoff rootRecord = 16 * SECTOR + 156;
    std::streamoff root = 0;
    for (int i = 3; i >= 0; --i) {
        root = root * 256 + byteAt(rootRecord + 2 + i);
    }
    // Its last record's name is made longer than what is left of the sector.
    std::streamoff last = 0;
    for (std::streamoff at = 0; at < SECTOR && byteAt(root * SECTOR + at) != 0;
         at += byteAt(root * SECTOR + at)) {
        last = at;
    }
    ASSERT_GT(last, 0);
    file.seekp(root * SECTOR + last + 32);
    file.put(static_cast<char>(255));
    file.close();

    std::string error;
    auto image = cdimage::tcImage::Open(iso, error);
    ASSERT_TRUE(image) << error;
    std::vector<cdimage::tcEntry> entries;
    EXPECT_EQ(image->List({}, entries, error), EIO);
    EXPECT_NE(error.find("whose name runs past it"), std::string::npos) << error;
}

} // namespace
