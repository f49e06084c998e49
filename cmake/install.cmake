# Installation: the library, its headers, the commands, the CMake package and
# pkg-config's zelk.pc, in two components:
#   runtime      the shared library (when built) and the commands
#   development  the headers, the static or the linker's library link, the
#                CMake package and zelk.pc
#   cmake --install build/default --prefix /usr/local --component runtime
include(CMakePackageConfigHelpers)
install(TARGETS zelk EXPORT zelkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The commands (zelk-mpi where it is built).
set(zelk_commands zelkhelp zelk_cli)
if(TARGET zelk_mpi)
  list(APPEND zelk_commands zelk_mpi)
endif()
install(TARGETS ${zelk_commands}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES include/zelk.h include/zelkFu.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(FILES include/zelk/zelk.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelk
        COMPONENT development)
install(EXPORT zelkTargets NAMESPACE zelk:: FILE zelkTargets.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelk COMPONENT development)
configure_package_config_file(cmake/zelkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelkConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelk)
# A release of the same major version keeps the interface: a caller that
# asks for 1.2 takes 1.5, never 2.0.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelkConfig.cmake
              ${PROJECT_BINARY_DIR}/zelkConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelk COMPONENT development)

# pkg-config: the static library also needs the threads library.
get_target_property(zelk_type zelk TYPE)
if(zelk_type STREQUAL "SHARED_LIBRARY")
  set(ZELK_PC_LIBS "-lzelk")
else()
  set(ZELK_PC_LIBS "-lzelk -pthread")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZELK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(ZELK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZELK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ZELK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(ZELK_PC_PREFIX @ZELK_PC_PREFIX@)
configure_file(cmake/zelk.pc.in ${PROJECT_BINARY_DIR}/zelk.pc.in @ONLY)
# The prefix is the one given at install time (cmake --install --prefix).
install(CODE "
  file(READ \"${PROJECT_BINARY_DIR}/zelk.pc.in\" pc)
  string(REPLACE \"@ZELK_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/zelk.pc\" \"\${pc}\")" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/zelk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
