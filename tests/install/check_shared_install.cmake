# Checks of the prefix that check_subproject.cmake installs, a shared build:
#   -DCHECK=links     libzelk.so.MAJOR with its links; the installed commands
#                     run through their RPATH alone; the install components
#   -DCHECK=package   the CMake package's version rule
#   -DCHECK=pkgconfig a program built with pkg-config's flags alone
#   -DCHECK=exports   the library exports the public interface, nothing else
# and -DWORK_DIR= -DSOURCE_DIR= -DBUILD_DIR= -DVERSION= -DCXX= -DCXX_FLAGS=
# -DNM= -DPKG_CONFIG= (-DCLANGXX= -DPYTHON= for the headers' check of the exports).
cmake_minimum_required(VERSION 3.21)
set(prefix ${WORK_DIR}/prefix)
set(lib ${prefix}/lib)
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(expected_consumer "ZELK version S20180423.\n0.64 0.36\n0 1\n")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  INPUT_FILE /dev/null)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "links")
  file(READ_SYMLINK ${lib}/libzelk.so link)
  file(READ_SYMLINK ${lib}/libzelk.so.${major} soname_link)
  if(NOT link STREQUAL "libzelk.so.${major}" OR NOT soname_link STREQUAL "libzelk.so.${VERSION}"
     OR NOT EXISTS ${lib}/libzelk.so.${VERSION})
    message(FATAL_ERROR "libzelk.so -> ${link} -> ${soname_link}")
  endif()
  # Nothing but the RPATH tells the commands where the library is.
  run("zelkhelp" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/zelkhelp)
  file(READ ${SOURCE_DIR}/tests/help/zelkhelp.golden golden)
  if(NOT out STREQUAL golden)
    message(FATAL_ERROR "installed zelkhelp printed:\n${out}")
  endif()
  run("zelk --version" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/zelk --version)
  if(NOT out MATCHES "^zelk \\(ZELK\\) ${VERSION}\n")
    message(FATAL_ERROR "zelk --version printed:\n${out}")
  endif()

  # The runtime component: the library and the commands; the development
  # component: the headers, the link the linker takes, the packages.
  set(runtime lib/libzelk.so.${major} lib/libzelk.so.${VERSION} bin/zelk bin/zelkhelp)
  set(development include/zelk.h include/zelkFu.h include/zelk/zelk.hpp lib/libzelk.so
                  lib/cmake/zelk/zelkConfig.cmake lib/cmake/zelk/zelkConfigVersion.cmake
                  lib/pkgconfig/zelk.pc)
  foreach(component runtime development)
    set(dir ${WORK_DIR}/component-${component})
    file(REMOVE_RECURSE ${dir})
    run("install ${component}" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${dir}
        --component ${component})
    foreach(other runtime development)
      foreach(f IN LISTS ${other})
        set(present FALSE) # the link alone in development points nowhere there
        if(EXISTS ${dir}/${f} OR IS_SYMLINK ${dir}/${f})
          set(present TRUE)
        endif()
        if(other STREQUAL component AND NOT present)
          message(FATAL_ERROR "${component} lacks ${f}")
        elseif(NOT other STREQUAL component AND present)
          message(FATAL_ERROR "${component} holds ${f}")
        endif()
      endforeach()
    endforeach()
  endforeach()

