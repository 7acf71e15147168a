# The Windows build: the run-time's C99 printf, the header-only command-line parser from the
# build machine, and for the tests GoogleTest from Debian's source package built with the cross
# compiler and Wine as the emulator that runs the test programs, in a prefix of the build tree.

# printf and friends take %zu, %lld and the other C99 forms, and -Wformat checks them as such.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# CLI11 is one header tree with no system dependency: the build machine's copy serves.
find_path(HM_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(HM_CLI11_DIR)
  # Only CLI/ itself: the build machine's other headers must not shadow the target's.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-include)
  file(CREATE_LINK ${HM_CLI11_DIR}/CLI ${CMAKE_BINARY_DIR}/host-include/CLI SYMBOLIC)
  include_directories(SYSTEM ${CMAKE_BINARY_DIR}/host-include)
endif()

if(NOT HM_BUILD_TESTS)
  return()
endif()

set(HM_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for the target")
if(NOT EXISTS ${HM_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found at ${HM_GTEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${HM_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

if(CMAKE_CROSSCOMPILING)
  find_program(HM_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(NOT HM_WINE)
    message(FATAL_ERROR "Wine not found: the Windows tests run under wine64 (Debian package wine64)")
  endif()
  find_program(HM_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  set(HM_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(HM_WINEHOME ${CMAKE_BINARY_DIR}/winehome)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
