// The install settings record's defaults.
#include "engine/InstallSettings.h"

#include "lib/XB_File.h"

InstallSettings::InstallSettings()
    : runSoundSetup(true), playWithoutCd(false), modifyZCfg(true), addDesktopShortcut(true),
      installPatch(true), installFailed(false), installPath(DEFAULT_INSTALL_PATH) {
    // Room for 260 characters and the terminator; the string then takes the length written.
    constexpr int START_DIR_ROOM = 260;
    startDir.assign(START_DIR_ROOM + 1, '\0');
    GetWorkingDirectory(startDir.data(), START_DIR_ROOM);
    startDir.resize(startDir.find('\0'));
}
