// Z.CFG record store: what a file reads as, what it is written back as, and how failures show.
#include "config/HMZCfg.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lib/XB_Err.h"
#include "platform/crt.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::ShellQuote;

namespace fs = std::filesystem;

// One record as a test expects it. A value of std::nullopt stands for the store's null value
// pointer, which is not the same as an empty text.
struct tcExpectedRecord {
    std::string key;
    std::optional<std::string> value;
    bool operator==(const tcExpectedRecord&) const = default;
};

// GoogleTest prints records through this operator when a comparison fails; the brackets make
// blanks at the ends of a text visible.
std::ostream& operator<<(std::ostream& out, const tcExpectedRecord& record) {
    return out << '[' << record.key << "] -> "
               << (record.value ? "[" + *record.value + "]" : std::string("(none)"));
}

// Copies the store's records, in order, into strings of their own, so the result stays valid when
// the store is changed or read again. The null check is needed because a std::string cannot be
// built from a null pointer.
std::vector<tcExpectedRecord> RecordsOf(const tcZCfgFile& store) {
    std::vector<tcExpectedRecord> records;
    for (int i = 0; i < store.GetRecordCount(); ++i) {
        const tcZCfgRecord* record = store.GetRecord(i);
        records.push_back({record->key, record->value ? std::optional<std::string>(record->value)
                                                      : std::nullopt});
    }
    return records;
}

// ASSERT_TRUE returns from this helper only: after a failed write the calling test is marked as
// failed but carries on.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    ASSERT_TRUE(testsupport::WriteHostFile(path, bytes)) << path;
}

// A private directory per test, removed afterwards.
class tcScratchDir {
public:
    tcScratchDir() : path(testsupport::MakeScratchDirectory("hm_zcfg_")) {}
    ~tcScratchDir() { testsupport::RemoveScratchDirectory(path); }
    // A copy would remove the same directory a second time, and while the other object still uses
    // it.
    tcScratchDir(const tcScratchDir&) = delete;
    tcScratchDir& operator=(const tcScratchDir&) = delete;
    fs::path path;
};

// The error registry is shared by the whole program, so it is emptied before and after each test;
// the exact incident counts below depend on that.
class ZCfgTest : public ::testing::Test {
protected:
    void SetUp() override { g_errorRegistry.Clear(); }
    void TearDown() override { g_errorRegistry.Clear(); }

    // Index 0 is the incident recorded last, and higher indexes go back in time.
    const tcErrorIncident* Newest() const { return g_errorRegistry.GetIncident(0); }

    // This must stay declared before file: members are initialised in the order of their
    // declaration, and file is built from dir.path.
    tcScratchDir dir;
    fs::path file = dir.path / "z.cfg";
};

// ----------------------------------------------------------------------------------------------
// Round trips: the bytes of a file, the records it reads as, and the bytes it is written back as.

struct tcRoundTrip {
    // Becomes the last part of the test's name, so it must be unique in its list and hold only
    // characters GoogleTest accepts there.
    const char* name;
    std::string input;
    std::vector<tcExpectedRecord> records;
    // The bytes after the first Write, which may differ from input in line ends and blanks but
    // must read as the same records.
    std::string written;
};

// Numbered lines, each closed by a line feed: Lines(2) is "key1 1", "key2 2". The keys differ, so
// a lost or swapped line shows up.
std::string Lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "key" + std::to_string(i) + " " + std::to_string(i) + "\n";
    return text;
}

// The records Lines(count) must read as; change the two together.
std::vector<tcExpectedRecord> LineRecords(int count) {
    std::vector<tcExpectedRecord> records;
    for (int i = 1; i <= count; ++i)
        records.push_back({"key" + std::to_string(i), std::to_string(i)});
    return records;
}

