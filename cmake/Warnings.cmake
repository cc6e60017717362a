# Warning flags for the project's own targets: orlin_warnings(target)
function(orlin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${ORLIN_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
      $<$<BOOL:${ORLIN_WERROR}>:-Werror>)
  endif()
endfunction()
