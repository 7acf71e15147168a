# The test suites of the Windows build, run under Wine (the cross-compiling emulator). The
# platform-independent suites are built from their own folders less the files that drive POSIX
# itself (processes by fork and exec, sh, mount namespaces, /proc, the freedesktop launcher
# files); the Windows platform layer has a suite of its own in windows/.

# One suite: the .cpp files of dir without the listed ones, every source reading
# support/windows_compat.h first (setenv and unsetenv).
function(hm_windows_test_binary target dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  hm_warnings(${target})
  target_compile_options(${target} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/support/windows_compat.h)
  target_compile_definitions(${target} PRIVATE
    HM_SOURCE_DIR="${PROJECT_SOURCE_DIR}" HM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # One test per suite: every program start under Wine costs about a second. Drive letters are
  # the whole system's here, not a process's, so the suites take turns.
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endfunction()

hm_windows_test_binary(test_lib ${CMAKE_CURRENT_SOURCE_DIR}/unit/lib LINKS lib)
hm_windows_test_binary(test_config ${CMAKE_CURRENT_SOURCE_DIR}/unit/config LINKS config)
hm_windows_test_binary(test_engine ${CMAKE_CURRENT_SOURCE_DIR}/unit/engine LINKS engine)
hm_windows_test_binary(test_wizard ${CMAKE_CURRENT_SOURCE_DIR}/unit/wizard LINKS wizard)

# The Windows platform layer, and the programs its tests start: a child that records the
# command line it was given, and a stand-in DOSBox.
add_executable(hm_test_child windows/child/child.cpp)
add_executable(dosbox_standin windows/child/dosbox_standin.cpp)
set_target_properties(dosbox_standin PROPERTIES OUTPUT_NAME dosbox RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_CURRENT_BINARY_DIR}/standin)
hm_windows_test_binary(test_platform ${CMAKE_CURRENT_SOURCE_DIR}/windows LINKS platform platform_ui)
target_compile_definitions(test_platform PRIVATE
  HM_TEST_CHILD="$<TARGET_FILE:hm_test_child>" HM_DOSBOX_STANDIN="$<TARGET_FILE:dosbox_standin>")
add_dependencies(test_platform hm_test_child dosbox_standin)

# The whole program on a CD made by mkcd.
hm_windows_test_binary(test_install ${CMAKE_CURRENT_SOURCE_DIR}/windows/install LINKS platform)
target_compile_definitions(test_install PRIVATE
  HM_MKCD="$<TARGET_FILE:mkcd>" HM_HMINSTALL="$<TARGET_FILE:hminstall>"
  HM_DOSBOX_STANDIN="$<TARGET_FILE:dosbox_standin>")
add_dependencies(test_install mkcd hminstall dosbox_standin)
target_link_libraries(test_install PRIVATE ole32 uuid shell32)
