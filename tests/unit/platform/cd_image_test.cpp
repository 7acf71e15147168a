// The CD image reader: the three naming styles, CUE/BIN and raw BIN images, streams, and
// damaged images from a table.
#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"
#include "platform/win32.h"
#include "tests/unit/platform/cd_image_support.h"
#include "tests/unit/platform/dosbox_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using cdimage::tcEntry;
using cdimage::tcImage;

// A fixed seed makes mt19937 give the same sequence on every run, so the bytes written into the
// images and the bytes the tests expect agree. The cast keeps the low eight bits of each 32-bit
// number. With no repeating run to hide behind, a sector read twice, skipped or shifted shows up
// in a comparison.
std::string Pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The tree every image is made from: mixed-case names, a file that spans many read chunks, an
// empty file, a name without an extension, and a directory whose records fill several sectors.
const std::map<std::string, std::string>& TreeFiles() {
    // Built once, on the first call, and kept until exit. Tests hold references to its strings
    // across many calls, which a map returned by value would not allow.
    static const std::map<std::string, std::string> files = [] {
        std::map<std::string, std::string> tree = {
            {"install.scr", "Halvenmoor CD\r\n"},
            {"halven/setup.exe", "MZ stand-in"},
            {"halven/vault2/packed.dat", Pattern(300001, 7)},
            {"halven/vault2/empty.dat", ""},
            {"data/dat00001.bin", Pattern(4096, 9)},
            {"README", "read me"},
        };
        // Starts at 2 because dat00001.bin is listed above with a size of its own; the rest run
        // from 102 to 220 bytes. At level 1 a name such as DAT00002.BIN;1 takes 14 bytes, its
        // record 33 + 14 = 47, padded to 48, so 120 of them need 5760 bytes, more than two sectors
        // of 2048.
        for (int i = 2; i <= 120; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "data/dat%05d.bin", i);
            tree[name] = Pattern(100 + i, static_cast<unsigned>(i));
        }
        return tree;
    }();
    return files;
}

// Reads from the current position to the end and leaves the file open for the caller to close. The
// chunk of 7000 bytes is no multiple of a 2048-byte sector, so requests end inside sectors. A read
// error ends the loop just as the end of the file does and shows as missing bytes in the caller's
// comparison.
std::string ReadAll(FILE* file) {
    std::string bytes;
    char chunk[7000];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    return bytes;
}

// Turns a path into the list of names that Stat, List and OpenStream take. "halven/setup.exe"
// gives "halven" (0 to 6) and "setup.exe" (7 to 16); then pos is 17 and the loop ends. Empty parts
// are dropped, and an empty path gives an empty list, which stands for the root.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < path.size()) {
        // find gives npos after the last slash; the minimum turns that into the path's length, so
        // the last name is cut like the others and end + 1 cannot wrap to 0.
        const std::size_t end = std::min(path.find('/', pos), path.size());
        if (end > pos)
            names.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return names;
}

std::string Upper(std::string text) {
    // toupper is undefined for negative values other than EOF, so each character passes through
    // unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Makes one tree and eight images for the whole suite, since running xorriso for each test would
// be slow. The tests share the directory, so one that adds files must use names of its own and
// leave the eight images as they are.
class tcImageFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Returning here leaves dir_ empty and made_ false: SetUp then skips each test and
        // TearDownTestSuite has nothing to remove.
        if (!cdtest::HasXorriso())
            return;
        // The random number keeps test processes that run at the same time out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("hm_cdimage_" + std::to_string(std::random_device()()));
        for (const auto& [name, bytes] : TreeFiles()) {
            fs::create_directories((dir_ / "tree" / name).parent_path());
            std::ofstream(dir_ / "tree" / name, std::ios::binary) << bytes;
        }
        // The order matters: the three ISOs come first because the wrapped images are read from
        // them. The chain stops at the first failure and leaves made_ false. game.cue is mode 1
        // and mode2.cue mode 2, both with audio after the data; raw1.bin is data alone, and
        // raw2.img has 30 audio sectors and no cue sheet to say where they begin.
        made_ = cdtest::MakeIso(dir_ / "tree", dir_ / "level1.iso", cdtest::Naming::LEVEL1) &&
                cdtest::MakeIso(dir_ / "tree", dir_ / "joliet.iso", cdtest::Naming::JOLIET) &&
                cdtest::MakeIso(dir_ / "tree", dir_ / "rock.iso", cdtest::Naming::ROCK) &&
                !cdtest::MakeCueBin(dir_ / "rock.iso", dir_, "game").empty() &&
                !cdtest::MakeCueBin(dir_ / "level1.iso", dir_, "mode2", 2).empty() &&
                !cdtest::MakeCue2048(dir_ / "joliet.iso", dir_, "plain").empty() &&
                cdtest::WrapAsBin(dir_ / "joliet.iso", dir_ / "raw1.bin", 1, 0) != 0 &&
                cdtest::WrapAsBin(dir_ / "level1.iso", dir_ / "raw2.img", 2, 30) != 0;
    }
    static void TearDownTestSuite() {
        // The error_code overload does not throw for a file system error, so a directory that
        // cannot be removed does not disturb the test results.
        std::error_code ignored;
        if (!dir_.empty())
            fs::remove_all(dir_, ignored);
    }
    // A skip or a fatal failure in SetUp keeps the test body from running, so the bodies may take
    // it that the images exist.
    void SetUp() override {
        if (!cdtest::HasXorriso())
            GTEST_SKIP() << "xorriso is not installed (Debian package xorriso)";
        ASSERT_TRUE(made_) << "the test images could not be made in " << dir_;
    }

    // ASSERT macros need a function that returns void, so a failure is only recorded here and the
    // null pointer is passed on. Callers must assert the result before they use it.
    static std::unique_ptr<tcImage> OpenImage(const std::string& name) {
        std::string error;
        auto image = tcImage::Open((dir_ / name).string(), error);
        EXPECT_TRUE(image) << error;
        return image;
    }

    static inline fs::path dir_;
    static inline bool made_ = false;
};

