# The Debian package of HMInstall, written by `cpack -G DEB` (scripts/package runs it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hminstall)
set(CPACK_PACKAGE_VENDOR "HMInstall developers")
set(CPACK_PACKAGE_CONTACT "HMInstall developers <hminstall@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders the install creates are 0755 whatever the umask of the one who builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer of the DOS game Halvenmoor, played in DOSBox")
# The extended description: CPack indents each line and turns the empty ones into " .".
set(CPACK_PACKAGE_DESCRIPTION [=[HMInstall installs the DOS game Halvenmoor from its CD, or from a directory
laid out like it, so that the game plays without the CD. A setup wizard
(hminstall, without arguments) or the unattended command line copies the
game's directories, unpacks the game's compressed archive and writes its
configuration.

The game, its sound setup and its v2.13 patch are DOS programs: they run in
DOSBox from one configuration the installer writes into the game's folder,
and the menu entry and desktop launcher it puts in place start the game the
same way.

The package also holds hmpack, the command line of the installer's archive
codec, and mkcd, which writes a synthetic game CD to try the installer on.]=])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# "games" is for packages that hold a game; this one holds the tools to install one.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# DOSBox runs the sound setup, the patch and the game; without it the install itself still
# works with --no-sound-setup --no-patch. The wizard's pages are laid out for DejaVu Sans
# Condensed; qt6-wayland lets it open on a Wayland desktop without X.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosbox, qt6-wayland, fonts-dejavu-core, fonts-dejavu-extra")

include(CPack)
