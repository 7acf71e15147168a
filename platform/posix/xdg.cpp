// The freedesktop places of the user's desktop (XDG Base Directory rules).
#include "platform/posix/xdg.h"

#include <cstdlib>

namespace xdg {

// Builds the user's data, menu and icon folders from environment variables read afresh at each
// call. Both folder functions extend DataHome and pass its empty result on, so a missing home
// never yields a path such as "/applications".
std::string DataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    std::string path = home;
    // A HOME of "/" thus gives "/.local/share", without a doubled slash.
    if (path.back() != '/')
        path += '/';
    return path + ".local/share";
}

std::string ApplicationsFolder() {
    const std::string data = DataHome();
    return data.empty() ? data : data + "/applications";
}

std::string IconFolder(int size) {
    const std::string data = DataHome();
    if (data.empty())
        return data;
    const std::string edge = std::to_string(size);
    return data + "/icons/hicolor/" + edge + 'x' + edge + "/apps";
}

} // namespace xdg
