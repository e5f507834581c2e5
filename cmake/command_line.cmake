# The programs read their command lines with CLI11 (Debian's libcli11-dev,
# header only), which reports a command line it cannot parse by throwing.
find_package(CLI11 2.1 CONFIG REQUIRED)

# survey_command_line(target source): `source` of `target` parses the command
# line. It alone is built with exceptions and catches every one, so none
# leaves it; the rest of the program keeps -fno-exceptions. It also learns
# the project version.
function(survey_command_line target source)
  set_source_files_properties(${source} TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_OPTIONS "-fexceptions")
  target_link_libraries(${target} PRIVATE CLI11::CLI11)
endfunction()
