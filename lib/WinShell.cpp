// Shell helpers over the platform's shell-link writer and process starter.
#include "lib/WinShell.h"

#include "platform/crt.h"
#include "platform/win32.h"

#include <cstdlib>

bool CreateShortcut(const char* target, const char* workingDir, const char* arguments,
                    const char* iconFile, const char* linkFile, const char* description) {
    win32::tcShellLink link;
    link.target = target;
    link.description = description;
    link.workingDirectory = workingDir;
    link.arguments = arguments;
    link.iconFile = iconFile;
    return win32::SaveShellLink(link, linkFile) != win32::FALSE;
}

std::intptr_t RunProgram(const char* command) {
    // The Windows 9x family flags itself in bit 0x8000 of the run-time's version word.
    constexpr unsigned OSVER_9X_FAMILY = 0x8000;

    const char* comspec = std::getenv(SHELL_COMSPEC_VARIABLE);
    if (comspec != nullptr) {
        const char* const argv[] = {comspec, SHELL_RUN_SWITCH, command, nullptr};
        return crt::spawnve(crt::P_NOWAIT, comspec, argv, nullptr);
    }
    const char* interpreter =
        (crt::osver() & OSVER_9X_FAMILY) != 0 ? SHELL_INTERPRETER_9X : SHELL_INTERPRETER_NT;
    const char* const argv[] = {interpreter, SHELL_RUN_SWITCH, command, nullptr};
    return crt::spawnvpe(crt::P_NOWAIT, interpreter, argv, nullptr);
}
