// The program-wide error database, error registry and log, built in this order.
#include "lib/XB_Globals.h"

#include "lib/XB_Err.h"
#include "lib/XB_log.h"

tcErrorDatabase g_errorDatabase __attribute__((init_priority(STARTUP_PRIORITY_ERROR_DATABASE)));
tcErrorRegistry g_errorRegistry
    __attribute__((init_priority(STARTUP_PRIORITY_ERROR_REGISTRY))) (&g_errorDatabase);
tcLogFile g_logFile __attribute__((init_priority(STARTUP_PRIORITY_LOG)));