// Names within dir_. The ISOs and plain.cue hold bare 2048-byte sectors; the other four hold raw
// 2352-byte ones, and raw1.bin and raw2.img are opened without a cue sheet.
const char* const EVERY_IMAGE[] = {"level1.iso", "joliet.iso", "rock.iso", "game.cue",
                                   "mode2.cue",  "plain.cue",  "raw1.bin", "raw2.img"};

TEST_F(tcImageFiles, EveryStyleGivesTheLabelAndEveryFileByTheGamesNamesInAnyCase) {
    for (const char* name : EVERY_IMAGE) {
        SCOPED_TRACE(name);
        const auto image = OpenImage(name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Label(), "HALVENMOOR");
        for (const auto& [path, bytes] : TreeFiles()) {
            for (const std::string& asked : {path, Upper(path)}) {
                SCOPED_TRACE(asked);
                std::string error;
                tcEntry entry;
                ASSERT_EQ(image->Stat(Split(asked), entry, error), 0) << error;
                EXPECT_FALSE(entry.directory);
                EXPECT_EQ(entry.size, bytes.size());
                FILE* file = image->OpenStream(Split(asked), error);
                ASSERT_NE(file, nullptr) << error;
                // Compared inside EXPECT_TRUE so that a mismatch does not print 300001 bytes of
                // binary data.
                EXPECT_TRUE(ReadAll(file) == bytes);
                std::fclose(file);
            }
        }
    }
}

TEST_F(tcImageFiles, ListingsHoldTheGamesNamesWithoutVersionsOrDotEntries) {
    // Level 1 records names in capitals and the reader gives them back in lower case, hence
    // "readme". Joliet and Rock Ridge keep the case as written. Each list is in byte order, where
    // capitals come before small letters, so README stands first in those two and last as
    // "readme".
    const std::map<std::string, std::vector<std::string>> expected = {
        {"level1.iso", {"data", "halven", "install.scr", "readme"}},
        {"joliet.iso", {"README", "data", "halven", "install.scr"}},
        {"rock.iso", {"README", "data", "halven", "install.scr"}},
    };
    for (const auto& [name, names] : expected) {
        SCOPED_TRACE(name);
        const auto image = OpenImage(name);
        ASSERT_TRUE(image);
        std::vector<tcEntry> entries;
        std::string error;
        ASSERT_EQ(image->List({}, entries, error), 0) << error;
        std::vector<std::string> listed;
        for (const tcEntry& entry : entries)
            listed.push_back(entry.name);
        // The order of records may differ between the naming styles, so the names are sorted
        // before they are compared; only the set of names is under test.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, names);
        for (const tcEntry& entry : entries)
            EXPECT_EQ(entry.directory, entry.name == "data" || entry.name == "halven");
    }
}

TEST_F(tcImageFiles, MissingNamesAndFilesOnTheWayAreTheUsualErrors) {
    const auto image = OpenImage("level1.iso");
    ASSERT_TRUE(image);
    std::string error;
    tcEntry entry;
    // A name missing from a real directory is ENOENT, while a path that goes on below a file is
    // ENOTDIR, the same split as POSIX makes.
    EXPECT_EQ(image->Stat({"halven", "nothere.dat"}, entry, error), ENOENT);
    EXPECT_EQ(image->Stat({"install.scr", "x"}, entry, error), ENOTDIR);
    std::vector<tcEntry> entries;
    EXPECT_EQ(image->List({"install.scr"}, entries, error), ENOTDIR);
    // Stat and List return the error code, but OpenStream returns a null stream and leaves its
    // code in errno, so errno is checked before another call can change it.
    EXPECT_EQ(image->OpenStream({"halven"}, error), nullptr);
    EXPECT_EQ(errno, EISDIR);
    // The empty path is the root, which is found although no name leads to it.
    ASSERT_EQ(image->Stat({}, entry, error), 0);
    EXPECT_TRUE(entry.directory);
}

