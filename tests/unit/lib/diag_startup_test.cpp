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

// Probes built between the program-wide objects record what exists at each step of start-up
// and exit. Whether a polymorphic object has been built is read from its raw storage, which is
// zero until its constructor sets the vtable pointer (no member is touched before that).
bool IsBuilt(const void* object) {
    void* vptr = nullptr;
    std::memcpy(&vptr, object, sizeof vptr);
    return vptr != nullptr;
}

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

std::string Built() {
    return std::string("db=") + (IsBuilt(&g_errorDatabase) ? "1" : "0") +
           " reg=" + (IsBuilt(&g_errorRegistry) ? "1" : "0") +
           " log=" + (IsBuilt(&g_logFile) ? "1" : "0");
}

struct FirstProbe {
    FirstProbe() { Trace("[start " + Built() + "]"); }
    ~FirstProbe() {
        // Last of all: the database is gone too.
        Trace(std::string("[end db=") +
              (g_errorDatabase.GetCount() == 0 && !g_errorDatabase.IsInitialised() ? "empty"
                                                                                   : "alive") +
              "]");
        if (g_printTraceAtExit)
            std::fprintf(stderr, "trace:%s\n", g_traceText);
    }
};

struct AfterDatabaseProbe {
    AfterDatabaseProbe() { Trace("[after-db " + Built() + "]"); }
    ~AfterDatabaseProbe() {
        // The registry has been destroyed (its incident is gone), the database still lives.
        Trace("[registry-gone count=" + std::to_string(g_errorRegistry.GetCount()) +
              " db=" + std::to_string(g_errorDatabase.GetCount()) + "]");
    }
};

struct AfterRegistryProbe {
    AfterRegistryProbe() { Trace("[after-reg " + Built() + "]"); }
    ~AfterRegistryProbe() {
        // The log has been destroyed: its destructor closed the file with the closing summary
        // (read from the file, since a destroyed object's fields may hold anything), while the
        // registry still holds the exit report.
        Trace(std::string("[log-gone closed=") + (LogFileHoldsClosingSummary() ? "1" : "0") +
              " count=" + std::to_string(g_errorRegistry.GetCount()) + "]");
    }
};

struct DefaultProbe {
    DefaultProbe() { Trace("[default " + Built() + "]"); }
    ~DefaultProbe() {
        // First to go: everything still works, so an ordinary object may report at exit.
        g_errorRegistry.Clear();
        g_errorRegistry.ReportEx(ERR_CUSTOM, 0, "at exit");
        std::snprintf(g_logPath, sizeof g_logPath, "/tmp/hm_startup_%ld.log",
                      static_cast<long>(std::time(nullptr)) ^ reinterpret_cast<long>(&g_logPath));
        const bool opened = g_logFile.Open(g_logPath, false);
        Trace(std::string("[exit-report ") + g_errorRegistry.GetLastErrorText() +
              " log-opened=" + (opened ? "1" : "0") + "]");
    }
};

FirstProbe g_firstProbe __attribute__((init_priority(STARTUP_PRIORITY_ERROR_DATABASE - 1)));
AfterDatabaseProbe g_afterDatabase
    __attribute__((init_priority(STARTUP_PRIORITY_ERROR_DATABASE + 1)));
AfterRegistryProbe g_afterRegistry
    __attribute__((init_priority(STARTUP_PRIORITY_ERROR_REGISTRY + 1)));
DefaultProbe g_defaultProbe;

static_assert(STARTUP_PRIORITY_ERROR_DATABASE < STARTUP_PRIORITY_ERROR_REGISTRY &&
              STARTUP_PRIORITY_ERROR_REGISTRY < STARTUP_PRIORITY_LOG &&
              STARTUP_PRIORITY_LOG < STARTUP_PRIORITY_APPLICATION);

TEST(ProgramStartup, ProgramWideObjectsAreBuiltDatabaseRegistryLogAndDestroyedInReverse) {
    EXPECT_STREQ(g_traceText, "[start db=0 reg=0 log=0][after-db db=1 reg=0 log=0]"
                              "[after-reg db=1 reg=1 log=0][default db=1 reg=1 log=1]");
    EXPECT_EXIT(
        {
            g_printTraceAtExit = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "trace:\\[start db=0 reg=0 log=0\\]\\[after-db db=1 reg=0 log=0\\]"
        "\\[after-reg db=1 reg=1 log=0\\]\\[default db=1 reg=1 log=1\\]"
        "\\[exit-report at exit log-opened=1\\]\\[log-gone closed=1 count=1\\]"
        "\\[registry-gone count=0 db=12\\]\\[end db=empty\\]");
}

} // namespace
