// The program-wide error database, error registry and log, built in this order.
#include "lib/XB_Globals.h"

#include "lib/XB_Err.h"
#include "lib/XB_log.h"

namespace {

// Constant-initialised, so it may be set before any constructor of the program runs.
StartupObserver g_observer = nullptr;

/// Tells the observer about the object defined just before it: objects of one priority in one
/// file are built in the order of their definitions and destroyed in the reverse order, so a
/// mark is built right after its object and destroyed right before it.
class tcStartupMark {
public:
    explicit tcStartupMark(const char* objectName) : name(objectName) { Notify(true); }
    tcStartupMark(const tcStartupMark&) = delete;
    tcStartupMark& operator=(const tcStartupMark&) = delete;
    ~tcStartupMark() { Notify(false); }

private:
    void Notify(bool built) const {
        if (g_observer != nullptr)
            g_observer(name, built);
    }
    const char* name;
};

} // namespace

StartupObserver SetStartupObserver(StartupObserver observer) {
    const StartupObserver previous = g_observer;
    g_observer = observer;
    return previous;
}

tcErrorDatabase g_errorDatabase __attribute__((init_priority(STARTUP_PRIORITY_ERROR_DATABASE)));
static tcStartupMark g_errorDatabaseMark
    __attribute__((init_priority(STARTUP_PRIORITY_ERROR_DATABASE))) ("error database");
tcErrorRegistry g_errorRegistry
    __attribute__((init_priority(STARTUP_PRIORITY_ERROR_REGISTRY))) (&g_errorDatabase);
static tcStartupMark g_errorRegistryMark
    __attribute__((init_priority(STARTUP_PRIORITY_ERROR_REGISTRY))) ("error registry");
tcLogFile g_logFile __attribute__((init_priority(STARTUP_PRIORITY_LOG)));
static tcStartupMark g_logFileMark __attribute__((init_priority(STARTUP_PRIORITY_LOG))) ("log");