TEST_F(tcImageFiles, StreamsSeekAndReadAcrossChunksAndStopAtTheEnd) {
    const auto image = OpenImage("game.cue");
    ASSERT_TRUE(image);
    const std::string& bytes = TreeFiles().at("halven/vault2/packed.dat");
    std::string error;
    FILE* file = image->OpenStream({"HALVEN", "VAULT2", "PACKED.DAT"}, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(cdimage::ImageStreamLength(file), static_cast<std::int64_t>(bytes.size()));
    // The positions go forward, back and to the start, so a chunk kept from an earlier read must
    // not be served for another place. 65535 is one byte short of 64 KiB, so its read crosses that
    // boundary.
    for (const long at : {200000L, 65535L, 0L, static_cast<long>(bytes.size()) - 3}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(std::fseek(file, at, SEEK_SET), 0);
        char got[5000];
        const std::size_t read = std::fread(got, 1, sizeof got, file);
        // At 200000 there are 100001 bytes left and the read gets its full 5000; at 299998 it gets
        // the last 3 and must stop there, though the image goes on after them.
        const std::size_t want = std::min<std::size_t>(sizeof got, bytes.size() - at);
        ASSERT_EQ(read, want);
        EXPECT_EQ(std::string(got, read), bytes.substr(at, want));
        EXPECT_EQ(std::ftell(file), at + static_cast<long>(read));
    }
    ASSERT_EQ(std::fseek(file, -10, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), static_cast<long>(bytes.size()) - 10);
    // A seek to before the start must fail, not clamp to 0.
    EXPECT_EQ(std::fseek(file, -1, SEEK_SET), -1);
    EXPECT_NE(std::fputc('x', file), 'x'); // read-only
    std::fclose(file);
}

// From an image whose sectors lie in its file as they are (an .iso, a MODE1/2048 track) the kernel
// moves a file's bytes from its place in the image; from raw sectors the move is refused and
// moves nothing. Either way the stream goes on where the move stopped, a move never takes bytes
// past the file's end (the next file on the image), and the copy is the file.
TEST_F(tcImageFiles, CopychunkMovesAFileFromAPlainImageAndNeverPastItsEnd) {
    const std::string& bytes = TreeFiles().at("halven/vault2/packed.dat");
    // The images whose file bytes lie unbroken in the image. In the others each 2048 bytes of data
    // are surrounded by headers and error code bytes, so a straight copy of a range would take
    // those along.
    const std::set<std::string> plain = {"level1.iso", "joliet.iso", "rock.iso", "plain.cue"};
    for (const char* name : EVERY_IMAGE) {
        SCOPED_TRACE(name);
        const auto image = OpenImage(name);
        ASSERT_TRUE(image);
        std::string error;
        FILE* input = image->OpenStream({"halven", "vault2", "packed.dat"}, error);
        ASSERT_NE(input, nullptr) << error;
        const fs::path copyPath = dir_ / "copy.bin";
        FILE* output = std::fopen(copyPath.c_str(), "wb");
        ASSERT_NE(output, nullptr);
        char head[1000];
        // The stream's buffer may now hold more of the file than was asked for, so the move has to
        // start at byte 1000 and not where the underlying reads have got to. The same 1000 bytes
        // may still wait in output's buffer and must reach the copy before the moved ones do.
        ASSERT_EQ(std::fread(head, 1, sizeof head, input), sizeof head); // reads far ahead
        ASSERT_EQ(std::fwrite(head, 1, sizeof head, output), sizeof head);

        // Cleared so that the value seen after the call comes from the call.
        errno = 0;
        const std::int64_t moved = crt::copychunk(input, output, 200000);
        if (plain.count(name) != 0) {
            EXPECT_EQ(moved, 200000) << std::strerror(errno);
            // 1000 bytes read and 200000 moved put the stream at 201000, which leaves 300001 -
            // 201000 = 99001 for the next request.
            EXPECT_EQ(std::ftell(input), 201000);
            // Asked for more than is left, the move ends with the file.
            EXPECT_EQ(crt::copychunk(input, output, 500000), 99001);
            // Set to an error beforehand to show that a move at the end resets it: a result of 0
            // with errno 0 means the end of the file, not a failure.
            errno = EINVAL;
            EXPECT_EQ(crt::copychunk(input, output, 10), 0);
            EXPECT_EQ(errno, 0);
            // The stream reads on from where the moves left it: here, its end.
            EXPECT_EQ(std::fgetc(input), EOF);
            // The seek clears the end-of-file state that fgetc has just set, and the stream must
            // then read the right bytes again.
            ASSERT_EQ(std::fseek(input, -3, SEEK_END), 0);
            char last[3];
            ASSERT_EQ(std::fread(last, 1, 3, input), 3u);
            EXPECT_EQ(std::string(last, 3), bytes.substr(bytes.size() - 3));
        } else {
            // A refused move leaves the stream at 1000, so a caller can fall back to reading and
            // writing the remaining 299001 bytes without a gap or a repeat.
            EXPECT_EQ(moved, -1);
            EXPECT_EQ(errno, EBADF);
            EXPECT_EQ(std::ftell(input), 1000);
            const std::string rest = ReadAll(input);
            ASSERT_EQ(std::fwrite(rest.data(), 1, rest.size(), output), rest.size());
        }
        std::fclose(input);
        // The copy is read back by name, so closing must first write out what the stream still
        // buffers.
        std::fclose(output);
        std::ifstream copy(copyPath, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(copy), {}) == bytes);
    }
}

