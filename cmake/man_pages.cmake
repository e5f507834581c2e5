# A man page for each program, made by help2man from its --help and --version
# (Debian's help2man, installed by scripts/lib.sh), so that the page never
# says other than the program.
find_program(HELP2MAN_EXECUTABLE help2man)
if(NOT HELP2MAN_EXECUTABLE)
  message(WARNING "help2man not found: no man pages are built or installed (scripts/lib.sh installs it)")
  return()
endif()

set(survey_man_varnel "register a terrestrial laser-scanning survey of GPS-placed scans")
set(survey_man_tarvik "convert RXP, PTX, LAS, text and OBJ point files to BOV point files and back")
set(survey_man_quendle "convert binary XYZ record files to BOV point files")
set(survey_man_survey_report "write a survey report page of a varnel run: network plot, sections, tables")
set(man_pages)
foreach(program varnel tarvik quendle survey_report)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  # A FILES section per program (cmake/man/); varnel's also gets its
  # settings keys from `varnel --help-settings`, the table the summary uses.
  set(include ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man/${program}.h2m)
  set(make_include)
  if(program STREQUAL "varnel")
    set(include ${CMAKE_BINARY_DIR}/man/varnel.h2m)
    set(make_include COMMAND ${CMAKE_COMMAND} -DVARNEL=$<TARGET_FILE:varnel>
      -DFILES=${CMAKE_CURRENT_SOURCE_DIR}/cmake/man/varnel.h2m -DOUT=${include}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man/settings_section.cmake)
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    ${make_include}
    COMMAND ${HELP2MAN_EXECUTABLE} --no-info --section=1 "--name=${survey_man_${program}}"
      --include=${include} --output=${page} $<TARGET_FILE:${program}>
    DEPENDS ${program} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man/${program}.h2m
      ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man/settings_section.cmake
    COMMENT "Man page ${program}.1 from ${program} --help"
    VERBATIM)
  list(APPEND man_pages ${page})
endforeach()
# slurm-register is a script: its page comes from its own --help and --version.
set(page ${CMAKE_BINARY_DIR}/man/slurm-register.1)
add_custom_command(OUTPUT ${page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${HELP2MAN_EXECUTABLE} --no-info --section=1
    "--name=register a survey on a Slurm cluster, one pair per job"
    --include=${CMAKE_CURRENT_SOURCE_DIR}/cmake/man/slurm-register.h2m --output=${page}
    ${CMAKE_CURRENT_SOURCE_DIR}/scripts/slurm-register
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/slurm-register
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man/slurm-register.h2m
  COMMENT "Man page slurm-register.1 from slurm-register --help"
  VERBATIM)
list(APPEND man_pages ${page})
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
