# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix).
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTDX2DZH_BUILD_GUI=OFF -DTDX2DZH_BUILD_BENCH=OFF -DTDX2DZH_TEST_LAUNCHER=wine
# The posix flavour is the one whose libstdc++ has std::thread and friends.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TDX2DZH_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TDX2DZH_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TDX2DZH_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TDX2DZH_MINGW_TRIPLE}-windres)

# Libraries and headers come only from the MinGW sysroot (plus any prefix the caller adds, such
# as a GoogleTest built with this same toolchain); programs run on the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TDX2DZH_MINGW_TRIPLE} ${TDX2DZH_MINGW_EXTRA_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# How the programs link MinGW's runtime (statically, or as DLLs beside the Qt ones) is the
# project's choice (cmake/CommonConfig.cmake), not the toolchain's.
