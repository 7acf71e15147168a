// Holds the start-up and exit order of the program-wide objects: database, registry, log.
#include "lib/XB_Err.h"
#include "lib/XB_Globals.h"
#include "lib/XB_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Probes built before, among and after the program-wide objects record the steps of start-up
// and exit, and the observer records each object as it is built and as it is about to go. Every
// read touches only objects that are alive at that step when the order holds.

// Plain storage: a std::string here would be destroyed before the early probes are.
char g_traceText[1024];
bool g_printTraceAtExit = false;

char g_logPath[128];

bool LogFileHoldsClosingSummary() {
    std::FILE* file = std::fopen(g_logPath, "rb");
    if (file == nullptr)
        return false;
    char text[4096] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::remove(g_logPath);
    return std::strstr(std::string(text, length).c_str(), "Closing Log File...") != nullptr;
}

void Trace(const std::string& step) {
    std::strncat(g_traceText, step.c_str(), sizeof g_traceText - std::strlen(g_traceText) - 1);
}

/// What the object that has just been built, or is about to go, shows of itself (alive either
/// way), and what the ones destroyed before it left behind.
void ObserveStartup(const char* object, bool built) {
    const std::string name = object;
    std::string step = std::string(built ? "[built " : "[destroying ") + name;
    if (name == "error database") {
        step += " records=" + std::to_string(g_errorDatabase.GetCount());
    } else if (name == "error registry") {
        step += " incidents=" + std::to_string(g_errorRegistry.GetCount());
        if (!built) {
            // The log is gone: its destructor closed the file with the closing summary.
            step += std::string(" log-closed=") + (LogFileHoldsClosingSummary() ? "1" : "0");
        }
    } else if (name == "log") {
        step += std::string(" open=") + (g_logFile.IsOpen() ? "1" : "0");
    }
    Trace(step + "]");
}

struct FirstProbe {
    FirstProbe() {
        SetStartupObserver(ObserveStartup);
        Trace("[start]");
    }
    ~FirstProbe() {
        // Last of all: the database is gone too.
        Trace("[end]");
        if (g_printTraceAtExit)
            std::fprintf(stderr, "trace:%s\n", g_traceText);
    }
};

/// Built between the database and the registry.
struct AfterDatabaseProbe {
    AfterDatabaseProbe() { Trace("[after-db]"); }
    ~AfterDatabaseProbe() { Trace("[after-db-gone]"); }
};

struct DefaultProbe {
    DefaultProbe() {
        Trace(std::string("[default records=") + std::to_string(g_errorDatabase.GetCount()) +
              " log-open=" + (g_logFile.IsOpen() ? "1" : "0") + "]");
    }
    ~DefaultProbe() {
        // First to go: everything still works, so an ordinary object may report at exit.
        g_errorRegistry.Clear();
        g_errorRegistry.ReportEx(ERR_CUSTOM, 0, "at exit");
        std::snprintf(g_logPath, sizeof g_logPath, "/tmp/hm_startup_%ld.log",
                      static_cast<long>(std::time(nullptr)) ^
                          static_cast<long>(reinterpret_cast<std::intptr_t>(&g_logPath)));
        const bool opened = g_logFile.Open(g_logPath, false);
        Trace(std::string("[exit-report ") + g_errorRegistry.GetLastErrorText() +
              " log-opened=" + (opened ? "1" : "0") + "]");
    }
};

FirstProbe g_firstProbe __attribute__((init_priority(STARTUP_PRIORITY_ERROR_DATABASE - 1)));
AfterDatabaseProbe g_afterDatabase
    __attribute__((init_priority(STARTUP_PRIORITY_ERROR_DATABASE + 1)));
DefaultProbe g_defaultProbe;

static_assert(STARTUP_PRIORITY_ERROR_DATABASE < STARTUP_PRIORITY_ERROR_REGISTRY &&
              STARTUP_PRIORITY_ERROR_REGISTRY < STARTUP_PRIORITY_LOG &&
              STARTUP_PRIORITY_LOG < STARTUP_PRIORITY_APPLICATION);

constexpr const char* STARTUP_TRACE = "[start][built error database records=12][after-db]"
                                      "[built error registry incidents=0][built log open=0]"
                                      "[default records=12 log-open=0]";
constexpr const char* EXIT_TRACE = "[exit-report at exit log-opened=1][destroying log open=1]"
                                   "[destroying error registry incidents=1 log-closed=1]"
                                   "[after-db-gone][destroying error database records=12][end]";

/// The trace as a death-test pattern: its brackets taken literally.
std::string TracePattern(const std::string& trace) {
    std::string pattern;
    for (char ch : trace) {
        if (ch == '[' || ch == ']')
            pattern += '\\';
        pattern += ch;
    }
    return pattern;
}

TEST(ProgramStartup, ProgramWideObjectsAreBuiltDatabaseRegistryLogAndDestroyedInReverse) {
    EXPECT_STREQ(g_traceText, STARTUP_TRACE);
    EXPECT_EXIT(
        {
            g_printTraceAtExit = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "trace:" + TracePattern(std::string(STARTUP_TRACE) + EXIT_TRACE) + "\n");
}

} // namespace