// libiso9660 reads a directory in one read, which in a raw image is only right for its first
// sector, and keeps what it read ahead: a directory of many sectors, lying past those read at
// the start, lists every name from raw sectors as from the ISO.
TEST(CdImageRaw, DirectoriesOfManySectorsListWhole) {
    if (!cdtest::HasXorriso())
        GTEST_SKIP() << "xorriso is not installed (Debian package xorriso)";
    const fs::path dir =
        fs::temp_directory_path() / ("hm_cdraw_" + std::to_string(std::random_device()()));
    constexpr int FILES = 2000; // about 45 sectors of records
    fs::create_directories(dir / "tree" / "vault");
    for (int i = 0; i < FILES; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "vlt%05d.dat", i);
        // Each file holds its own number, so the text read back proves that the name leads to the
        // right data: the last one must hold "1999".
        std::ofstream(dir / "tree" / "vault" / name) << i;
    }
    std::ofstream(dir / "tree" / "install.scr") << "x";
    ASSERT_TRUE(cdtest::MakeIso(dir / "tree", dir / "big.iso", cdtest::Naming::LEVEL1));
    ASSERT_FALSE(cdtest::MakeCueBin(dir / "big.iso", dir, "big").empty());
    // Raw mode 2 sectors with no cue sheet and no audio, beside the mode 1 sheet made above.
    ASSERT_NE(cdtest::WrapAsBin(dir / "big.iso", dir / "raw.img", 2, 0), 0u);
    for (const char* name : {"big.iso", "big.cue", "raw.img"}) {
        SCOPED_TRACE(name);
        std::string error;
        const auto image = tcImage::Open((dir / name).string(), error);
        ASSERT_TRUE(image) << error;
        std::vector<tcEntry> entries;
        ASSERT_EQ(image->List({}, entries, error), 0) << error;
        // The same vector is used after listing the root, so the exact count below also requires
        // List to replace the old entries and not add to them.
        ASSERT_EQ(image->List({"vault"}, entries, error), 0) << error;
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(FILES));
        // The entries are not sorted here: the last name has to come last, as recorded, which
        // means the listing got to the end of the directory.
        EXPECT_EQ(entries.back().name, "vlt01999.dat");
        FILE* last = image->OpenStream({"vault", "vlt01999.dat"}, error);
        ASSERT_NE(last, nullptr) << error;
        EXPECT_EQ(ReadAll(last), "1999");
        std::fclose(last);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

TEST(CdImageNames, GameNamesDropTheVersionAndATrailingDot) {
    // The version goes first and then a trailing dot, so "README.;1" becomes "README". A semicolon
    // counts as a version mark only with digits after it, which is why "A;B" and "X;" stay whole,
    // and "." is kept because dropping its dot would leave no name.
    const std::pair<const char*, const char*> cases[] = {
        {"SETUP.EXE;1", "SETUP.EXE"},
        {"README.;1", "README"},
        {"README.", "README"},
        {"Long Name.txt", "Long Name.txt"},
        {"A;B", "A;B"},
        {"X;", "X;"},
        {".", "."},
        {"PACKED.DAT;12", "PACKED.DAT"},
    };
    for (const auto& [recorded, game] : cases)
        EXPECT_EQ(cdimage::GameName(recorded), game) << recorded;
    EXPECT_TRUE(cdimage::HasImageEnding("/x/Game.ISO"));
    EXPECT_TRUE(cdimage::HasImageEnding("game.cue"));
    // The ending of the last name decides; a folder called x.iso on the way does not make a file
    // an image.
    EXPECT_FALSE(cdimage::HasImageEnding("/x.iso/game"));
}

// ISO 9660 directory record fields (ECMA-119 9.1): length, extent (little-endian half at 2),
// data length (little-endian half at 10), name length at 32, name at 33.
struct tcRecord {
    std::size_t offset = 0; ///< of the record in the image file
    std::uint32_t extent = 0;
};

// Each byte passes through unsigned char, or one of 0x80 and above would be sign-extended and set
// the higher bits. The bytes 14 00 00 00 in hex give 20. The caller must see that four bytes lie
// at the position.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Writes the eight bytes of a both-endian field, the little-endian half first. 0x00F00000 becomes
// 00 00 F0 00 and then 00 F0 00 00. Both halves get the same value, so a reader sees the damage
// whichever half it uses, and not a disagreement between them.
void PutBoth32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
        bytes[at + 7 - i] = static_cast<char>(value >> (8 * i));
    }
}

