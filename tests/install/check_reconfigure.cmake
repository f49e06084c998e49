# A newcomer's order: the project configured plainly, first on a machine
# without the packages of some parts (the directories where this build found
# them are hidden), then again once they are there. The plain configure leaves
# warnings as warnings. The second configure builds the
# parts (AUTO looks again); a part asked for with ON stops the configure
# while its packages are missing.
#   -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DMAKE_PROGRAM= -DCXX= -DPARTS= -DHIDDEN=
file(REMOVE_RECURSE ${WORK_DIR})
set(common -S ${SOURCE_DIR} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DCMAKE_CXX_COMPILER=${CXX} -DZELK_BUILD_BENCH=OFF)

function(configure dir expect_rc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ZELK_WERROR
                          ${CMAKE_COMMAND} ${common} -B ${dir} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if((rc AND NOT expect_rc) OR (NOT rc AND expect_rc))
    message(FATAL_ERROR "configure ${ARGN}: status ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

# Where /usr is merged, /bin and /lib are the same directories as /usr/bin
# and /usr/lib: hidden too.
foreach(dir IN LISTS HIDDEN)
  if(dir MATCHES "^/usr(/.+)$")
    list(APPEND HIDDEN ${CMAKE_MATCH_1})
  endif()
endforeach()
string(REPLACE ";" "\\;" HIDDEN "${HIDDEN}")

configure(${WORK_DIR}/build 0 "-DCMAKE_IGNORE_PATH=${HIDDEN}")
foreach(part IN LISTS PARTS)
  if(NOT out MATCHES "Does not build ${part} ")
    message(FATAL_ERROR "${part} built with its packages hidden:\n${out}")
  endif()
endforeach()
# A plain configure shows warnings; it does not make them errors.
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt werror REGEX "^ZELK_WERROR:")
if(NOT werror STREQUAL "ZELK_WERROR:BOOL=OFF")
  message(FATAL_ERROR "a plain configure sets ${werror}")
endif()
configure(${WORK_DIR}/build 0 -UCMAKE_IGNORE_PATH)
foreach(part IN LISTS PARTS)
  if(NOT out MATCHES "Builds ${part} ")
    message(FATAL_ERROR "${part} not found again:\n${out}")
  endif()
endforeach()

foreach(part IN LISTS PARTS)
  configure(${WORK_DIR}/required-${part} 1 "-DCMAKE_IGNORE_PATH=${HIDDEN}" -DZELK_BUILD_${part}=ON)
  if(NOT out MATCHES "ZELK_BUILD_${part} is ON but")
    message(FATAL_ERROR "ZELK_BUILD_${part}=ON without its packages:\n${out}")
  endif()
endforeach()
