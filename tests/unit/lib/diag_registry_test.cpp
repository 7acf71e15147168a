// Tests of the error registry: standard texts, the incident cap, messages, displays and logging.
#include "lib/XB_Err.h"
#include "lib/XB_log.h"
#include "platform/crt.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Reports errors into a registry and checks the four places where they surface: the stored
// incidents, the texts built from them, the program log and the display. The fixture gives each
// test its own registry over the shared error database and records displays in a global list
// instead of opening boxes. Tests that inspect the log open the program-wide log on a scratch file
// through OpenProgramLog. The final tests cover the real message box call and the two routines
// that end the process, which run in child processes.
struct Shown {
    std::string caption;
    std::string text;
};
std::vector<Shown> g_shown;

// The display hook is a plain function, so what it receives goes into a global that SetUp empties
// before each test.
void RecordDisplay(const char* caption, const char* text) {
    g_shown.push_back({caption, text});
}

// A registry of its own over the program's database, with displays recorded.
class ErrorRegistry : public testing::Test {
protected:
    void SetUp() override {
        g_shown.clear();
        registry.SetDisplayHook(RecordDisplay);
    }

    // The incidents belong to this object, but the database is the program's own, so a test that
    // adds records builds a separate tcErrorDatabase instead.
    tcErrorRegistry registry{&g_errorDatabase};
};

