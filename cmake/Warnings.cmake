# Compiler warnings for the project's own targets.
function(hm_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Woverloaded-virtual -Wformat=2 -Wno-format-nonliteral
    -Wimplicit-fallthrough)
  if(HM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
