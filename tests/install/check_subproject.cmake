# Builds a project that takes zelk in with FetchContent as a shared library,
# checks that zelk stayed a guest there, installs the whole into a prefix and
# runs the consumer. The prefix is then checked by the tests that require this
# one (check_shared_install.cmake).
#   -DSOURCE_DIR= -DCONSUMER_SOURCE= -DWORK_DIR= -DGENERATOR= -DCXX= -DCXX_FLAGS=
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("configure" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${build} -G ${GENERATOR}
    -DGUEST_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    -DBUILD_SHARED_LIBS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)

# A guest writes nothing into the project's cache, builds none of its tests,
# benchmarks, MPI or Python parts, looks for none of their packages and leaves
# warnings as warnings.
file(STRINGS ${build}/CMakeCache.txt cache)
foreach(line IN LISTS cache)
  if(line MATCHES "^(ZELK_|GTest_|benchmark_|MPI_|MPIEXEC|Python|pybind11)"
     OR line MATCHES "^CMAKE_BUILD_TYPE:STRING=.")
    message(FATAL_ERROR "the guest wrote into the cache: ${line}")
  endif()
endforeach()
foreach(part tests bench python apps/mpi)
  if(EXISTS ${build}/_deps/zelk-build/${part})
    message(FATAL_ERROR "the guest configured ${part}")
  endif()
endforeach()
file(READ ${build}/compile_commands.json commands)
if(commands MATCHES "-Werror")
  message(FATAL_ERROR "the guest turns warnings into errors")
endif()

run("build" ${CMAKE_COMMAND} --build ${build} -j 2)
run("the consumer" ${build}/consumer)
if(NOT out STREQUAL "ZELK version S20180423.\n0.64 0.36\n0 1\n")
  message(FATAL_ERROR "the consumer printed:\n${out}")
endif()
run("install" ${CMAKE_COMMAND} --install ${build} --prefix ${WORK_DIR}/prefix)
