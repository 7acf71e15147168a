// Start-up order of the program-wide objects: error database, error registry, log, application.
#ifndef HM_LIB_XB_GLOBALS_H
#define HM_LIB_XB_GLOBALS_H

// The program-wide objects are built in one translation unit with these init_priority values,
// lowest first, and destroyed in the reverse order at exit. Every object of default priority,
// in any translation unit, is built after them. The wizard's application object comes last:
// define it with __attribute__((init_priority(STARTUP_PRIORITY_APPLICATION))).
inline constexpr int STARTUP_PRIORITY_ERROR_DATABASE = 1000;
inline constexpr int STARTUP_PRIORITY_ERROR_REGISTRY = 1002;
inline constexpr int STARTUP_PRIORITY_LOG = 1004;
inline constexpr int STARTUP_PRIORITY_APPLICATION = 1010;

/// Test seam: while set, called with the name of each program-wide object ("error database",
/// "error registry", "log") and true once it has been built, and with false just before it is
/// destroyed, so that the start-up and exit order can be watched without touching an object
/// outside its lifetime. Set it from an object of priority below STARTUP_PRIORITY_ERROR_DATABASE
/// to see every call. Null (the default) is never called. Returns the previous observer.
using StartupObserver = void (*)(const char* object, bool built);
StartupObserver SetStartupObserver(StartupObserver observer);

#endif