// The record named name in the root directory of a level-1 image.
tcRecord RootRecord(const std::string& image, const std::string& name) {
    // The primary volume descriptor is sector 16, at byte 32768. The root directory's record lies
    // 156 bytes into it, with its extent 2 bytes further on.
    const std::size_t pvd = std::size_t{16} * 2048;
    const std::uint32_t root = Le32(image, pvd + 156 + 2);
    // Looks through the root's first sector alone, which is enough for the two dot entries and
    // four names of the test tree.
    for (std::size_t at = std::size_t{root} * 2048; at < std::size_t{root} * 2048 + 2048;) {
        const auto length = static_cast<unsigned char>(image[at]);
        // Records do not cross sectors and the rest of a sector is zero, so a length of 0 ends the
        // search. Without this stop the position would not advance and the loop would not end.
        if (length == 0)
            break;
        const auto nameLength = static_cast<unsigned char>(image[at + 32]);
        // Compares the recorded form, in capitals and with the version, so callers ask for
        // "INSTALL.SCR;1"; directories have no version. The lengths must match as well as the
        // characters.
        if (image.compare(at + 33, nameLength, name) == 0)
            return {at, Le32(image, at + 2)};
        at += length;
    }
    ADD_FAILURE() << name << " not found";
    return {};
}

