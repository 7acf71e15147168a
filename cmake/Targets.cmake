# The project's targets and what each one may include.
#
# Code spells every include from the source root ("engine/TreeCopy.h", "platform/ui/Dialog.h"),
# but no target sees the source root: each one gets an include folder of its own in the build
# tree, holding links to its own folders' headers under the same relative paths. A target sees
# its own headers and those of the targets it links, and nothing else, so an include of a layer
# above (or beside) fails to compile. See docs/architecture.md for the graph.

# Links the headers directly in each of the folders into <build>/include/<target>/ and adds that
# folder to the target's include path with the given scope (PUBLIC, PRIVATE or INTERFACE). The
# folder is made afresh at every configure; a header added to or removed from a folder makes
# the build configure again.
function(hm_export_headers target scope)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(dir IN LISTS ARGN)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(MAKE_DIRECTORY ${root}/${relative})
      file(CREATE_LINK ${header} ${root}/${relative}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# One library per layer: every .cpp directly in the listed folders (not below them, so that a
# subfolder can be a target of its own), exporting those folders' headers.
function(hm_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A layer with no code yet (or headers alone) still links as what it will become.
    add_library(${target} INTERFACE)
    hm_export_headers(${target} INTERFACE ${ARG_DIRS})
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  hm_export_headers(${target} PUBLIC ${ARG_DIRS})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  hm_warnings(${target})
endfunction()

# A program's own headers ("app/ConsoleHost.h", "tools/mkcd/CdImage.h"), seen by it alone.
function(hm_program_headers target)
  hm_export_headers(${target} PRIVATE ${ARGN})
endfunction()

# One GoogleTest binary per layer: every .cpp in the folder. LINKS are the layers it tests; a
# suite sees those and the layers below, the shared helpers of tests/support (hm_test_support),
# the headers of its own folder, and the folder headers of the suites named in BELOW, which test
# layers below it. <target>_deps carries all of that; the layer check compiles against it too.
function(hm_test_binary target dir)
  cmake_parse_arguments(ARG "" "" "LINKS;BELOW" ${ARGN})
  add_library(${target}_deps INTERFACE)
  hm_export_headers(${target}_deps INTERFACE ${dir})
  target_link_libraries(${target}_deps INTERFACE ${ARG_LINKS} hm_test_support)
  foreach(below IN LISTS ARG_BELOW)
    target_link_libraries(${target}_deps INTERFACE ${below}_headers)
  endforeach()
  # What a suite above may use of this one: its folder's headers, without its links.
  add_library(${target}_headers INTERFACE)
  target_include_directories(${target}_headers INTERFACE ${PROJECT_BINARY_DIR}/include/${target}_deps)

  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY HM_SUITES ${target})
  set_property(GLOBAL PROPERTY HM_SUITE_DIR_${target} ${dir})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${target}_deps GTest::gtest GTest::gmock GTest::gtest_main)
  hm_warnings(${target})
  target_compile_definitions(${target} PRIVATE
    HM_SOURCE_DIR="${PROJECT_SOURCE_DIR}" HM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
