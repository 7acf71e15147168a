# The layer check: each case compiles one file that includes one header against one target's
# usage requirements, and says whether that must build. An include of a layer above, or of a
# target beside, must fail with the header not found; the allowed cases must build, so the
# check cannot pass because nothing builds at all. The test layer_boundaries builds every case.

set_property(GLOBAL PROPERTY HM_LAYER_CASES "")

# hm_layer_case(<name> <target> <header> ALLOWED|REFUSED)
function(hm_layer_case name target header expectation)
  if(NOT TARGET ${target})
    return()
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
    message(FATAL_ERROR "layer check ${name}: ${header} does not exist")
  endif()
  set(source ${PROJECT_BINARY_DIR}/layer-check/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(layer_check_${name} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(layer_check_${name} PRIVATE ${target})
  set_property(GLOBAL APPEND PROPERTY HM_LAYER_CASES "${name}|${header}|${expectation}")
endfunction()

function(hm_add_layer_test)
  get_property(cases GLOBAL PROPERTY HM_LAYER_CASES)
  string(REPLACE ";" "," cases "${cases}")
  add_test(NAME layer_boundaries
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DCASES=${cases}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
  # The only test that runs the build tool in this build folder.
  set_tests_properties(layer_boundaries PROPERTIES TIMEOUT 600)
endfunction()
