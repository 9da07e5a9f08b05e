# Writes the manual page of a program from its own --help and --version with
# help2man, so the page never says anything the program does not.
#   cmake -DHELP2MAN=... -DPROGRAM=<executable> -DNAME=vx8 -DSUMMARY="..."
#         -DMANUAL=<manual folder when installed> -DOUT=<page.1> -P ManPage.cmake
# Only the first line of --version ("NAME VERSION") goes into the page: the
# rest names the folders of the machine it was built on.
# A program whose --help lists subcommands gets a COMMANDS section with each
# subcommand's own --help.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
endif()

execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version MATCHES "^[^ \n]+ ([^\n]+)")
  message(FATAL_ERROR "${PROGRAM} --version failed (${rc})")
endif()
set(version "${CMAKE_MATCH_1}")

# roff: backslashes doubled, lines that start with a dot or quote kept as text.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(include "")
string(REGEX MATCH "\n[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:\n(.*)" found "${help}")
if(found)
  string(REGEX REPLACE "\n\n.*" "" block "${CMAKE_MATCH_1}")
  string(REPLACE "\n" ";" rows "${block}")
  string(APPEND include "[COMMANDS]\n")
  foreach(row IN LISTS rows)
    if(row MATCHES "^  ([a-z][a-z0-9-]*)")
      set(sub ${CMAKE_MATCH_1})
      execute_process(COMMAND ${PROGRAM} ${sub} --help OUTPUT_VARIABLE subhelp RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} ${sub} --help failed (${rc})")
      endif()
      as_roff("${subhelp}" subhelp)
      string(APPEND include ".SS \"${NAME} ${sub}\"\n.nf\n${subhelp}.fi\n")
    endif()
  endforeach()
endif()
string(APPEND include "[FILES]\n.TP\n.I ${MANUAL}/index.html\nThe manual (also opened by F1 in the window).\n")
string(APPEND include "[SEE ALSO]\n.BR vx8 (1),\n.BR vx8lib (1),\n.BR wvx8gux (1)\n")
get_filename_component(dir ${OUT} DIRECTORY)
file(WRITE ${dir}/${NAME}.h2m "${include}")

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --source=Vextor-8GX "--name=${SUMMARY}" "--version-string=${version}"
          --include=${dir}/${NAME}.h2m --output=${OUT} ${PROGRAM}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${NAME} (${rc})")
endif()
