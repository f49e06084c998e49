# The manual page of a command as man shows it: it renders without a warning,
# has the usual sections and the examples, and names every parameter of the
# command's --help.
#   -DMAN= -DPAGE= -DCOMMAND=
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=100 ${MAN} -l ${PAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(rc OR NOT err STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE} (${rc}): ${err}")
endif()
foreach(expected "\nNAME\n" "\nSYNOPSIS\n" "\nDESCRIPTION\n" "\nEXAMPLES\n" "\nSEE ALSO\n"
                 " examples/iris.lrn examples/iris.tst FileType=1" "ZELK version S20180423")
  string(FIND "${text}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${PAGE} lacks '${expected}':\n${text}")
  endif()
endforeach()
execute_process(COMMAND ${COMMAND} --help INPUT_FILE /dev/null OUTPUT_VARIABLE help)
string(REGEX MATCHALL "\n  [A-Za-z0-9]+=" parameters "${help}")
list(LENGTH parameters n)
if(n LESS 10)
  message(FATAL_ERROR "${COMMAND} --help lists ${n} parameters")
endif()
foreach(p IN LISTS parameters)
  string(STRIP "${p}" p)
  string(FIND "${text}" "${p}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${PAGE} lacks the parameter ${p}")
  endif()
endforeach()
