# Runs help2man on one command with nothing on its standard input (the help
# ends with a pause that reads it).
# The version line is the command's own --version unless VERSION_STRING is
# given (zelk-mpi speaks as zelk).
#   -DHELP2MAN= -DCOMMAND= -DNAME= -DINCLUDE= -DOUT= [-DVERSION_STRING=]
set(version "")
if(VERSION_STRING)
  set(version "--version-string=${VERSION_STRING}")
endif()
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 "--name=${NAME}" ${version} --include=${INCLUDE}
          --output=${OUT}.part ${COMMAND}
  INPUT_FILE /dev/null RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "help2man ${COMMAND} failed (${rc}): ${err}")
endif()
file(RENAME ${OUT}.part ${OUT})
