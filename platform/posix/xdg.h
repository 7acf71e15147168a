// The freedesktop places of the user's desktop: the data home, its menu folder and icon theme.
#pragma once

#include <string>

namespace xdg {

/// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when HOME is not
/// an absolute path either.
std::string DataHome();

/// The folder of the user's menu entries: DataHome() + "/applications" (empty without one).
std::string ApplicationsFolder();

/// The folder of the user's hicolor icons of one edge: DataHome() +
/// "/icons/hicolor/<size>x<size>/apps" (empty without a data home).
std::string IconFolder(int size);

} // namespace xdg
