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

#endif