// Puts a carriage return before each line feed. The text must not hold CR LF already, or its
// carriage returns would be doubled.
std::string Dos(std::string text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The expected records follow one rule: trim the line, split at the first space, or at a tab if it
// has no space, then trim both parts. So "a<tab>b c" has the key "a<tab>b", while "helmet<tab>0"
// splits at its tab. In the case with many blanks, "maps" ends at the first space, the tab and
// spaces after it are dropped, and the two spaces inside "my  save.sav" stay.
std::vector<tcRoundTrip> RoundTrips() {
    const std::string v400(400, 'v');
    // Taking 292 characters as one piece of the reader, 700 letters need three pieces: 292, 292
    // and 116. They must still come out as a single key.
    const std::string k700(700, 'k');
    // With "a " in front this makes a line of 2 + 290 = 292 characters, whose line feed comes just
    // after them; it must not produce an extra empty record.
    const std::string b290(290, 'b');
    // One letter and 291 blanks fill 292 characters, so the value's only letter comes right after
    // them, and the blanks must not be taken for the end of the line.
    const std::string blanks291(291, ' ');
    // The separating blank follows 300 letters and so lies past the first 292 characters: the line
    // has to be joined before it is split.
    const std::string k300(300, 'k');
    return {
        {"EmptyFileHasNoRecords", "", {}, ""},
        {"FinalLineFeedIsNoRecord",
         "type hmoor_huge\nuser 1\n",
         {{"type", "hmoor_huge"}, {"user", "1"}},
         "type hmoor_huge\r\nuser 1\r\n"},
        {"NoFinalLineFeed",
         "type hmoor_huge\nuser 1",
         {{"type", "hmoor_huge"}, {"user", "1"}},
         "type hmoor_huge\r\nuser 1\r\n"},
        {"DosFileComesBackByteForByte",
         "type hmoor_huge\r\nuser 1\r\n",
         {{"type", "hmoor_huge"}, {"user", "1"}},
         "type hmoor_huge\r\nuser 1\r\n"},
        {"BlankLastLineStays", "x 1\r\n\r\n", {{"x", "1"}, {"", std::nullopt}}, "x 1\r\n\r\n"},
        {"BlanksAndTabsAroundKeyAndValue",
         "  \t maps \t  my  save.sav \t ",
         {{"maps", "my  save.sav"}},
         "maps my  save.sav\r\n"},
        {"TabAloneSeparates", "helmet\t0", {{"helmet", "0"}}, "helmet 0\r\n"},
        {"TabBeforeFirstSpaceStaysInKey", "a\tb c", {{"a\tb", "c"}}, "a\tb c\r\n"},
        {"TabEndingKeyBeforeSpaceIsTrimmed", "key\t value", {{"key", "value"}}, "key value\r\n"},
        {"LoneWordHasNoValue", "cheatmode", {{"cheatmode", std::nullopt}}, "cheatmode\r\n"},
        {"WhiteSpaceOnlyLinesBecomeEmptyRecords",
         " \t \nx 1\n\t\r\n\f\v",
         {{"", std::nullopt}, {"x", "1"}, {"", std::nullopt}, {"", std::nullopt}},
         "\r\nx 1\r\n\r\n\r\n"},
        {"CommentsAreOrdinaryRecords",
         "; note here\n# x",
         {{";", "note here"}, {"#", "x"}},
         "; note here\r\n# x\r\n"},
        {"LongValueStaysOneLine",
         "key " + v400 + "\nuser 1",
         {{"key", v400}, {"user", "1"}},
         "key " + v400 + "\r\nuser 1\r\n"},
        {"LineOfExactlyReaderLength",
         "a " + b290 + "\nuser 1",
         {{"a", b290}, {"user", "1"}},
         "a " + b290 + "\r\nuser 1\r\n"},
        {"LongKeyOverThreePiecesWithoutLineFeed", k700, {{k700, std::nullopt}}, k700 + "\r\n"},
        {"SplitPointBeyondFirstPiece", k300 + " value", {{k300, "value"}}, k300 + " value\r\n"},
        {"BlanksAcrossPieceBoundary", "k" + blanks291 + "v", {{"k", "v"}}, "k v\r\n"},
        {"FullStoreWithFinalLineFeed", Lines(32), LineRecords(32), Dos(Lines(32))},
    };
}

class ZCfgRoundTrip : public ZCfgTest, public ::testing::WithParamInterface<tcRoundTrip> {};

// Every reinstall reads and writes the file again: after the first write nothing changes, not
// even by a blank line.
TEST_P(ZCfgRoundTrip, ReadsRecordsAndWritesThemBack) {
    const tcRoundTrip& trip = GetParam();
    WriteBytes(file, trip.input);

    // Round 1 reads the given input, rounds 2 and 3 read what the round before wrote. A new store
    // each time keeps records from being carried over in memory.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        tcZCfgFile store;
        ASSERT_TRUE(store.Read(file.string().c_str(), false)) << g_errorRegistry.GetLastErrorText();
        EXPECT_EQ(RecordsOf(store), trip.records);
        EXPECT_EQ(g_errorRegistry.GetCount(), 0) << g_errorRegistry.GetLastErrorText();

        ASSERT_TRUE(store.Write(file.string().c_str())) << g_errorRegistry.GetLastErrorText();
        EXPECT_EQ(testsupport::ReadHostFile(file), trip.written);
        EXPECT_EQ(RecordsOf(store), trip.records) << "Write changed the store";
    }
    // The directory is listed to catch a temporary file that Write might leave behind, which the
    // checks of z.cfg itself would miss.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"z.cfg"}) << "a new file was left beside it";
}

// The list is copied into the suite when the tests are registered, and each case's name replaces
// GoogleTest's running number.
INSTANTIATE_TEST_SUITE_P(Files, ZCfgRoundTrip, ::testing::ValuesIn(RoundTrips()),
                         [](const auto& param) { return std::string(param.param.name); });

// ----------------------------------------------------------------------------------------------
// More lines than the store holds: Read fails so that nothing is written back without them.

struct tcOverflow {
    const char* name;
    std::string input;
    // Lines beyond the 32 the store holds; each of them adds one incident.
    int refused;
};

class ZCfgOverflow : public ZCfgTest, public ::testing::WithParamInterface<tcOverflow> {};