// Each case changes one field in a copy of a good image, so the reported fault can come from that
// change alone. The edits keep the length of the image and its records, apart from the cases that
// cut or replace the whole file.
TEST_F(tcImageFiles, DamagedImagesNameTheFileAndTheFault) {
    std::ifstream in(dir_ / "level1.iso", std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), {}};
    const std::uint32_t rootLsn = Le32(good, 16 * 2048 + 156 + 2);

    struct tcCase {
        const char* name;
        std::string bytes; ///< written as the image; empty: the file is not written
        const char* fault; ///< a part of the error
        bool atOpen;       ///< the fault shows at Open, else on listing the root
    };
    std::string outside = good;
    // Sector 0x00F00000 would begin 30 GiB into the file, far beyond the end of this small image.
    PutBoth32(outside, RootRecord(good, "INSTALL.SCR;1").offset + 2, 0x00F00000);
    std::string loop = good;
    // HALVEN now has the root's own extent, so walking down into it would come back to the root
    // without end.
    PutBoth32(loop, RootRecord(good, "HALVEN").offset + 2, rootLsn);
    std::string slash = good;
    // The name starts at 33, so 33 + 2 is the A of README, and the name reads "RE/DME.;1". A
    // separator inside a name could make one entry look like a path; the backslash below tests the
    // same for DOS paths.
    slash[RootRecord(good, "README.;1").offset + 33 + 2] = '/';
    std::string backslash = good;
    backslash[RootRecord(good, "DATA").offset + 33 + 1] = '\\';
    std::string hugeDir = good;
    // Offset 10 is the data length. 0x7FFFF800 is a whole number of sectors just below 2 GiB, so
    // the start of the directory stays valid and its end falls outside the image.
    PutBoth32(hugeDir, RootRecord(good, "HALVEN").offset + 10, 0x7FFFF800);
    std::string zeroed = good;
    std::memset(zeroed.data() + std::ptrdiff_t{16} * 2048, 0, 2048);
    // text.iso has 40000 bytes so that it reaches past byte 32768, where the descriptor belongs;
    // tiny.iso ends at 5000, before it, and gets a different error. half.iso keeps its descriptor,
    // which promises more sectors than the file has.
    const tcCase cases[] = {
        {"text.iso", std::string(40000, 'x'), "no ISO 9660 volume descriptor", true},
        {"tiny.iso", good.substr(0, 5000), "too short to be a CD image", true},
        {"half.iso", good.substr(0, good.size() / 2), "truncated", true},
        {"nopvd.iso", zeroed, "no ISO 9660 volume descriptor", true},
        {"outside.iso", outside, "'/INSTALL.SCR;1' points outside the image", false},
        {"loop.iso", loop, "directory loop", false},
        {"slash.iso", slash, "bad name 'RE/DME.;1'", false},
        {"backslash.iso", backslash, "bad name 'D\\TA'", false},
        {"hugedir.iso", hugeDir, "points outside the image", false},
        {"missing.iso", "", "No such file or directory", true},
    };
    for (const tcCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / c.name;
        if (!c.bytes.empty())
            std::ofstream(path, std::ios::binary) << c.bytes;
        std::string error;
        auto image = tcImage::Open(path.string(), error);
        // Damage in a directory does not stop Open but shows when the directory is read. One bad
        // record makes the whole directory fail, so install.scr gives EIO even where the damaged
        // entry is another one.
        if (!c.atOpen) {
            ASSERT_TRUE(image) << error;
            std::vector<tcEntry> entries;
            EXPECT_EQ(image->List({}, entries, error), EIO);
            tcEntry entry;
            EXPECT_EQ(image->Stat({"install.scr"}, entry, error), EIO);
        } else {
            EXPECT_FALSE(image);
        }
        EXPECT_NE(error.find(path.string() + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

TEST_F(tcImageFiles, BadCueSheetsNameTheFault) {
    std::string audioFirst = "FILE \"game.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    // The sheets are written beside game.bin, so the names in them resolve to it, apart from
    // gone.bin. Times are minutes:seconds:frames with 75 frames to a second and one sector to a
    // frame: an audio track at 00:00:10 leaves ten sectors for the data, fewer than its volume
    // needs.
    const std::pair<std::string, std::string> cases[] = {
        {"FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
         "the cue sheet names 'gone.bin', which is missing"},
        {"TRACK 01 MODE1/2352\n", "not a cue sheet (no FILE line)"},
        {audioFirst, "the first track is no data track (AUDIO)"},
        {"FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:02\n",
         "does not start its file"},
        {"FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 01 00:00:10\n",
         "truncated: its volume has"},
    };
    int n = 0;
    for (const auto& [text, fault] : cases) {
        SCOPED_TRACE(text);
        const fs::path cue = dir_ / ("bad" + std::to_string(n++) + ".cue");
        std::ofstream(cue, std::ios::binary) << text;
        std::string error;
        EXPECT_FALSE(tcImage::Open(cue.string(), error));
        EXPECT_NE(error.find(cue.string() + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(fault), std::string::npos) << error;
    }
}

} // namespace

namespace {

// The platform's file operations on a drive that stands for an image.
TEST_F(tcImageFiles, AnImageDriveServesReadsAndRefusesWritesLikeACd) {
    // The drive table outlives the test, so the letter is given back at the end.
    const char letter = drives::MapCdDrive((dir_ / "joliet.iso").c_str());
    ASSERT_NE(letter, 0);
    const std::string d = std::string(1, letter) + ":\\";
    // The test moves onto the image drive further down and has to return before that drive is
    // cleared.
    char savedCwd[crt::MAX_PATH_BUFFER];
    ASSERT_NE(crt::getcwd(savedCwd, sizeof savedCwd), nullptr);
    EXPECT_EQ(win32::GetDriveTypeA(d.c_str()), win32::DRIVE_CDROM);

    // Text mode turns the file's CR LF into a single LF, on an image drive as on a disk.
    FILE* text = crt::fopen((d + "INSTALL.SCR").c_str(), "rt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(ReadAll(text), "Halvenmoor CD\n");
    std::fclose(text);
    FILE* binary = crt::fopen((d + "halven\\VAULT2\\packed.dat").c_str(), "rb");
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(crt::filelengthi64(binary), 300001);
    EXPECT_TRUE(ReadAll(binary) == TreeFiles().at("halven/vault2/packed.dat"));
    std::fclose(binary);

    // new.txt does not exist, yet even "r+b", which needs an existing file, gives EROFS: the wish
    // to write is refused before the name is looked up. Opening a missing file for reading gives
    // ENOENT below.
    for (const char* mode : {"wb", "ab", "r+b", "wt"}) {
        errno = 0;
        EXPECT_EQ(crt::fopen((d + "new.txt").c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EROFS) << mode;
    }
    EXPECT_EQ(crt::mkdir((d + "newdir").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(crt::remove((d + "install.scr").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(crt::fopen((d + "nothere.txt").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(win32::GetFileAttributesA((d + "HALVEN").c_str()), win32::FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(win32::GetFileAttributesA((d + "readme").c_str()),
              win32::FILE_ATTRIBUTE_NORMAL | win32::FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(win32::GetFileAttributesA((d + "gone").c_str()), win32::INVALID_FILE_ATTRIBUTES);

    ASSERT_EQ(crt::chdir((d + "HALVEN").c_str()), 0);
    char cwd[crt::MAX_PATH_BUFFER];
    ASSERT_NE(crt::getcwd(cwd, sizeof cwd), nullptr);
    // Compared without case, since the current directory may carry the name as typed or as
    // recorded.
    EXPECT_EQ(crt::stricmp(cwd, (d + "halven").c_str()), 0) << cwd;
    EXPECT_EQ(crt::chdir((d + "install.scr").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);

    std::map<std::string, unsigned> found;
    crt::finddata_t data;
    // findfirst delivers the first entry itself, so the loop stores before it asks for the next.
    // "*.*" follows the DOS rule and also matches names without a dot, such as vault2.
    const std::intptr_t search = crt::findfirst("*.*", &data);
    ASSERT_NE(search, -1);
    do
        found[data.name] = data.attrib;
    while (crt::findnext(search, &data) == 0);
    crt::findclose(search);
    const std::map<std::string, unsigned> expected = {{".", crt::A_SUBDIR | crt::A_RDONLY},
                                                      {"..", crt::A_SUBDIR | crt::A_RDONLY},
                                                      {"setup.exe", crt::A_RDONLY},
                                                      {"vault2", crt::A_SUBDIR | crt::A_RDONLY}};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(crt::findfirst("*.dat", &data), -1);
    EXPECT_EQ(errno, ENOENT);

    // Leaves the image drive first, so that the current directory does not stay on a letter that
    // no longer maps anything.
    crt::chdir(savedCwd);
    drives::ClearDrive(letter);
}

// What a drive or --cd names is told apart by what is there: an image that reads says
// nothing, a bad one its own fault, whether named directly or through a link.
TEST_F(tcImageFiles, ABadImageIsNoCdDriveAndSaysWhy) {
    const fs::path bad = dir_ / "bad";
    fs::create_directories(bad / "folder.iso");
    // Long enough to reach past sector 16, so the file is judged by what it holds and not by its
    // size.
    std::ofstream(bad / "junk.iso", std::ios::binary) << std::string(50000, 'j');
    fs::create_symlink(dir_ / "level1.iso", bad / "good-link.iso");
    fs::create_symlink(bad / "junk.iso", bad / "junk-link");
    fs::create_symlink(bad / "gone.iso", bad / "dangling.iso");
    // Opening a pipe for reading waits for a writer, and none comes here. The check must find out
    // the type of the file without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo((bad / "pipe.iso").c_str(), 0600), 0);
    // A link to a bad image is reported under its target's name, but a dangling link under its
    // own. Among names that do not exist, missing.iso has an image ending and gets an error, while
    // missing-folder has none and nothing is said.
    const struct {
        const char* name;  ///< below bad/, or an image of the fixture
        const char* fault; ///< in what CdImageFault says; "" for nothing said
    } cases[] = {
        {"junk.iso", "junk.iso: not a CD image"},
        {"junk-link", "junk.iso: not a CD image"},
        {"dangling.iso", "dangling.iso: a link to '"},
        {"missing.iso", "missing.iso: No such file or directory"},
        {"pipe.iso", "pipe.iso: not an image file (not a regular file)"},
        {"folder.iso", ""},
        {"missing-folder", ""},
        {"good-link.iso", ""},
        {"../level1.iso", ""},
        {"../game.cue", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = bad / c.name;
        const std::string fault = drives::CdImageFault(path.c_str());
        if (*c.fault == '\0') {
            EXPECT_EQ(fault, "");
            continue;
        }
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        // A bad image takes no letter, so there is nothing to clear after these cases.
        EXPECT_EQ(drives::MapCdDrive(path.c_str()), 0);
    }
    const char letter = drives::MapCdDrive((bad / "good-link.iso").c_str());
    EXPECT_NE(letter, 0) << "a link to an image maps as the image";
    drives::ClearDrive(letter);
    // remove_all deletes links and not what they point to, so level1.iso stays for the other
    // tests.
    fs::remove_all(bad);
}

// Retyping an image's name, or a link's, must not take another letter each time.
TEST_F(tcImageFiles, AnImageMappedAgainKeepsItsLetterWhateverNamesIt) {
    const fs::path links = dir_ / "links";
    fs::create_directories(links);
    fs::create_symlink(dir_ / "rock.iso", links / "game.iso");
    // A link to a link: again.iso leads to game.iso and that to rock.iso, so resolving a single
    // step would not be enough.
    fs::create_symlink(links / "game.iso", links / "again.iso");
    const char letter = drives::MapCdDrive((links / "game.iso").c_str());
    ASSERT_NE(letter, 0);
    // The table keeps the resolved path, which lets different names for one image be recognised.
    // The expected side is resolved too, because the temporary directory may itself lie behind a
    // link.
    EXPECT_EQ(drives::Table().Find(letter)->root, fs::canonical(dir_ / "rock.iso").string());
    // 30 rounds of four names make 120 calls, far more than there are drive letters, so taking a
    // new one each time could not go unnoticed.
    for (int retyped = 0; retyped < 30; ++retyped) {
        for (const fs::path& name : {links / "game.iso", links / "again.iso", dir_ / "rock.iso",
                                     links / ".." / "rock.iso"}) {
            ASSERT_EQ(drives::MapCdDrive(name.c_str()), letter) << name << ", time " << retyped;
        }
    }
    const char other = drives::MapCdDrive((dir_ / "joliet.iso").c_str());
    EXPECT_NE(other, 0) << "the letters ran out";
    EXPECT_NE(other, letter) << "another image is another drive";

    // A letter that maps the folder as a hard drive is no CD drive to reuse.
    drives::ClearDrive(other);
    // Both letters are free again, so the first can now be given to the folder as a hard drive.
    drives::ClearDrive(letter);
    ASSERT_TRUE(drives::SetDrive(letter, dir_.c_str(), false));
    const char folderFirst = drives::MapCdDrive(dir_.c_str());
    EXPECT_NE(folderFirst, letter) << "a hard drive is no CD";
    // links/.. is the same folder under another spelling and must give the same letter. The links
    // directory has to exist for this, so it is removed afterwards.
    EXPECT_EQ(drives::MapCdDrive((links / "..").c_str()), folderFirst) << "a folder CD too";
    drives::ClearDrive(folderFirst);
    drives::ClearDrive(letter);
    fs::remove_all(links);
}

} // namespace

namespace {

// DOS programs and the game's configuration mount an image drive with IMGMOUNT.
class tcImageDosboxRun : public dostest::tcDosboxRun {
protected:
    // A skip inside the base class returns only from the base's SetUp, so this one has to ask
    // whether it happened before going on.
    void SetUp() override {
        dostest::tcDosboxRun::SetUp();
        if (IsSkipped())
            return;
        if (!cdtest::HasXorriso())
            GTEST_SKIP() << "xorriso is not installed (Debian package xorriso)";
    }
};

TEST_F(tcImageDosboxRun, ADosProgramOnTheImageRunsInDosboxAndSeesItsFilesAndLabel) {
    // Takes its name from root_ and lies beside it: a root of /tmp/abc gives /tmp/abc_image.
    const fs::path base = root_.parent_path() / (root_.filename().string() + "_image");
    fs::create_directories(base / "tree" / "halven");
    std::ofstream(base / "tree" / "halven" / "probe.exe", std::ios::binary) << dostest::ProbeExe();
    std::ofstream(base / "tree" / "data.txt") << "x";
    // The second pass wraps the same tree as a cue sheet called "Game Disc", so a path with a
    // space also goes through the mount.
    for (const bool cue : {false, true}) {
        SCOPED_TRACE(cue ? "cue sheet" : "iso");
        fs::path image = base / "game.iso";
        ASSERT_TRUE(cdtest::MakeIso(base / "tree", image, cdtest::Naming::LEVEL1));
        if (cue)
            image = cdtest::MakeCueBin(image, base, "Game Disc");
        const char letter = drives::MapCdDrive(image.c_str());
        ASSERT_NE(letter, 0);
        const char drive = static_cast<char>(std::toupper(letter));
        // Tells the probe which file to try to open; the report is later looked up under the same
        // path, with the drive letter in capitals.
        WriteFile("PROBE.TXT", std::string{drive} + ":\\DATA.TXT\r\n");
        // Removes the report of the pass before, which would otherwise pass for this one's if the
        // probe did not run.
        fs::remove(Host("PROBE.OUT"));

        const std::string program = std::string{letter} + ":\\halven\\probe.exe";
        const std::intptr_t handle = RunThroughInterpreter(program.c_str());
        ASSERT_GT(handle, 0) << "errno " << errno;
        EXPECT_EQ(dostest::WaitForExit(handle), 0u);
        // Cleared once the program has ended and before the fatal check below, so a failure there
        // leaves no drive mapped.
        drives::ClearDrive(letter);

        const dostest::tcProbeReport report = dostest::ReadProbeReport(Host("PROBE.OUT"));
        ASSERT_TRUE(report.found) << "the probe did not run from the image";
        EXPECT_NE(report.drives.find(drive), std::string::npos) << report.drives;
        // DOS shows a label in the 8.3 form, so the ten letters of HALVENMOOR are split after the
        // eighth.
        EXPECT_EQ(report.labels.at(drive), "HALVENMO.OR") << "the image's own label, 8.3";
        EXPECT_TRUE(report.opens.at(std::string{drive} + ":\\DATA.TXT"));
    }
    fs::remove_all(base);
}

// Needs xorriso to make the image, but its test starts no DOS program: it plans a command and
// looks at the configuration text.
class tcImageScratch : public tcScratchDrive {
protected:
    void SetUp() override {
        tcScratchDrive::SetUp();
        if (!cdtest::HasXorriso())
            GTEST_SKIP() << "xorriso is not installed (Debian package xorriso)";
    }
};

TEST_F(tcImageScratch, TheGamesConfigurationMountsAnImageDriveWithImgmount) {
    WriteFile("tree/install.scr", "Halvenmoor CD");
    ASSERT_TRUE(cdtest::MakeIso(Host("tree"), Host("game.iso"), cdtest::Naming::ROCK));
    const char letter = drives::MapCdDrive(Host("game.iso").c_str());
    ASSERT_NE(letter, 0);
    dosbox::tcDosCommand command;
    const std::string program = Host("halven.exe").string();
    ASSERT_EQ(dosbox::PlanCommand(host::Table(), root_.string(), "c:\\", program, {}, command), 0);
    // The plan already holds its mounts, and the checks below read the command and not the drive
    // table.
    drives::ClearDrive(letter);
    bool found = false;
    for (const dosbox::tcMount& mount : command.mounts) {
        // The image flag must be set for the mapped letter and clear for every other mount. For
        // the image, hostDir holds the path of the file itself.
        EXPECT_EQ(mount.image, mount.letter == letter) << mount.letter;
        found = found || (mount.letter == letter && mount.hostDir == Host("game.iso").string());
    }
    EXPECT_TRUE(found);
    std::string text;
    ASSERT_EQ(dosbox::GameConfigText(command, true, text), 0);
    const std::string line = "IMGMOUNT " + std::string(1, static_cast<char>(std::toupper(letter))) +
                             " \"" + Host("game.iso").string() + "\" -t iso\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST(CdImageMounts, AnImageMountLineNamesTheImageAndIsoType) {
    dosbox::tcDosCommand command;
    // The mounts are filled in by hand, so the text is tested without xorriso or a drive table,
    // with fixed paths that need not exist.
    command.mounts = {{'c', "/home/u", false, {}, false},
                      {'d', "/media/Game Disc.cue", true, "HALVENMOOR", true}};
    command.drive = 'c';
    command.directory = "\\HALVEN";
    command.program = "C:\\HALVEN\\HALVEN.EXE";
    std::string text;
    ASSERT_EQ(dosbox::GameConfigText(command, true, text), 0);
    // The letter is freed with MOUNT -U before IMGMOUNT takes it, so the two lines must follow
    // each other in this order. The path is quoted because it contains a space, and a cue sheet is
    // mounted with the type iso as well.
    EXPECT_NE(text.find("MOUNT -U D\nIMGMOUNT D \"/media/Game Disc.cue\" -t iso\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("MOUNT C \"/home/u\"\n"), std::string::npos) << text;
}

} // namespace