elseif(CHECK STREQUAL "package")
  # The CMake package takes a request of its own major version at or below
  # its version, nothing else.
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${VERSION}")
  math(EXPR next_major "${CMAKE_MATCH_1} + 1")
  math(EXPR next_minor "${CMAKE_MATCH_2} + 1")
  set(requests "${CMAKE_MATCH_1}:1" "${VERSION}:1" "${CMAKE_MATCH_1}.${next_minor}:0"
               "${next_major}.0:0")
  if(CMAKE_MATCH_1 GREATER 0)
    math(EXPR previous_major "${CMAKE_MATCH_1} - 1")
    list(APPEND requests "${previous_major}.0:0")
  endif()
  foreach(request IN LISTS requests)
    string(REPLACE ":" ";" request "${request}")
    list(GET request 0 want)
    list(GET request 1 found)
    set(dir ${WORK_DIR}/package-${want})
    file(REMOVE_RECURSE ${dir})
    run("configure asking for ${want}" ${CMAKE_COMMAND}
        -S ${SOURCE_DIR}/tests/install/version_consumer -B ${dir}
        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DWANT=${want})
    file(READ ${dir}/found.txt result)
    if(found AND NOT result STREQUAL "1 ${VERSION}")
      message(FATAL_ERROR "zelk ${want} not found: ${result}")
    elseif(NOT found AND result MATCHES "^1")
      message(FATAL_ERROR "zelk ${want} found: ${result}")
    endif()
  endforeach()

elseif(CHECK STREQUAL "pkgconfig")
  set(ENV{PKG_CONFIG_PATH} ${lib}/pkgconfig)
  run("pkg-config --modversion" ${PKG_CONFIG} --modversion zelk)
  if(NOT out STREQUAL "${VERSION}\n")
    message(FATAL_ERROR "pkg-config gives version ${out}")
  endif()
  run("pkg-config" ${PKG_CONFIG} --cflags --libs zelk)
  separate_arguments(flags UNIX_COMMAND "${out}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  run("compiling with pkg-config's flags" ${CXX} -std=c++17 ${cxx_flags}
      ${SOURCE_DIR}/tests/install/consumer/main.cpp ${flags} -Wl,-rpath,${lib}
      -o ${WORK_DIR}/pkg-config-consumer)
  run("the pkg-config consumer" ${WORK_DIR}/pkg-config-consumer)
  if(NOT out STREQUAL expected_consumer)
    message(FATAL_ERROR "the pkg-config consumer printed:\n${out}")
  endif()

elseif(CHECK STREQUAL "exports")
  # The list the linker is given against the library's dynamic symbols.
  file(STRINGS ${SOURCE_DIR}/src/exports.map map_lines REGEX "^ +\"")
  set(listed "")
  foreach(line IN LISTS map_lines)
    string(REGEX REPLACE "^ +\"(.*)\";$" "\\1" name "${line}")
    list(APPEND listed "${name}")
  endforeach()
  run("nm" ${NM} -D --defined-only -C ${lib}/libzelk.so.${VERSION})
  string(REGEX REPLACE "\n$" "" out "${out}")
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" symbols "${out}")
  set(exported "")
  foreach(line IN LISTS symbols)
    string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
    list(APPEND exported "${name}")
  endforeach()
  list(REMOVE_DUPLICATES exported)
  foreach(name IN LISTS exported)
    if(NOT name IN_LIST listed)
      message(FATAL_ERROR "exported outside the public interface: ${name}")
    endif()
  endforeach()
  # Every function of the interface is defined; type information only where
  # the library has its own.
  foreach(name IN LISTS listed)
    if(NOT name IN_LIST exported AND NOT name MATCHES "^(typeinfo|vtable)")
      message(FATAL_ERROR "not exported: ${name}")
    endif()
  endforeach()
  # The list against the headers, where clang can read them.
  if(CLANGXX AND PYTHON)
    run("reading the headers" ${PYTHON} ${SOURCE_DIR}/cmake/public_symbols.py ${CLANGXX}
        ${SOURCE_DIR}/include)
    file(READ ${SOURCE_DIR}/src/exports.map map)
    if(NOT out STREQUAL map)
      file(WRITE ${WORK_DIR}/exports.map "${out}")
      message(FATAL_ERROR "src/exports.map differs from the public headers' functions: "
        "see ${WORK_DIR}/exports.map (python3 cmake/public_symbols.py clang++ include > src/exports.map)")
    endif()
  else()
    message(STATUS "clang++ or python3 not found: the list is not checked against the headers")
  endif()
else()
  message(FATAL_ERROR "CHECK=${CHECK}?")
endif()
