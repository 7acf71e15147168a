// The install settings record's defaults.
#include "engine/InstallSettings.h"

#include "lib/XB_File.h"
#include "platform/crt.h"

InstallSettings::InstallSettings()
    : runSoundSetup(true), playWithoutCd(false), modifyZCfg(true), addDesktopShortcut(true),
      installPatch(true), installFailed(false), installPath(DEFAULT_INSTALL_PATH) {
    // Room for a path buffer's characters and the terminator; the string then takes the length
    // written.
    constexpr int START_DIR_ROOM = crt::MAX_PATH_BUFFER;
    startDir.assign(START_DIR_ROOM + 1, '\0');
    GetWorkingDirectory(startDir.data(), START_DIR_ROOM);
    startDir.resize(startDir.find('\0'));
}
