# Run by the man page's build step: turns `varnel --help-settings` (one key a
# line, "KEY (default VALUE): what it does") into help2man's SETTINGS
# section, after the FILES section of cmake/man/varnel.h2m. VARNEL, FILES and
# OUT are passed with -D.
execute_process(COMMAND ${VARNEL} --help-settings OUTPUT_VARIABLE keys RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "varnel --help-settings failed: ${status}")
endif()
file(READ ${FILES} text)
string(APPEND text "[SETTINGS]\nvarnel reads one settings file, ipcreg.txt: one key and its value a line, the key first and one blank after it, '#' for a comment. Every key, with its default:\n")
string(REPLACE "\n" ";" lines "${keys}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z]+) \\(default ([^)]*)\\): (.*)$")
    string(APPEND text ".TP\n\\fB${CMAKE_MATCH_1}\\fR (default ${CMAKE_MATCH_2})\n${CMAKE_MATCH_3}\n")
  endif()
endforeach()
file(WRITE ${OUT} "${text}")