TEST_P(ZCfgOverflow, ReadFailsAfterReadingOn) {
    const tcOverflow& overflow = GetParam();
    WriteBytes(file, overflow.input);

    tcZCfgFile store;
    // Asking for defaults makes no difference here: the file exists, so the first 32 records stay
    // in the store and only the answer false tells the caller not to write them back.
    EXPECT_FALSE(store.Read(file.string().c_str(), true));
    EXPECT_EQ(RecordsOf(store), LineRecords(32));

    // Every refused line is recorded, then one incident that names the file.
    ASSERT_EQ(g_errorRegistry.GetCount(), overflow.refused + 1);
    const tcErrorIncident* summary = Newest();
    EXPECT_EQ(summary->code, ERR_MAXSIZE);
    EXPECT_NE(std::string(summary->message).find(file.string()), std::string::npos)
        << summary->message;
    for (int i = 1; i <= overflow.refused; ++i) {
        const tcErrorIncident* refusal = g_errorRegistry.GetIncident(i);
        EXPECT_EQ(refusal->code, ERR_MAXSIZE);
        EXPECT_STREQ(refusal->message, "Exceeded the number of Z.CFG records (32)!");
    }
}

// Cutting the last character off Lines(34) removes only its line feed, so there are still 34 lines
// and 2 refusals. A bare line feed after 32 full lines is an empty 33rd record and is refused like
// any other.
INSTANTIATE_TEST_SUITE_P(Files, ZCfgOverflow,
                         ::testing::Values(tcOverflow{"ThirtyThirdLine", Lines(33), 1},
                                           tcOverflow{"TwoExtraLinesWithoutFinalLineFeed",
                                                      Lines(34).substr(0, Lines(34).size() - 1), 2},
                                           tcOverflow{"BlankThirtyThirdLine", Lines(32) + "\n", 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// ----------------------------------------------------------------------------------------------
// Editing.

TEST_F(ZCfgTest, SetIgnoresCaseAndKeepsKeyAndPlace) {
    WriteBytes(file, "type hmoor_huge\ncheatmode 1\nuser 1");
    tcZCfgFile store;
    ASSERT_TRUE(store.Read(file.string().c_str(), false));

    // The existing record is changed in place: the file keeps its own spelling "cheatmode" and its
    // order, whatever case the caller uses.
    EXPECT_TRUE(store.Set("CHEATMODE", "0"));
    // A null value removes the value but not the record, which is then written as the key alone
    // with no blank after it.
    EXPECT_TRUE(store.Set("User", nullptr));
    ASSERT_TRUE(store.Write(file.string().c_str()));
    EXPECT_EQ(testsupport::ReadHostFile(file), "type hmoor_huge\r\ncheatmode 0\r\nuser\r\n");
}

TEST_F(ZCfgTest, DuplicateKeysFindAndSetTheFirst) {
    WriteBytes(file, "user 1\nUSER 2");
    tcZCfgFile store;
    ASSERT_TRUE(store.Read(file.string().c_str(), false));

    // The search ignores case and stops at the first match, so the second record, USER, keeps its
    // 2.
    EXPECT_EQ(store.Find("User"), 0);
    EXPECT_TRUE(store.Set("user", "3"));
    EXPECT_EQ(RecordsOf(store), (std::vector<tcExpectedRecord>{{"user", "3"}, {"USER", "2"}}));
}

TEST_F(ZCfgTest, FindMissesUnknownAndNullKeys) {
    tcZCfgFile store;
    // A store that was never filled answers -1 as well, not an error.
    EXPECT_EQ(store.Find("type"), -1);
    ASSERT_TRUE(store.CreateDefaults());
    // The defaults put maxSpeed in the eleventh place, which is index 10 counted from 0.
    EXPECT_EQ(store.Find("maxspeed"), 10);
    // "speed" is the end of "maxSpeed"; a key has to match as a whole.
    EXPECT_EQ(store.Find("speed"), -1);
    EXPECT_EQ(store.Find(nullptr), -1);
}

TEST_F(ZCfgTest, SetAppendsUnknownKeyUntilStoreIsFull) {
    tcZCfgFile store;
    // Add appends without looking for an equal key, so the same text can fill 31 of the 32 places.
    for (int i = 0; i < MAX_ZCFG_RECORDS - 1; ++i)
        ASSERT_TRUE(store.Add("filler", "x"));

    // An unknown key is appended and takes the last free place, index 31.
    EXPECT_TRUE(store.Set("pathCD", "d:\\halven\\vault2\\"));
    EXPECT_EQ(store.Find("PATHCD"), MAX_ZCFG_RECORDS - 1);
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);

    EXPECT_FALSE(store.Set("path", "c:\\halven\\vault2\\"));
    EXPECT_FALSE(store.Add("path", nullptr));
    EXPECT_EQ(store.GetRecordCount(), MAX_ZCFG_RECORDS);
    EXPECT_EQ(store.Find("path"), -1);
    // Set and Add each recorded one refusal, and neither changed the number of records.
    ASSERT_EQ(g_errorRegistry.GetCount(), 2);
    EXPECT_EQ(Newest()->code, ERR_MAXSIZE);
    EXPECT_STREQ(Newest()->message, "Exceeded the number of Z.CFG records (32)!");
    // A full store still answers Set for a key it holds.
    EXPECT_TRUE(store.Set("FILLER", "y"));
}

TEST_F(ZCfgTest, SetCopiesTheValueItReplaces) {
    tcZCfgFile store;
    ASSERT_TRUE(store.Add("user", "1"));
    // The new value points into the very record being changed, so Set must copy it before it
    // releases the old text; otherwise it would read freed memory.
    EXPECT_TRUE(store.Set("user", store.GetRecord(0)->value));
    EXPECT_STREQ(store.GetRecord(0)->value, "1");
}

// ----------------------------------------------------------------------------------------------
// Defaults.

const std::vector<tcExpectedRecord>& Defaults() {
    // The order counts, because records are compared place by place and the file is written in the
    // same order.
    static const std::vector<tcExpectedRecord> defaults = {
        {"type", "hmoor_huge"},
        {"path", "halven\\vault2\\"},
        {"pathCD", "halven\\vault2\\"},
        {"fadecolor", "0"},
        {"mapfile", "d"},
        {"rendergame", "1"},
        {"user", "1"},
        {"startMap", "179"},
        {"region", "17"},
        {"helmet", "0"},
        {"maxSpeed", "200"},
        {"controls", "betaplyr.dat"},
        {"maps", "mapsave.sav"},
        {"cheatmode", "1"},
    };
    return defaults;
}

TEST_F(ZCfgTest, MissingFileGivesDefaultsWhenAskedFor) {
    tcZCfgFile store;
    ASSERT_TRUE(store.Read(file.string().c_str(), true));
    EXPECT_EQ(RecordsOf(store), Defaults());
    // Falling back to the defaults still leaves the failed open in the registry, although Read
    // answers true. Callers therefore cannot take an empty registry as the sign of success.
    ASSERT_EQ(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(Newest()->code, ERR_SYSTEM);
    EXPECT_EQ(Newest()->subCode, ENOENT);

    ASSERT_TRUE(store.Write(file.string().c_str()));
    EXPECT_EQ(testsupport::ReadHostFile(file), "type hmoor_huge\r\n"
                                               "path halven\\vault2\\\r\n"
                                               "pathCD halven\\vault2\\\r\n"
                                               "fadecolor 0\r\n"
                                               "mapfile d\r\n"
                                               "rendergame 1\r\n"
                                               "user 1\r\n"
                                               "startMap 179\r\n"
                                               "region 17\r\n"
                                               "helmet 0\r\n"
                                               "maxSpeed 200\r\n"
                                               "controls betaplyr.dat\r\n"
                                               "maps mapsave.sav\r\n"
                                               "cheatmode 1\r\n");
}

TEST_F(ZCfgTest, MissingFileWithoutDefaultsLeavesStoreEmpty) {
    tcZCfgFile store;
    // This record shows that Read empties the store even when the file cannot be opened; otherwise
    // old records could later be written as if they came from the file.
    ASSERT_TRUE(store.Add("stale", "record"));
    EXPECT_FALSE(store.Read(file.string().c_str(), false));
    EXPECT_EQ(store.GetRecordCount(), 0);
    ASSERT_EQ(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(Newest()->code, ERR_SYSTEM);
    EXPECT_EQ(Newest()->subCode, ENOENT);
    EXPECT_NE(std::string(Newest()->message).find("(mode was 'rt')"), std::string::npos);
}

TEST_F(ZCfgTest, CreateDefaultsReplacesContent) {
    tcZCfgFile store;
    // The store is filled to its limit first: were it not emptied by CreateDefaults, every default
    // would be refused and recorded as ERR_MAXSIZE.
    for (int i = 0; i < MAX_ZCFG_RECORDS; ++i)
        ASSERT_TRUE(store.Add("old", nullptr));
    EXPECT_TRUE(store.CreateDefaults());
    EXPECT_EQ(RecordsOf(store), Defaults());
    EXPECT_EQ(g_errorRegistry.GetCount(), 0);
}

// The install step: a file named in capitals, found by a DOS path in lower case, edited in place.
#ifndef _WIN32
// POSIX only: z: names the host's root there.
TEST_F(ZCfgTest, InstallEditKeepsTheGamesOwnFile) {
    WriteBytes(dir.path / "Z.CFG", "type hmoor_huge\r\npath halven\\vault2\\\r\nCHEATMODE 0\r\n"
                                   "pathCD d:\\halven\\vault2\\\r\nuser 1");
    // Turns the host path into a DOS one: /tmp/x/z.cfg becomes z:\tmp\x\z.cfg. The drive z: stands
    // for the host's root, so only the slashes need changing.
    std::string dosPath = "z:" + (dir.path / "z.cfg").string();
    for (char& c : dosPath)
        c = c == '/' ? '\\' : c;

    tcZCfgFile store;
    ASSERT_TRUE(store.Read(dosPath.c_str(), true)) << g_errorRegistry.GetLastErrorText();
    // The answers of these three calls are not checked here; the bytes compared at the end show
    // whether each took effect.
    store.Set("CheatMode", "1");
    store.Set("pathCD", "c:\\halven\\vault2\\");
    store.Set("path", "c:\\halven\\vault2\\");
    ASSERT_TRUE(store.Write(dosPath.c_str())) << g_errorRegistry.GetLastErrorText();

    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    // One name is left, still in capitals: the write found the existing file regardless of case
    // and did not put a second z.cfg beside it.
    EXPECT_EQ(names, std::vector<std::string>{"Z.CFG"});
    EXPECT_EQ(testsupport::ReadHostFile(dir.path / "Z.CFG"),
              "type hmoor_huge\r\npath c:\\halven\\vault2\\\r\nCHEATMODE 1\r\n"
              "pathCD c:\\halven\\vault2\\\r\nuser 1\r\n");
}
#endif

// ----------------------------------------------------------------------------------------------
// Texts that could break a line: refused in files, by Set and Add, so nothing adds a key.

struct tcBadFile {
    const char* name;
    std::string input;
    std::string message; ///< "@" stands for the file's path
};

// Runs each refused file through the fixture, which gives every case its own directory and an
// empty registry.
class ZCfgBadFile : public ZCfgTest, public ::testing::WithParamInterface<tcBadFile> {};

TEST_P(ZCfgBadFile, IsRefusedWithTheLineAndKeptAsItIs) {
    const tcBadFile& bad = GetParam();
    WriteBytes(file, bad.input);

    tcZCfgFile store;
    // Defaults are asked for, yet a file that exists but is refused must not be answered with
    // them: the caller would then overwrite the user's lines.
    EXPECT_FALSE(store.Read(file.string().c_str(), true));

    ASSERT_GE(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(Newest()->code, ERR_INPUT);
    std::string message = bad.message;
    // Only the first @ is replaced, and it has to be there: without one, find answers npos and
    // replace throws.
    message.replace(message.find('@'), 1, file.string());
    EXPECT_EQ(std::string(Newest()->message), message);
    EXPECT_EQ(testsupport::ReadHostFile(file), bad.input);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ZCfgBadFile,
    ::testing::Values(
        tcBadFile{"NulInsideAValue", std::string("type hmoor\0huge\r\nuser 1\r\n", 25),
                  "The file '@' holds the control character 0x00 in line 1; it is kept as it is!"},
        tcBadFile{"NulAloneOnALaterLine", std::string("type hmoor_huge\r\n\0\r\n", 20),
                  "The file '@' holds the control character 0x00 in line 2; it is kept as it is!"},
        tcBadFile{"EscapeInAKey", "a 1\r\nb 2\r\nso\x1bund sb16\r\n",
                  "The file '@' holds the control character 0x1B in line 3; it is kept as it is!"},
        tcBadFile{"LoneCarriageReturnInAValue", "path c:\\x\rtype y\r\n",
                  "The file '@' holds the control character 0x0D in line 1; it is kept as it is!"},
        tcBadFile{"DeleteInAValue", "user 1\x7f\r\n",
                  "The file '@' holds the control character 0x7F in line 1; it is kept as it is!"}),
    [](const auto& param) { return std::string(param.param.name); });

struct tcBadRecord {
    const char* name;
    std::string key;
    // std::nullopt is handed to the store as a null pointer, meaning a key without a value.
    std::optional<std::string> value;
    std::string message;
};

class ZCfgBadRecord : public ZCfgTest, public ::testing::WithParamInterface<tcBadRecord> {};

TEST_P(ZCfgBadRecord, SetAndAddRefuseItAndTheFileGetsNoNewKey) {
    const tcBadRecord& bad = GetParam();
    WriteBytes(file, "type hmoor_huge\r\npath halven\\vault2\\\r\n");
    tcZCfgFile store;
    ASSERT_TRUE(store.Read(file.string().c_str(), false));
    // Points into the test's parameter, which outlives both calls, so no copy is needed.
    const char* value = bad.value ? bad.value->c_str() : nullptr;

    EXPECT_FALSE(store.Add(bad.key.c_str(), value));
    EXPECT_FALSE(store.Set(bad.key.c_str(), value));

    // Add and Set record one refusal each; the newest is the one from Set. That matters for the
    // key "Path": Set finds the stored "path", and the message shows that spelling.
    ASSERT_EQ(g_errorRegistry.GetCount(), 2);
    EXPECT_EQ(Newest()->code, ERR_INPUT);
    EXPECT_EQ(std::string(Newest()->message), bad.message);
    // Writing after the two refusals proves that the store still holds exactly what was read, with
    // no partly changed record.
    ASSERT_TRUE(store.Write(file.string().c_str()));
    EXPECT_EQ(testsupport::ReadHostFile(file), "type hmoor_huge\r\npath halven\\vault2\\\r\n");
}

// A blank or tab at the end of a text would be trimmed on the next reading, so it is refused
// instead of being lost silently. "a<tab>b" without a value would be written as that bare line and
// read back as key "a" with value "b". The message for the leading blank shows two spaces: the
// separator and the value's own.
INSTANTIATE_TEST_SUITE_P(
    Records, ZCfgBadRecord,
    ::testing::Values(
        // A typed path with a line break in it: it would have added the key "type".
        tcBadRecord{"LineFeedInAValue", "Path", "c:\\games\ntype evil",
                    "The Z.CFG record 'path c:\\games\\x0Atype evil' cannot be stored: it holds "
                    "the control character 0x0A!"},
        tcBadRecord{"CarriageReturnInANewKey", "new\rkey", "1",
                    "The Z.CFG record 'new\\x0Dkey 1' cannot be stored: it holds the control "
                    "character 0x0D!"},
        tcBadRecord{"DeleteInAValue", "user", "1\x7f",
                    "The Z.CFG record 'user 1\\x7F' cannot be stored: it holds the control "
                    "character 0x7F!"},
        tcBadRecord{"TabEndingAValue", "user", "1\t",
                    "The Z.CFG record 'user 1\\x09' cannot be stored: a blank or tab at the start "
                    "or end of its key or value would not read back!"},
        tcBadRecord{"BlankStartingAValue", "path", " c:\\halven\\vault2\\",
                    "The Z.CFG record 'path  c:\\halven\\vault2\\' cannot be stored: a blank or "
                    "tab at the start or end of its key or value would not read back!"},
        tcBadRecord{"TabInAKeyWithoutValue", "a\tb", std::nullopt,
                    "The Z.CFG record 'a\\x09b' cannot be stored: a tab in a key without a value "
                    "would split the key!"}),
    [](const auto& param) { return std::string(param.param.name); });

// The tab stays where a file can already hold one: between words of a value or of a key.
TEST_F(ZCfgTest, TabsInsideTextsAreStoredAndReadBack) {
    tcZCfgFile store;
    // Allowed because a value follows: the line "a<tab>b c" contains a space, and the reader
    // splits there before it considers a tab. The same key without a value is refused.
    ASSERT_TRUE(store.Add("a\tb", "c"));
    ASSERT_TRUE(store.Set("maps", "my\tsave.sav"));
    ASSERT_TRUE(store.Write(file.string().c_str()));

    tcZCfgFile again;
    ASSERT_TRUE(again.Read(file.string().c_str(), false));
    EXPECT_EQ(RecordsOf(again),
              (std::vector<tcExpectedRecord>{{"a\tb", "c"}, {"maps", "my\tsave.sav"}}));
}

// ----------------------------------------------------------------------------------------------
// Failures of the stream: the file on disk is never cut, emptied or replaced by the defaults.

#ifndef _WIN32
// POSIX only: reading a directory fails there with EISDIR (Windows: EINVAL).
TEST_F(ZCfgTest, DirectoryNamedLikeTheFileIsNeitherReadNorReplaced) {
    fs::create_directories(file);
    tcZCfgFile store;
    // Only a missing file may be answered with the defaults. Here something by that name exists,
    // so Read fails and the store stays empty.
    EXPECT_FALSE(store.Read(file.string().c_str(), true));
    EXPECT_EQ(store.GetRecordCount(), 0);
    ASSERT_GE(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(Newest()->code, ERR_SYSTEM);
    EXPECT_EQ(std::string(Newest()->message), "Failed to read the file '" + file.string() + "' (" +
                                                  std::strerror(EISDIR) +
                                                  "); it is kept as it is!");

    // Gives Write something to store; the registry is then cleared so that the incident checked
    // next can only come from Write.
    ASSERT_TRUE(store.CreateDefaults());
    g_errorRegistry.Clear();
    EXPECT_FALSE(store.Write(file.string().c_str()));
    EXPECT_EQ(Newest()->subCode, EISDIR);
    EXPECT_TRUE(fs::is_directory(file));
    // The directory itself is the only entry, so no new file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}
#endif

TEST_F(ZCfgTest, WriteToMissingDirectoryFails) {
    tcZCfgFile store;
    ASSERT_TRUE(store.CreateDefaults());
    const fs::path target = dir.path / "missing" / "z.cfg";
    EXPECT_FALSE(store.Write(target.string().c_str()));
    ASSERT_EQ(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(Newest()->code, ERR_SYSTEM);
    EXPECT_EQ(Newest()->subCode, ENOENT);
    // Write first creates a new file next to the target, so a missing folder shows up at that step
    // and the message names the target, not the new file.
    EXPECT_EQ(std::string(Newest()->message), "Failed to create a new file beside '" +
                                                  target.string() + "' (" + std::strerror(ENOENT) +
                                                  ")!");
    // A failed write leaves the records in place, so the caller can try again with another path.
    EXPECT_EQ(store.GetRecordCount(), ZCFG_DEFAULT_COUNT);
}

// A pipe named z.cfg is never written to (it could block) nor replaced by a file.
#ifndef _WIN32
// POSIX only: FIFOs, symbolic links and permission bits.
TEST_F(ZCfgTest, WriteNeverReplacesAPipe) {
    ASSERT_EQ(std::system(("mkfifo " + file.string()).c_str()), 0);
    tcZCfgFile store;
    ASSERT_TRUE(store.CreateDefaults());
    EXPECT_FALSE(store.Write(file.string().c_str()));
    // The pipe is turned down with EINVAL before any data goes to it; opening one for writing can
    // wait until some process reads from it.
    EXPECT_EQ(Newest()->subCode, EINVAL);
    EXPECT_TRUE(fs::is_fifo(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}
#endif

TEST_F(ZCfgTest, TextFileRefusesWritesWhileClosed) {
    tcTextFile text;
    EXPECT_FALSE(text.IsOpen());
    // A closed file counts as being at its end, so a loop that reads until AtEnd stops at once.
    EXPECT_TRUE(text.AtEnd());
    EXPECT_FALSE(text.Printf("%s\n", "key"));
    ASSERT_EQ(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(Newest()->code, ERR_WRITE);
    EXPECT_STREQ(Newest()->message, "File is not open!");
    // There is nothing to commit without an open replacement, and that is recorded as ERR_SYSTEM,
    // unlike the ERR_WRITE of Printf.
    EXPECT_FALSE(text.CommitReplacement());
    EXPECT_EQ(Newest()->code, ERR_SYSTEM);
}

// A replacement closed without being committed leaves the old file and nothing beside it.
TEST_F(ZCfgTest, UncommittedReplacementIsRemoved) {
    WriteBytes(file, "user 1\r\n");
    tcTextFile text;
    // The text goes into a separate new file; the name given here keeps its old content until
    // CommitReplacement is called.
    ASSERT_TRUE(text.OpenReplacement(file.string().c_str(), "wt"));
    ASSERT_TRUE(text.Printf("%s\n", "user 2"));
    text.Close();
    EXPECT_EQ(testsupport::ReadHostFile(file), "user 1\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// A z.cfg that links elsewhere: read through, but replaced itself when written.
#ifndef _WIN32
// POSIX only: FIFOs, symbolic links and permission bits.
TEST_F(ZCfgTest, LinkNamedZCfgIsReplacedAndItsTargetKept) {
    const fs::path outside = dir.path / "outside.cfg";
    WriteBytes(outside, "type hmoor_huge\r\nuser 1\r\n");
    fs::create_symlink(outside, file);

    tcZCfgFile store;
    // Reading follows the link, so the records come from outside.cfg.
    ASSERT_TRUE(store.Read(file.string().c_str(), true)) << g_errorRegistry.GetLastErrorText();
    ASSERT_TRUE(store.Set("user", "2"));
    ASSERT_TRUE(store.Write(file.string().c_str())) << g_errorRegistry.GetLastErrorText();

    // After the write the name is a plain file of its own. Writing through the link would have
    // changed a file outside the install directory instead.
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(testsupport::ReadHostFile(file), "type hmoor_huge\r\nuser 2\r\n");
    EXPECT_EQ(testsupport::ReadHostFile(outside), "type hmoor_huge\r\nuser 1\r\n");
}
#endif

#ifndef _WIN32
// POSIX only: FIFOs, symbolic links and permission bits.
TEST_F(ZCfgTest, RewriteKeepsThePermissionBits) {
    using fs::perms;
    // The three cases are 0640, 0400 and 0702. With 0400 the owner may not open the old file for
    // writing, yet putting a new file in its place still works. In 0702 the write right for others
    // is one that a usual umask takes away, so the bits must be set on purpose rather than left to
    // the creation of the file.
    for (const perms bits : {perms::owner_read | perms::owner_write | perms::group_read,
                             perms::owner_read, perms::owner_all | perms::others_write}) {
        SCOPED_TRACE(static_cast<int>(bits));
        WriteBytes(file, "user 1\r\n");
        fs::permissions(file, bits);
        tcZCfgFile store;
        ASSERT_TRUE(store.Read(file.string().c_str(), false));
        ASSERT_TRUE(store.Set("user", "2"));
        ASSERT_TRUE(store.Write(file.string().c_str())) << g_errorRegistry.GetLastErrorText();
        EXPECT_EQ(fs::status(file).permissions(), bits);
        // Must come after the check of the bits. It makes the file readable again for the
        // comparison and writable for the next round's WriteBytes, which opens the existing file.
        fs::permissions(file, perms::owner_read | perms::owner_write);
        EXPECT_EQ(testsupport::ReadHostFile(file), "user 2\r\n");
    }

    // A new file gets what any new file gets here.
    fs::remove(file);
    // An ordinary file made by the same process shows which bits the current umask leaves, so no
    // fixed number has to be assumed.
    const fs::path probe = dir.path / "probe";
    WriteBytes(probe, "");
    tcZCfgFile store;
    ASSERT_TRUE(store.CreateDefaults());
    ASSERT_TRUE(store.Write(file.string().c_str()));
    EXPECT_EQ(fs::status(file).permissions(), fs::status(probe).permissions());
}
#endif

// Checks that need what this process may not have run again in a child of this test binary:
// `launcher` is a shell command that ends by running `program` (the binary limited to this
// test) with `variable` set; 77 from it means "cannot be done here".
void RunThisTestInAChild(const fs::path& scratch, const std::string& launcher) {
    const fs::path log = scratch / "child.log";
    const fs::path status = scratch / "status";
    // The launcher is quoted as one word, so its own quotes, && and || are read by the inner shell
    // and the redirections apply to all of it.
    const std::string command = "sh -c " + ShellQuote(launcher) + " >" + ShellQuote(log.string()) +
                                " 2>&1; echo $? >" + ShellQuote(status.string());
    std::system(command.c_str());
    const std::string code = testsupport::ReadHostFile(status);
    // echo ends the number with a line feed, hence the comparison with "77\n".
    if (code == "77\n")
        GTEST_SKIP() << "not possible on this machine: " << testsupport::ReadHostFile(log);
    EXPECT_EQ(code, "0\n") << testsupport::ReadHostFile(log);
}

// Builds a piece of shell text such as NAME='1' '/path/to/tests' --gtest_filter=Suite.Test, meant
// to follow env. It must be called while a test runs, since there is no current test otherwise.
// The link /proc/self/exe is resolved here because inside the child's shell it would name a
// different program.
std::string ThisTestProgram(const char* variable, const std::string& value) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(variable) + "=" + ShellQuote(value) + " " +
           ShellQuote(fs::read_symlink("/proc/self/exe").string()) +
           " --gtest_filter=" + test->test_suite_name() + "." + test->name();
}

// A write-only z.cfg: its lines cannot be read, so it must not be replaced by the defaults.
constexpr const char* UNPRIVILEGED_VARIABLE = "HM_ZCFG_UNPRIVILEGED";

#ifndef _WIN32
// POSIX only: FIFOs, symbolic links and permission bits.
TEST_F(ZCfgTest, WriteOnlyFileIsNeitherReadNorReplacedByTheDefaults) {
    const std::string original = "type hmoor_huge\r\nsound sb16\r\n";
    WriteBytes(file, original);
    // Only the right to write is left, so the file can be seen and replaced but not read.
    fs::permissions(file, fs::perms::owner_write);
    // Tries the read itself instead of asking for the user id, which also covers other ways of
    // holding that right.
    const bool privileged = std::ifstream(file).is_open();
    // The variable marks the child. If it can still read the file, it goes on to the assertion
    // below and fails there instead of starting yet another child.
    if (privileged && std::getenv(UNPRIVILEGED_VARIABLE) == nullptr) {
        // Root reads every file: run as a user without that right.
        RunThisTestInAChild(dir.path, "command -v setpriv >/dev/null || exit 77; exec setpriv "
                                      "--reuid=65534 --regid=65534 --clear-groups env " +
                                          ThisTestProgram(UNPRIVILEGED_VARIABLE, "1"));
        // The child has done the check in a scratch directory of its own, made under its own user;
        // the parent must not run the rest.
        return;
    }
    ASSERT_FALSE(privileged) << "still allowed to read a write-only file";

    tcZCfgFile store;
    EXPECT_FALSE(store.Read(file.string().c_str(), true));
    EXPECT_EQ(store.GetRecordCount(), 0);
    ASSERT_GE(g_errorRegistry.GetCount(), 1);
    EXPECT_EQ(Newest()->code, ERR_SYSTEM);
    // EACCES is kept apart from ENOENT: only the latter means that there is no file and that
    // defaults may take its place.
    EXPECT_EQ(Newest()->subCode, EACCES);
    EXPECT_EQ(std::string(Newest()->message), "The file '" + file.string() + "' cannot be read (" +
                                                  std::strerror(EACCES) +
                                                  "); it is kept as it is!");
    // The right to read is given back first, otherwise the comparison could not open the file.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testsupport::ReadHostFile(file), original);
}
#endif

// A disk that fills up in the middle of Write. The check runs in a child of this test binary
// inside a private mount namespace, over an 8 KiB tmpfs that only it can see.
constexpr const char* SMALL_DISK_VARIABLE = "HM_ZCFG_SMALL_DISK";
// Must stay below the size of the 32 lines built in the test, yet leave room for the short old
// file.
constexpr int SMALL_DISK_BYTES = 8192;

TEST_F(ZCfgTest, DiskFullMidwayLeavesTheOldFileAsItWas) {
    // Each line is 287 bytes with its CR LF: all 32 need more than the whole disk.
    tcZCfgFile store;
    // Counting from 10 keeps every key at three characters, k10 to k41, so all lines are equally
    // long: 3 + 1 + 282 characters and CR LF. Together they come to more than 9000 bytes against
    // the 8192 of the disk.
    for (int i = 0; i < MAX_ZCFG_RECORDS; ++i) {
        const std::string key = "k" + std::to_string(10 + i);
        const std::string value(282, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(store.Add(key.c_str(), value.c_str()));
    }

    // The variable is set only in the child and holds the path of the small disk. The parent,
    // which finds it unset, goes on below and starts the child.
    if (const char* disk = std::getenv(SMALL_DISK_VARIABLE)) {
        const fs::path target = fs::path(disk) / "z.cfg";
        const std::string original = "type hmoor_huge\r\nuser 1\r\n";
        WriteBytes(target, original);
        EXPECT_FALSE(store.Write(target.string().c_str()));
        ASSERT_GE(g_errorRegistry.GetCount(), 1);
        EXPECT_EQ(Newest()->code, ERR_SYSTEM);
        // The old file fits easily, so the disk runs full only while the new one is being written.
        EXPECT_EQ(Newest()->subCode, ENOSPC) << Newest()->message;
        EXPECT_EQ(std::string(Newest()->message),
                  "Failed to write the new contents of '" + target.string() + "' (" +
                      std::strerror(ENOSPC) + "); the file is kept as it was!");
        // The old content survives because it is not touched until the new file is complete.
        EXPECT_EQ(testsupport::ReadHostFile(target), original);
        // One entry means that the unfinished new file was removed, which also gives its space
        // back.
        EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 1)
            << "the new file was left on the disk";
        // Without this the child would go on and start a child of its own.
        return;
    }

    const std::string unshare = testsupport::MountNamespaceCommand();
    if (unshare.empty())
        GTEST_SKIP() << "no private mount namespace on this machine (unshare -m or -rm refused)";
    const fs::path disk = dir.path / "disk";
    fs::create_directories(disk);
    // Exit code 77 after a failed mount turns into a skipped test. The tmpfs is mounted in the
    // child's namespace and goes away with it, so the parent sees only an empty folder to remove.
    const std::string child = "mount -t tmpfs -o size=" + std::to_string(SMALL_DISK_BYTES) +
                              " hm_zcfg " + ShellQuote(disk.string()) + " || exit 77; exec env " +
                              ThisTestProgram(SMALL_DISK_VARIABLE, disk.string());
    // The text is quoted here for the sh inside the namespace and once more by RunThisTestInAChild
    // for the outer one; each shell takes off one layer.
    RunThisTestInAChild(dir.path, unshare + " sh -c " + ShellQuote(child));
}

} // namespace
