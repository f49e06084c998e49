# Installs the build into a fresh prefix, then configures, builds and runs a
# small project that finds the library with find_package(zelk).
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(f include/zelk.h include/zelkFu.h include/zelk/zelk.hpp bin/zelkhelp lib/cmake/zelk/zelkConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The consumer is built as a user's project would be against this build: with
# its compiler, its toolchain file (a cross build), its build type and the
# flags that decide the ABI (-D_GLIBCXX_DEBUG, -m..., a sanitizer's), read from
# the build's cache; CONSUMER_FLAGS adds what the build sets beyond its cache.
load_cache(${BUILD_DIR} READ_WITH_PREFIX parent_ CMAKE_TOOLCHAIN_FILE CMAKE_CXX_COMPILER
           CMAKE_BUILD_TYPE CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_CROSSCOMPILING_EMULATOR)
set(consumer_settings -DCMAKE_CXX_COMPILER=${parent_CMAKE_CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${parent_CMAKE_CXX_FLAGS} ${CONSUMER_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${parent_CMAKE_EXE_LINKER_FLAGS}")
if(parent_CMAKE_BUILD_TYPE)
  string(TOUPPER "${parent_CMAKE_BUILD_TYPE}" config)
  load_cache(${BUILD_DIR} READ_WITH_PREFIX parent_ CMAKE_CXX_FLAGS_${config})
  list(APPEND consumer_settings -DCMAKE_BUILD_TYPE=${parent_CMAKE_BUILD_TYPE}
       "-DCMAKE_CXX_FLAGS_${config}=${parent_CMAKE_CXX_FLAGS_${config}}")
endif()
if(parent_CMAKE_TOOLCHAIN_FILE)
  # A relative path is the build directory's, or else the source directory's.
  load_cache(${BUILD_DIR} READ_WITH_PREFIX parent_ CMAKE_HOME_DIRECTORY)
  set(toolchain ${parent_CMAKE_TOOLCHAIN_FILE})
  foreach(base ${BUILD_DIR} ${parent_CMAKE_HOME_DIRECTORY})
    if(NOT IS_ABSOLUTE "${toolchain}" AND EXISTS "${base}/${toolchain}")
      set(toolchain ${base}/${toolchain})
    endif()
  endforeach()
  # The target's search roots leave the prefix out: the package is named.
  list(APPEND consumer_settings -DCMAKE_TOOLCHAIN_FILE=${toolchain}
       -Dzelk_DIR=${prefix}/lib/cmake/zelk)
  if(NOT parent_CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "the toolchain file names no CMAKE_CROSSCOMPILING_EMULATOR in the cache: "
                   "the consumer is run as it is")
  endif()
endif()
# A cross-built consumer runs under the build's emulator (a list: the program
# and its options).
set(emulator ${parent_CMAKE_CROSSCOMPILING_EMULATOR})

execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build
                        -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} ${consumer_settings}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer configure failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer build failed: ${rc}")
endif()
execute_process(COMMAND ${emulator} ${WORK_DIR}/build/consumer
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(rc OR NOT out STREQUAL "ZELK version S20180423.\n0.64 0.36\n0 1\n")
  message(FATAL_ERROR "consumer run failed (${rc}): ${out}")
endif()
