// Tests of the path-name helpers and the binary integer readers and writers.
#include "lib/XB_Path.h"
#include "support_fixture.h"

#include <cstring>
#include <string>

namespace {

// Checks helpers that take DOS path names apart, and readers and writers for 16-bit and 32-bit
// integers in binary files. The path tests are plain tables, with small limits to show where a
// result is cut. The integer tests run on the scratch drive t:, which is new and empty for each
// test, and compare exact bytes in both byte orders. Failed transfers are followed through the
// global error registry, where index 0 is the newest incident, so the order of the failing calls
// matters.
TEST(PathNames, FindExtensionAndFindFileNameStopAtTheFinalComponent) {
    struct Case {
        const char* path;
        const char* extension; // null: none
        const char* fileName;
    };
    const Case cases[] = {
        {"archive.tar.gz", "gz", "archive.tar.gz"},
        {"c:\\halven\\z.cfg", "cfg", "z.cfg"},
        {"c:\\dir.d\\file", nullptr, "file"},
        {"c:\\dir.d\\", nullptr, ""},
        {"d:z.cfg", "cfg", "z.cfg"},
        {"c:.", "", "."},
        {"name.", "", "name."},
        {"plain", nullptr, "plain"},
        {"", nullptr, ""},
    };
    for (const Case& c : cases) {
        // The result points into the path just after the last dot of the final component, which is
        // why the character before it can be checked. A trailing dot gives an empty extension,
        // while no dot gives null; the dot in "c:\dir.d\file" belongs to a directory and does not
        // count.
        const char* extension = FindExtension(c.path);
        if (c.extension == nullptr) {
            EXPECT_EQ(extension, nullptr) << c.path;
        } else {
            ASSERT_NE(extension, nullptr) << c.path;
            EXPECT_STREQ(extension, c.extension) << c.path;
            EXPECT_EQ(extension[-1], '.') << c.path;
        }
        EXPECT_STREQ(FindFileName(c.path), c.fileName) << c.path;
        EXPECT_EQ(HasAnyExtension(c.path), c.extension != nullptr) << c.path;
    }
}

TEST(PathNames, PredicatesOnExtensionsPartsAndWildcards) {
    EXPECT_TRUE(HasExtension("c:\\halven\\PACKED.DAT", "dat"));
    // The extension is compared without its dot and without regard to case, so ".dat" does not
    // match.
    EXPECT_FALSE(HasExtension("c:\\halven\\packed.dat", ".dat"));
    EXPECT_FALSE(HasExtension("c:\\halven.dat\\packed", "dat"));
    EXPECT_TRUE(HasPathPart("a\\b"));
    EXPECT_TRUE(HasPathPart("c:b"));
    // Only the backslash and the drive colon mark a path part; a forward slash is an ordinary
    // character here.
    EXPECT_FALSE(HasPathPart("a/b"));
    EXPECT_TRUE(HasWildcard("*.*"));
    EXPECT_TRUE(HasWildcard("a?c"));
    EXPECT_FALSE(HasWildcard("abc"));
}

TEST(PathNames, RemoveAndChangeExtension) {
    struct Case {
        const char* path;
        const char* extension;
        unsigned maximum;
        const char* removed;
        const char* changed;
    };
    // Only the last extension goes, so "x.tar.gz" keeps ".tar", and the new one may come with or
    // without its dot. The maximum counts characters without the ending NUL: with 6, "file" leaves
    // room for ".b", and with 4 not even the dot fits.
    const Case cases[] = {
        {"c:\\a.b\\file.txt", "bak", 40, "c:\\a.b\\file", "c:\\a.b\\file.bak"},
        {"c:\\a.b\\file", ".bak", 40, "c:\\a.b\\file", "c:\\a.b\\file.bak"},
        {"x.tar.gz", "zip", 40, "x.tar", "x.tar.zip"},
        {"file.txt", "bak", 6, "file", "file.b"}, // the limit holds the dot and part of it
        {"file.txt", "bak", 4, "file", "file"},
    };
    for (const Case& c : cases) {
        char buffer[48];
        // RemoveExtension cuts the text in place, so it needs a writable copy of the path.
        std::strcpy(buffer, c.path);
        EXPECT_STREQ(RemoveExtension(buffer), c.removed) << c.path;
        // Filling the buffer with '#' shows that ChangeExtension writes its own ending NUL and
        // uses nothing left over from the call before.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(ChangeExtension(buffer, c.path, c.extension, c.maximum), buffer);
        EXPECT_STREQ(buffer, c.changed) << c.path << " " << c.maximum;
        EXPECT_LE(std::strlen(buffer), c.maximum);
    }
}

TEST(PathNames, ExtractDirectoryFileNameAndTerminatedCopy) {
    struct Case {
        const char* path;
        const char* directory;
        const char* fileName;
        const char* terminated;
    };
    // The directory keeps its final backslash and gets one even when the path has none: "z.cfg"
    // gives "\" and "d:z.cfg" gives "d:\". The terminated copy adds a backslash only if the last
    // character is not one already.
    const Case cases[] = {
        {"c:\\halven\\z.cfg", "c:\\halven\\", "z.cfg", "c:\\halven\\z.cfg\\"},
        {"z.cfg", "\\", "z.cfg", "z.cfg\\"},
        {"d:z.cfg", "d:\\", "z.cfg", "d:z.cfg\\"},
        {"c:\\halven\\", "c:\\halven\\", "", "c:\\halven\\"},
    };
    for (const Case& c : cases) {
        char buffer[48];
        EXPECT_STREQ(ExtractDirectory(buffer, c.path, 40), c.directory) << c.path;
        EXPECT_STREQ(ExtractFileName(buffer, c.path, 40), c.fileName) << c.path;
        EXPECT_STREQ(CopyTerminatedPath(buffer, c.path, 40), c.terminated) << c.path;
    }
    // Without room for the separator the copy stays at the limit.
    char buffer[8];
    // The limit of 5 is filled by "c:\ha". In the next call the directory "c:\ab\" would need 6
    // characters, so its last backslash is dropped.
    EXPECT_STREQ(CopyTerminatedPath(buffer, "c:\\halven", 5), "c:\\ha");
    EXPECT_STREQ(ExtractDirectory(buffer, "c:\\ab\\file", 5), "c:\\ab");
}

// --- Binary integers ------------------------------------------------------------------------

using BinaryIntegers = ScratchDrive;

// Motorola order puts the highest byte first and machine order the lowest, so the bytes 12 34 56
// 78 read as 0x12345678 one way and 0x78563412 the other. The expected values hold on a
// little-endian machine.
TEST_F(BinaryIntegers, MotorolaAndMachineOrder) {
    WriteBytes("t:\\four.bin", std::string("\x12\x34\x56\x78\x9a\xbc", 6));
    FILE* stream = crt::fopen("t:\\four.bin", "rb");
    ASSERT_NE(stream, nullptr);
    std::int32_t value = 0;
    EXPECT_TRUE(ReadMotorolaLong(stream, &value));
    EXPECT_EQ(value, 0x12345678);
    std::rewind(stream);
    EXPECT_TRUE(ReadBinaryInt(stream, &value));
    EXPECT_EQ(value, 0x78563412);
    std::rewind(stream);
    EXPECT_TRUE(ReadBinaryLong(stream, &value));
    EXPECT_EQ(value, 0x78563412);
    std::int16_t shortValue = 0;
    // No rewind comes before this read: the long took bytes 0 to 3, so the short gets 9a bc.
    EXPECT_TRUE(ReadBinaryShort(stream, &shortValue));
    // As a signed value 0xbc9a is -17254, so it is compared as unsigned.
    EXPECT_EQ(static_cast<std::uint16_t>(shortValue), 0xbc9a);
    std::fclose(stream);

    stream = crt::fopen("t:\\out.bin", "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(WriteMotorolaLong(stream, 0x12345678));
    EXPECT_TRUE(WriteBinaryInt(stream, 0x12345678));
    EXPECT_TRUE(WriteBinaryLong(stream, -2));
    EXPECT_TRUE(WriteBinaryShort(stream, 0x0102));
    EXPECT_TRUE(WriteMotorolaLong(stream, static_cast<std::int32_t>(0xfedcba98u)));
    // The file must be closed before it is read back, because written bytes may still sit in the
    // stream's buffer.
    ASSERT_EQ(std::fclose(stream), 0);
    // The 18 bytes are 4 + 4 + 4 + 2 + 4, with one line of the literal for each write.
    EXPECT_EQ(ReadBytes("t:\\out.bin"), std::string("\x12\x34\x56\x78"
                                                    "\x78\x56\x34\x12"
                                                    "\xfe\xff\xff\xff"
                                                    "\x02\x01"
                                                    "\xfe\xdc\xba\x98",
                                                    18));
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);
}

TEST_F(BinaryIntegers, ShortTransfersAreReportedWithTheirCounts) {
    WriteBytes("t:\\three.bin", "\x01\x02\x03");
    FILE* stream = crt::fopen("t:\\three.bin", "rb");
    ASSERT_NE(stream, nullptr);
    std::int32_t value = 0x11111111;
    // The three bytes are consumed although the read fails, so the stream has to be rewound before
    // the next reader can count 3 again.
    EXPECT_FALSE(ReadMotorolaLong(stream, &value));
    EXPECT_EQ(value, 0x11111111) << "unchanged on failure";
    EXPECT_EQ(Newest().code, ERR_SYSTEM);
    EXPECT_EQ(MessageOf(Newest()),
              "Error reading binary motorola long value (read only 3 of 4 bytes)!");

    struct Case {
        bool (*read)(FILE*, std::int32_t*);
        const char* message;
    };
    const Case cases[] = {
        {ReadBinaryInt, "Error reading binary integer value (read only 3 of 4 bytes)!"},
        {ReadBinaryLong, "Error reading binary long integer value (read only 3 of 4 bytes)!"},
    };
    for (const Case& c : cases) {
        std::rewind(stream);
        EXPECT_FALSE(c.read(stream, &value));
        EXPECT_EQ(MessageOf(Newest()), c.message);
    }
    // Starting at offset 2 leaves one byte of the two that a short needs.
    std::fseek(stream, 2, SEEK_SET);
    std::int16_t shortValue = 0;
    EXPECT_FALSE(ReadBinaryShort(stream, &shortValue));
    EXPECT_EQ(MessageOf(Newest()),
              "Error reading binary short integer value (read only 1 of 2 bytes)!");
    std::fclose(stream);

    // A stream opened for reading takes no bytes.
    stream = crt::fopen("t:\\three.bin", "rb");
    ASSERT_NE(stream, nullptr);
    // Values in a braced list are evaluated from left to right, so the four writes fail in the
    // order listed. The stream is open only for reading, hence the count of 0 bytes in each
    // message.
    const struct {
        bool ok;
        const char* message;
    } writes[] = {
        {WriteBinaryShort(stream, 1),
         "Error writing binary short integer to file (0 of 2 bytes output)!"},
        {WriteBinaryInt(stream, 1), "Error writing binary integer to file (0 of 4 bytes output)!"},
        {WriteBinaryLong(stream, 1),
         "Error writing binary long integer to file (0 of 4 bytes output)!"},
        {WriteMotorolaLong(stream, 1),
         "Error writing binary motorola long integer to file (0 of 4 bytes output)!"},
    };
    // Four failed reads and four failed writes have been recorded since SetUp emptied the
    // registry. Another failing call added above would change this sum.
    ASSERT_EQ(g_errorRegistry.GetCount(), 4 + 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(writes[i].ok);
        // Index 0 is the newest incident, so the first write is at index 3 and the last at 0.
        EXPECT_STREQ(g_errorRegistry.GetIncident(3 - i)->message, writes[i].message);
        EXPECT_EQ(g_errorRegistry.GetIncident(3 - i)->code, ERR_SYSTEM);
    }
    std::fclose(stream);
}

} // namespace
