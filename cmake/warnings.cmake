# Every target of ours calls this, so the warning list lives in one place.
function(survey_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wformat=2 -Wcast-qual
    -Wfloat-conversion -Wmissing-declarations -Wimplicit-fallthrough
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
    $<$<BOOL:${WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()

# Tests use GoogleTest, which needs neither exceptions nor RTTI from us, but
# keeps its own defaults; only the warnings apply.
function(survey_test_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wformat=2
    $<$<BOOL:${WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
