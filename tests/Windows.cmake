# The test suites of the Windows build, run under Wine (the cross-compiling emulator). The
# platform-independent suites are built from their own folders less the files that drive POSIX
# itself (processes by fork and exec, sh, mount namespaces, /proc, the freedesktop launcher
# files); the Windows platform layer has a suite of its own in windows/.

# One suite, as hm_test_binary makes it (the layers in LINKS and below, tests/support, its own
# folder's headers and those of the suites in BELOW), from the .cpp files of dir without the
# ones in EXCLUDE and the folders in MORE, run with the gtest FILTER when one is given; every source reads support/windows_compat.h first
# (setenv and unsetenv). One test per suite: every program start under Wine costs about a
# second. Drive letters are the whole system's here, not a process's, so the suites take turns.
function(hm_windows_test_binary target dir)
  cmake_parse_arguments(ARG "" "FILTER" "EXCLUDE;LINKS;BELOW;MORE" ${ARGN})
  add_library(${target}_deps INTERFACE)
  hm_export_headers(${target}_deps INTERFACE ${dir} ${ARG_MORE})
  target_link_libraries(${target}_deps INTERFACE ${ARG_LINKS} hm_test_support)
  foreach(below IN LISTS ARG_BELOW)
    target_link_libraries(${target}_deps INTERFACE ${below}_headers)
  endforeach()
  add_library(${target}_headers INTERFACE)
  target_include_directories(${target}_headers INTERFACE ${PROJECT_BINARY_DIR}/include/${target}_deps)

  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  foreach(more IN LISTS ARG_MORE)
    file(GLOB found CONFIGURE_DEPENDS ${more}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${target}_deps GTest::gtest GTest::gmock GTest::gtest_main)
  hm_warnings(${target})
  target_compile_options(${target} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/support/windows_compat.h)
  target_compile_definitions(${target} PRIVATE
    HM_SOURCE_DIR="${PROJECT_SOURCE_DIR}" HM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(filter)
  if(ARG_FILTER)
    set(filter "--gtest_filter=${ARG_FILTER}")
  endif()
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1 ${filter})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endfunction()

# The Windows platform layer, and the programs its tests start: a child that records the
# command line it was given, one that hands its arguments to crt::execv, and a stand-in DOSBox. The POSIX layer's suite (unit/platform)
# drives the POSIX layer itself; its headers serve the suites above.
add_executable(hm_test_child windows/child/child.cpp)
add_executable(dosbox_standin windows/child/dosbox_standin.cpp)
add_executable(hm_test_exec windows/child/exec_child.cpp)
target_link_libraries(hm_test_exec PRIVATE platform)
set_target_properties(dosbox_standin PROPERTIES OUTPUT_NAME dosbox RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_CURRENT_BINARY_DIR}/standin)
hm_windows_test_binary(test_platform ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform LINKS platform platform_ui
                       EXCLUDE cd_image_test.cpp copychunk_test.cpp dosbox_launcher_test.cpp
                               dosbox_test.cpp drives_test.cpp fopen_test.cpp
                               fuzz_regressions_test.cpp icon_png_test.cpp lookup_cache_test.cpp
                               paths_test.cpp process_test.cpp shell_link_test.cpp
                               startup_table_test.cpp system_test.cpp win32_test.cpp
                       MORE ${CMAKE_CURRENT_SOURCE_DIR}/windows
                       # The host's root "/" is drive z: on POSIX only.
                       FILTER "-Answers/UiBrowse.DisplayNameAndPath/HostRootIsDriveZ")
target_compile_definitions(test_platform PRIVATE
  HM_TEST_CHILD="$<TARGET_FILE:hm_test_child>" HM_DOSBOX_STANDIN="$<TARGET_FILE:dosbox_standin>"
  HM_TEST_EXEC="$<TARGET_FILE:hm_test_exec>")
add_dependencies(test_platform hm_test_child dosbox_standin hm_test_exec)

hm_windows_test_binary(test_lib ${CMAKE_CURRENT_SOURCE_DIR}/unit/lib LINKS lib BELOW test_platform)
hm_windows_test_binary(test_config ${CMAKE_CURRENT_SOURCE_DIR}/unit/config LINKS config
                       BELOW test_platform test_lib)
# hmpack's command-line suite runs it through sh with POSIX quoting and redirection.
hm_windows_test_binary(test_engine ${CMAKE_CURRENT_SOURCE_DIR}/unit/engine LINKS encoder engine
                       BELOW test_platform test_lib test_config EXCLUDE hmpack_cli_test.cpp)
add_dependencies(test_engine hmpack)
# The wizard's pages, texts and whole runs, on a substitute drive as the install drive and
# substitute CD drives (the fixture's Windows form), the CD's sound setup and patch DOS programs
# that the stand-in DOSBox plays. Left out, as POSIX-only:
# - ImagePathsPage: CD image files are not read on Windows (libcdio is not cross-built);
# - the Paths page naming a host path by its drive (TypedHostPaths, HostPathWithABackslash,
#   FolderOutsideEveryDrive, BrowseOfAHostFolder): a POSIX host path starts with '/' and only
#   z: covers some folders, while a Windows path is a DOS path already (a Windows case says
#   what happens to it instead);
# - ChecksPassFromAStartDirectoryTooDeepForAPathBuffer: Windows cannot make a current directory
#   longer than MAX_PATH, so the start directory always fits a path buffer;
# - tcWizardTest.Program* and .Scripted*: they run hminstall through sh with POSIX quoting,
#   env -u and timeout (WindowsProgram runs hminstall.exe through the command interpreter).
hm_windows_test_binary(test_wizard ${CMAKE_CURRENT_SOURCE_DIR}/unit/wizard LINKS wizard
                       BELOW test_platform test_lib test_config test_engine
                       FILTER "-ImagePathsPage.*:PathsPage.TypedHostPathsAreNamedByTheirDrive:PathsPage.HostPathWithABackslashIsRefusedAsTyped:PathsPage.FolderOutsideEveryDrive*:PathsPage.BrowseOfAHostFolderNamesItByItsDrive:PathsPage.ChecksPassFromAStartDirectoryTooDeepForAPathBuffer:tcWizardTest.Program*:tcWizardTest.Scripted*")
target_compile_definitions(test_wizard PRIVATE HM_DOSBOX_STANDIN="$<TARGET_FILE:dosbox_standin>")
add_dependencies(test_wizard mkcd hmpack hminstall dosbox_standin)

# The whole program on a CD made by mkcd.
hm_windows_test_binary(test_install ${CMAKE_CURRENT_SOURCE_DIR}/windows/install LINKS platform
                       BELOW test_platform)
target_compile_definitions(test_install PRIVATE
  HM_MKCD="$<TARGET_FILE:mkcd>" HM_HMINSTALL="$<TARGET_FILE:hminstall>"
  HM_DOSBOX_STANDIN="$<TARGET_FILE:dosbox_standin>")
add_dependencies(test_install mkcd hminstall dosbox_standin)
target_link_libraries(test_install PRIVATE ole32 uuid shell32)

include(${CMAKE_CURRENT_SOURCE_DIR}/windows/Integration.cmake)
