# The warning list every target of ours builds with: programs, libraries,
# tests, benchmarks and fuzz targets alike. Kept in this one place.
set(SURVEY_WARNING_FLAGS -Wall -Wextra -Wshadow -Wformat=2 -Wcast-qual
  -Wfloat-conversion -Wmissing-declarations -Wimplicit-fallthrough)

# Programs and their libraries: the warnings, and C++ without exceptions or RTTI.
function(survey_warnings target)
  target_compile_options(${target} PRIVATE ${SURVEY_WARNING_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
    $<$<BOOL:${WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()

# Tests and benchmarks use GoogleTest and Google Benchmark, which keep their
# own defaults for exceptions and RTTI; only the warnings apply.
function(survey_test_warnings target)
  target_compile_options(${target} PRIVATE ${SURVEY_WARNING_FLAGS}
    $<$<BOOL:${WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