// Reads in text mode, so the CR LF in the log arrives as \n, which the searched lines end in.
std::string ReadText(const std::string& path) {
    std::string text;
    if (FILE* file = crt::fopen(path.c_str(), "rt")) {
        for (int c; (c = std::fgetc(file)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(file);
    }
    return text;
}

// Opens the program-wide log on a scratch file for one test and hands back what it wrote.
class OpenProgramLog {
public:
    // Registries write to g_logFile and take no log of their own, so the global one has to be open
    // for their lines to be seen.
    OpenProgramLog()
        : path((std::filesystem::temp_directory_path() /
                ("hm_registry_" + std::to_string(std::random_device{}()) + ".log"))
                   .string()) {
        EXPECT_TRUE(g_logFile.Open(path.c_str(), false));
    }
    // The log is closed before the file is removed, since Windows refuses to delete an open file,
    // and the next test then finds the global log closed.
    ~OpenProgramLog() {
        g_logFile.Close();
        std::filesystem::remove(path);
    }
    OpenProgramLog(const OpenProgramLog&) = delete;
    OpenProgramLog& operator=(const OpenProgramLog&) = delete;
    // Reads the file while the log still has it open, which depends on the lines already having
    // been flushed to it.
    std::string Contents() const { return ReadText(path); }

private:
    std::string path;
};

TEST(ErrorDatabase, HoldsTheTwelveBuiltInRecords) {
    struct Case {
        int code;
        const char* text; // null: computed from the sub-code
        int level;
    };
    const Case cases[] = {
        {ERR_NONE, "No error generated.", 0},
        {ERR_MEMORY, "Failed to allocate memory!", 3},
        {ERR_OPEN, "Failed to open file!", 2},
        {ERR_READ, "Failed to read from file!", 2},
        {ERR_WRITE, "Failed to write to file!", 2},
        {ERR_OVERFLOW, "Received input that would result in an overflow!", 2},
        {ERR_INPUT, "Invalid input was received!", 1},
        {ERR_INDEX, "Index exceeds array limits!", 1},
        {ERR_MAXSIZE, "Array has reached it's maximum size!", 1},
        {ERR_SYSTEM, nullptr, -1},
        {ERR_WINDOWS, nullptr, -1},
        {ERR_CUSTOM, "Custom application error!", 2},
    };
    // The constructor already registers the defaults, as the count of 12 shows before anything is
    // added.
    tcErrorDatabase database;
    EXPECT_EQ(database.GetCount(), 12);
    EXPECT_TRUE(database.IsInitialised());
    for (const Case& c : cases) {
        const tcErrorRecord* record = database.Find(c.code);
        ASSERT_NE(record, nullptr) << c.code;
        EXPECT_EQ(record->level, c.level) << c.code;
        // A built-in record has either a fixed message or a function that computes the text, not
        // both. The two computed ones carry level -1.
        if (c.text != nullptr) {
            EXPECT_STREQ(record->GetText(0), c.text) << c.code;
            EXPECT_EQ(record->textFunc, nullptr);
        } else {
            EXPECT_EQ(record->message, nullptr) << c.code;
            EXPECT_NE(record->textFunc, nullptr) << c.code;
        }
    }
    // These codes have no record. Later tests use 10 as their example of an unknown code.
    EXPECT_EQ(database.Find(10), nullptr);
    EXPECT_EQ(database.Find(13), nullptr);
    EXPECT_EQ(database.Find(-1), nullptr);
}

TEST(ErrorDatabase, NewestRegistrationWinsAndDestroyEmptiesIt) {
    tcErrorDatabase database;
    // Adding a code that exists does not replace the old record: the count rises to 13, and Find
    // returns the newer one.
    database.Add(ERR_OPEN, "Replaced text", 1);
    EXPECT_STREQ(database.Find(ERR_OPEN)->GetText(0), "Replaced text");
    EXPECT_EQ(database.GetCount(), 13);
    // GetText hands its argument to the callback, so the same record gives different texts for
    // different sub-codes.
    database.AddCallback(ERR_CUSTOM, [](std::int32_t sub) { return sub == 1 ? "one" : "other"; });
    EXPECT_STREQ(database.Find(ERR_CUSTOM)->GetText(1), "one");
    database.Add(42, nullptr, 1);
    EXPECT_EQ(database.Find(42)->GetText(0), nullptr);

    // Registering the defaults again is refused while they are in.
    database.RegisterDefaults();
    // Twelve defaults plus the three records added above; the refused call adds nothing.
    EXPECT_EQ(database.GetCount(), 15);

    // Destroy also resets the initialised state, which is what lets RegisterDefaults work again
    // below.
    database.Destroy();
    EXPECT_EQ(database.GetCount(), 0);
    EXPECT_FALSE(database.IsInitialised());
    EXPECT_EQ(database.Find(ERR_NONE), nullptr);
    database.RegisterDefaults();
    EXPECT_EQ(database.GetCount(), 12);
    EXPECT_STREQ(database.Find(ERR_OPEN)->GetText(0), "Failed to open file!");
}

TEST_F(ErrorRegistry, EmptyRegistryAnswersNoRecordedErrorsAndShowsNothing) {
    EXPECT_STREQ(registry.GetLastErrorText(), "No recorded errors.");
    EXPECT_STREQ(registry.GetLastStandardText(), "No recorded errors.");
    EXPECT_EQ(registry.GetIncident(0), nullptr);
    EXPECT_EQ(registry.PopIncident(), nullptr);
    // Opened so that the absence of an "Error (" line means something; with the log closed, a
    // stray entry would go unnoticed.
    OpenProgramLog log;
    registry.LogLastIncident();
    registry.ShowLastError("c");
    registry.ShowLastErrorAs("t", "c");
    registry.ShowErrorList("title", "c");
    EXPECT_TRUE(g_shown.empty());
    EXPECT_EQ(log.Contents().find("Error ("), std::string::npos);
}

TEST_F(ErrorRegistry, TextsShownForReportsWithoutMessage) {
    // Valid system codes run from 0 to nerr - 1, so the table tries the last valid one and nerr
    // itself.
    const int nerr = crt::sys_nerr();
    const std::string eNoEnt = std::strerror(ENOENT);
    struct Case {
        int code;
        int subCode;
        std::string expected;
    };
    // A fixed text ignores the sub-code, as with ERR_OPEN and 5, while ERR_SYSTEM and ERR_WINDOWS
    // look theirs up by it. The ERR_WINDOWS text ends in its own line break, and a code without a
    // record gets a general text.
    const Case cases[] = {
        {ERR_NONE, 0, "No error generated."},
        {ERR_OPEN, 5, "Failed to open file!"},
        {ERR_CUSTOM, 0, "Custom application error!"},
        {ERR_SYSTEM, ENOENT, eNoEnt},
        {ERR_SYSTEM, -1, "Invalid system error code!"},
        {ERR_SYSTEM, nerr, "Invalid system error code!"},
        {ERR_SYSTEM, nerr - 1, crt::sys_errlist(nerr - 1)},
        {ERR_WINDOWS, ENOENT, eNoEnt + "\r\n"},
        {ERR_WINDOWS, 100000, "Error creating Windows error message!"},
        {ERR_WINDOWS, -1, "Error creating Windows error message!"},
        {10, 0, "No message available for the error!"},
        {99, 3, "No message available for the error!"},
    };
    for (const Case& c : cases) {
        registry.ReportEx(c.code, c.subCode, nullptr);
        // A null format stores no message, so both getters below have to fall back on the same
        // standard text.
        EXPECT_EQ(registry.GetIncident(0)->message, nullptr);
        EXPECT_EQ(registry.GetLastErrorText(), c.expected) << c.code << "/" << c.subCode;
        EXPECT_EQ(registry.GetLastStandardText(), c.expected) << c.code << "/" << c.subCode;
    }
}

TEST_F(ErrorRegistry, MessageIsTheFormattedTextAndStandardTextStaysAvailable) {
    // The message takes precedence in GetLastErrorText, while the standard text is still derived
    // from the stored code and sub-code.
    registry.ReportEx(ERR_SYSTEM, 2, "Could not open the file '%s'!", "c:\\halven\\z.cfg");
    EXPECT_STREQ(registry.GetLastErrorText(), "Could not open the file 'c:\\halven\\z.cfg'!");
    EXPECT_STREQ(registry.GetLastStandardText(), std::strerror(2));
    const tcErrorIncident* incident = registry.GetIncident(0);
    ASSERT_NE(incident, nullptr);
    EXPECT_EQ(incident->code, ERR_SYSTEM);
    EXPECT_EQ(incident->subCode, 2);
}

TEST_F(ErrorRegistry, ReportTakesTheLastOsErrorAsSubCode) {
    // Report has no sub-code parameter and picks up this value itself, unlike ReportEx, so nothing
    // may disturb the last error in between.
    win32::SetLastError(EACCES);
    registry.Report(ERR_OPEN, "Could not create '%s'", "d");
    EXPECT_EQ(registry.GetIncident(0)->subCode, EACCES);
    EXPECT_STREQ(registry.GetLastErrorText(), "Could not create 'd'");
}

TEST_F(ErrorRegistry, MessagesUpTo1024CharactersAreStored) {
    struct Case {
        std::size_t length;
        bool stored;
    };
    // A message over the limit is dropped whole, not shortened: at 1025 characters the incident
    // stores null and the standard text is shown in its place.
    for (const Case& c :
         {Case{1023, true}, Case{1024, true}, Case{1025, false}, Case{5000, false}}) {
        const std::string text(c.length, 'm');
        registry.ReportEx(ERR_READ, 0, "%s", text.c_str());
        if (c.stored) {
            EXPECT_EQ(registry.GetLastErrorText(), text) << c.length;
        } else {
            EXPECT_EQ(registry.GetIncident(0)->message, nullptr) << c.length;
            EXPECT_STREQ(registry.GetLastErrorText(), "Failed to read from file!") << c.length;
        }
    }
}

TEST_F(ErrorRegistry, FiftyIncidentsAreKeptAndTheFiftyFirstStartsOver) {
    OpenProgramLog log;
    // Index 0 is the newest incident, so after fifty reports "incident 1" sits at index 49.
    for (int i = 1; i <= 50; ++i)
        registry.ReportEx(ERR_CUSTOM, i, "incident %d", i);
    EXPECT_EQ(registry.GetCount(), 50);
    EXPECT_EQ(registry.GetReportedCount(), 50);
    EXPECT_STREQ(registry.GetIncident(0)->message, "incident 50");
    EXPECT_STREQ(registry.GetIncident(49)->message, "incident 1");
    EXPECT_EQ(registry.GetIncident(50), nullptr);
    EXPECT_EQ(log.Contents().find("Clearing"), std::string::npos);

    // The list is full, so this report clears the fifty old incidents first and is then stored as
    // the first of a new list. Both counters restart at 1.
    registry.ReportEx(ERR_CUSTOM, 51, "incident %d", 51);
    EXPECT_EQ(registry.GetCount(), 1);
    EXPECT_EQ(registry.GetReportedCount(), 1);
    EXPECT_STREQ(registry.GetIncident(0)->message, "incident 51");
    EXPECT_EQ(registry.GetIncident(1), nullptr);
    EXPECT_NE(log.Contents().find("Clearing 50 error incidents..."), std::string::npos);
}

TEST_F(ErrorRegistry, ReportsAreLoggedWithCodeSubCodeAndTexts) {
    OpenProgramLog log;
    registry.ReportEx(ERR_OPEN, 7, "cannot open %s", "x.dat");
    // Code 10 has no record and no message, which brings out the two fallback lines checked below.
    registry.ReportEx(10, 0, nullptr);
    EXPECT_STREQ(registry.GetLastErrorText(), "No message available for the error!");
    // Read after GetLastErrorText, so lines logged by that call are included as well as those from
    // the reports.
    const std::string text = log.Contents();
    EXPECT_NE(text.find("Error (2 / 7): Failed to open file!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\t User Message: cannot open x.dat\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Error (10 / 0): No database entry for error found!\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("No message available for error 10/0\n"), std::string::npos) << text;
}

TEST_F(ErrorRegistry, ClearPopAndIncidentWalk) {
    for (int i = 0; i < 3; ++i)
        registry.ReportEx(ERR_INPUT, i, "n%d", i);
    EXPECT_STREQ(registry.GetIncident(2)->message, "n0");
    EXPECT_EQ(registry.GetIncident(-1), nullptr);

    // Popping takes the newest incident out of the list and hands it to the caller, who must
    // delete it. Its next pointer is null, so deleting it cannot reach the incidents that remain.
    tcErrorIncident* popped = registry.PopIncident();
    ASSERT_NE(popped, nullptr);
    EXPECT_STREQ(popped->message, "n2");
    EXPECT_EQ(popped->next, nullptr);
    delete popped;
    EXPECT_EQ(registry.GetCount(), 2);
    // Popping lowers the number kept but not the number reported; Clear below resets both.
    EXPECT_EQ(registry.GetReportedCount(), 3);
    EXPECT_STREQ(registry.GetLastErrorText(), "n1");

    registry.Clear();
    EXPECT_EQ(registry.GetCount(), 0);
    EXPECT_EQ(registry.GetReportedCount(), 0);
    EXPECT_STREQ(registry.GetLastErrorText(), "No recorded errors.");
}

std::vector<std::string> g_hookCalls;

void RecordReport(void* data, const char* format, va_list args) {
    // Starts empty because a null format leaves nothing to expand, and the arguments must not be
    // touched then.
    char text[64] = "";
    if (format != nullptr)
        std::vsnprintf(text, sizeof text, format, args);
    g_hookCalls.push_back(std::string(static_cast<const char*>(data)) + "|" +
                          (format != nullptr ? format : "(null)") + "|" + text);
}

TEST_F(ErrorRegistry, ReportHookGetsTheRawFormatAndArguments) {
    // A writable array, since the hook's data parameter is a void* and a string literal would not
    // convert to it.
    static char data[] = "data";
    g_hookCalls.clear();
    registry.SetReportHook(RecordReport, data);
    registry.ReportEx(ERR_OPEN, 0, "file %s line %d", "a", 3);
    // A report without a format still reaches the hook, which therefore has to handle null.
    registry.Report(ERR_OPEN, nullptr);
    EXPECT_EQ(g_hookCalls,
              (std::vector<std::string>{"data|file %s line %d|file a line 3", "data|(null)|"}));
    // The registry stays usable after Destroy, so the next report is accepted but adds no hook
    // call.
    registry.Destroy(); // removes the hooks
    registry.ReportEx(ERR_OPEN, 0, "again");
    EXPECT_EQ(g_hookCalls.size(), 2u);
}

TEST_F(ErrorRegistry, ShowLastErrorCombinesStandardTextAndMessage) {
    struct Case {
        int code;
        const char* message;
        const char* replacement; // for ShowLastErrorAs; null: ShowLastError
        const char* expected;
    };
    // With a known code the box shows the standard or replacement text, then the message, each
    // followed by \r\n; a missing message leaves an empty line. An unknown code ignores the
    // replacement and uses \n\r. The "100% sure" case shows that a stored message is not expanded
    // as a format a second time.
    const Case cases[] = {
        {ERR_OPEN, "no a.txt", nullptr, "Failed to open file!\r\nno a.txt\r\n"},
        {ERR_OPEN, "no a.txt", "Own text", "Own text\r\nno a.txt\r\n"},
        {ERR_OPEN, "100% sure", nullptr, "Failed to open file!\r\n100% sure\r\n"},
        {10, "odd", nullptr, "Unknown error code 10!\n\rodd\n\r"},
        {10, "odd", "ignored", "Unknown error code 10!\n\rodd\n\r"},
        {ERR_READ, nullptr, nullptr, "Failed to read from file!\r\n\r\n"},
    };
    for (const Case& c : cases) {
        g_shown.clear();
        // A null message has to go in as a null format; passing it as the argument of "%s" would
        // be undefined.
        if (c.message != nullptr)
            registry.ReportEx(c.code, 0, "%s", c.message);
        else
            registry.ReportEx(c.code, 0, nullptr);
        if (c.replacement != nullptr)
            registry.ShowLastErrorAs(c.replacement, "Caption");
        else
            registry.ShowLastError("Caption");
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(g_shown[0].caption, "Caption");
        EXPECT_EQ(g_shown[0].text, c.expected);
    }
}

TEST_F(ErrorRegistry, ErrorListNumbersTheTenNewestFromOne) {
    for (int i = 1; i <= 12; ++i)
        registry.ReportEx(ERR_CUSTOM, 0, "step %d at 100%%", i);
    registry.ShowErrorList("Errors so far:", "List");
    ASSERT_EQ(g_shown.size(), 1u);
    std::string expected = "Errors so far:\n\r";
    // Entry n shows step 13 - n: entry 1 is step 12 and entry 10 is step 3, so steps 1 and 2 are
    // left out. The "%%" in the report became a single % there and must stay that way.
    for (int n = 1; n <= 10; ++n)
        expected +=
            "      " + std::to_string(n) + ") step " + std::to_string(13 - n) + " at 100%\n\r";
    EXPECT_EQ(g_shown[0].caption, "List");
    EXPECT_EQ(g_shown[0].text, expected);
}

TEST_F(ErrorRegistry, ErrorListIsBoundedByReportsSinceClearAndBy1024Characters) {
    for (int i = 0; i < 3; ++i)
        registry.ReportEx(ERR_CUSTOM, 0, "old");
    // Leaves two incidents kept but three reported, so the list has to stop at the end of the
    // chain and not rely on the reported count.
    delete registry.PopIncident();
    registry.ShowErrorList("T", "C");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "T\n\r      1) old\n\r      2) old\n\r");

    g_shown.clear();
    const std::string longText(400, 'z');
    // Each message is 400 z's plus the literal "%s%d", 404 characters. With 9 characters of
    // numbering and 2 of line ending an entry takes 415, so the title and two entries fill 3 + 830
    // = 833, and the third is cut when the text reaches 1024.
    for (int i = 0; i < 5; ++i)
        registry.ReportEx(ERR_CUSTOM, 0, "%s%%s%%d", longText.c_str());
    registry.ShowErrorList("T", "C");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text.size(), 1024u);
    EXPECT_EQ(g_shown[0].text.substr(0, 16), "T\n\r      1) zzzz");
    EXPECT_NE(g_shown[0].text.find("zzz%s%d\n\r"), std::string::npos);
}

TEST_F(ErrorRegistry, ShowMessageCutsAt1024Characters) {
    const std::string text(1500, 'k');
    registry.ShowMessage("Cap", "%s", text.c_str());
    ASSERT_EQ(g_shown.size(), 1u);
    // A displayed text that is too long is cut at the limit, whereas an incident message of that
    // length would be dropped.
    EXPECT_EQ(g_shown[0].text, text.substr(0, 1024));
}

struct Box {
    win32::HWND owner;
    std::string text, caption;
    win32::UINT type;
};
std::vector<Box> g_boxes;

// Answers as if OK had been pressed, so the caller carries on without a real window.
int RecordBox(win32::HWND owner, win32::LPCSTR text, win32::LPCSTR caption, win32::UINT type) {
    g_boxes.push_back({owner, text, caption, type});
    return win32::IDOK;
}

TEST(RegistryDisplay, WithoutHookShowsATaskModalErrorBox) {
    g_boxes.clear();
    const win32::MessageBoxFunction previous = win32::SetMessageBoxFunction(RecordBox);
    tcErrorRegistry registry(&g_errorDatabase);
    registry.ReportEx(ERR_WRITE, 0, "disk %s", "full");
    registry.ShowLastError("File Error");
    // Restored before the assertions, because a fatal one returns early and would leave the
    // recorder installed for later tests.
    win32::SetMessageBoxFunction(previous);

    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].owner, nullptr);
    EXPECT_EQ(g_boxes[0].caption, "File Error");
    EXPECT_EQ(g_boxes[0].text, "Failed to write to file!\r\ndisk full\r\n");
    EXPECT_EQ(g_boxes[0].type, win32::MB_OK | win32::MB_ICONERROR | win32::MB_TASKMODAL);
}

TEST(RegistryExit, ExitAndAbortShowTheErrorAndEndWithStatusOne) {
    // The statement runs in a child process, so its report does not enter this process's
    // g_errorRegistry. The pattern is matched against the child's standard error, where the
    // caption comes before the text.
    EXPECT_EXIT(
        {
            g_errorRegistry.ReportEx(ERR_OPEN, 0, "exit path");
            g_errorRegistry.ExitWithError("Fatal");
        },
        testing::ExitedWithCode(1), "Fatal: Failed to open file!\r\nexit path");
    // AbortWithError must also end in a normal exit with status 1; ending by a signal, as abort()
    // does on POSIX, would not satisfy ExitedWithCode.
    EXPECT_EXIT(
        {
            g_errorRegistry.ReportEx(ERR_OPEN, 0, "abort path");
            g_errorRegistry.AbortWithError("Fatal");
        },
        testing::ExitedWithCode(1), "Fatal: Failed to open file!\r\nabort path");
}

} // namespace
