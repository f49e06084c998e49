# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu, libc6-dev-arm64-cross); the programs and tests run
# under the user-mode emulator (qemu-user-static, or qemu-user):
#
#   cmake -S . -B build/aarch64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# GoogleTest for the target is built from the sources of libgtest-dev
# (/usr/src/googletest) when no arm64 GoogleTest is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZELK_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZELK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZELK_CROSS_TRIPLE}-g++)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZELK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cached, so that what runs a target program later (the install test's
# consumer) finds it in the build's cache.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELK_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
  if(ZELK_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ZELK_QEMU_AARCH64};-L;/usr/${ZELK_CROSS_TRIPLE}"
        CACHE STRING "How programs of the target run on this machine")
  endif()
endif()
