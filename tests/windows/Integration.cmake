# The integration suite of the Windows build: hminstall.exe and the install sequence on CDs made by
# mkcd.exe, the CD, the start folder and the install drive on scratch letters, DOS programs played
# by the stand-in DOSBox, launchers read back as shell links (tests/integration/install_support.h).
# Left out by file: image_install_test.cpp (CD image files: libcdio is not cross-built, and
# hminstall.exe refuses an image) and play_test.cpp (it plays the game in a real DOSBox and starts
# it from the freedesktop launcher's Exec line).
#
# Left out by case (the filter below), as what they drive exists on POSIX only:
# - the POSIX signals and the shell that sends them (Signals/*, the interrupt during the transfer),
#   mount namespaces (the free space check on a small tmpfs), the requirement checks of DISPLAY
#   and WAYLAND_DISPLAY, a real DOSBox run without a display (its time limit: a Windows desktop
#   always has a display) and a DOS program reading Z.CFG's path in it;
# - host paths of the POSIX kind: the folder outside every drive (there is none on Windows, every
#   folder has its drive), a backslash in a host path, z: as the host's root, a file name holding
#   a line break, which Windows names cannot hold;
# - the freedesktop launcher's folders (HOME and XDG_DATA_HOME: a Windows desktop and Start Menu
#   are the shell's and always there) and COMSPEC naming a shell script.
# The cases whose names or texts differ on Windows say so where they differ (#ifdef _WIN32).
set(hm_integration_posix_only
    "Signals/*" "*.InterruptDuringTheTransferCancelsWithStatus130"
    "*.TooLittleFreeSpaceIsRefusedBeforeCopyingWithBothFigures"
    "Requirements/*SoundSetupWithoutADisplay" "Requirements/*DosboxOnAWaylandOnlyDisplay"
    "*.DosProgramWithoutADisplayIsEndedAfterTheTimeLimit"
    "*.DosboxNeedsX11AndADosboxThatNeverRanTheSetupFailsIt"
    "*.ADosProgramInDosboxOpensThePathZCfgNames"
    "*.FolderOutsideEveryDriveInstallsThroughALetterOfItsOwn" "Paths/*BackslashInHost*"
    "Usage/*HostCdNamesTheDirectoryItsDriveStandsFor"
    "*.TheShortcutStepNamesWhyALinkCannotBeWritten"
    "*.MissingDesktopAndMenuFoldersAreAFileError"
    "*.TheShortcutStepWritesTheMenuEntryAndTheDesktopLauncherWhereThereIsOne"
    "*.RunProgramHandsTheCommandToComspecAsOneArgumentAfterTheSwitch")
list(JOIN hm_integration_posix_only ":" hm_integration_filter)
hm_windows_test_binary(test_integration ${CMAKE_CURRENT_SOURCE_DIR}/integration LINKS wizard engine
                       BELOW test_platform test_lib test_config test_engine test_wizard
                       EXCLUDE image_install_test.cpp play_test.cpp
                       FILTER "-${hm_integration_filter}")
target_compile_definitions(test_integration PRIVATE
  HM_DOSBOX_STANDIN="$<TARGET_FILE:dosbox_standin>")
target_link_libraries(test_integration PRIVATE ole32 uuid shell32)
add_dependencies(test_integration mkcd hmpack hminstall dosbox_standin)
# Wine starts winemenubuilder.exe for every link saved on the desktop or in the Start Menu, in the
# saving program's current folder (a scratch folder of the suite, which it keeps busy for a while
# and which then cannot be removed): the suite runs without it.
set_tests_properties(test_integration PROPERTIES
  ENVIRONMENT "WINEDLLOVERRIDES=mscoree,mshtml=\;winemenubuilder.exe=d")
