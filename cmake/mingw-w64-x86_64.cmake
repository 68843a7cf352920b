# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# std::thread and std::mutex work), the C and C++ runtimes linked statically:
# the .exe files need no DLL beside the system's own. The built programs and
# tests run on this machine through wine (CMAKE_CROSSCOMPILING_EMULATOR),
# with a wine prefix inside the build folder, so nothing in $HOME is used.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZP_MINGW_PREFIX x86_64-w64-mingw32)
find_program(ZP_MINGW_CXX ${ZP_MINGW_PREFIX}-g++-posix)
if(NOT ZP_MINGW_CXX)
  message(FATAL_ERROR "${ZP_MINGW_PREFIX}-g++-posix not found: the Windows build needs MinGW-w64 (Debian: mingw-w64)")
endif()
set(CMAKE_C_COMPILER ${ZP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config finds the target's packages only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${ZP_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The build's programs run through wine_run.sh, as every wine run here does.
set(ZP_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${ZP_WINE_PREFIX} ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh)
