# What the Windows cross build (cmake/mingw-w64-x86_64.cmake) needs besides
# the compiler: GoogleTest built from the sources Debian ships (there is no
# prebuilt one for the target), and a wine prefix made once at configure
# time, so that tests started in parallel never race to create it.
#
# Some of its tests run on the host with the Linux build's tools and test
# programs: the outputs compared, the live programs end to end. make windows
# names that build as CMake reports the release preset's
# (cmake/preset_build_dir.sh).
set(ZP_LINUX_BUILD "" CACHE PATH "The Linux build whose tools and tests check the Windows programs")
if(NOT EXISTS ${ZP_LINUX_BUILD}/CMakeCache.txt)
  message(FATAL_ERROR "ZP_LINUX_BUILD (\"${ZP_LINUX_BUILD}\") names no Linux build: configure with "
                      "-DZP_LINUX_BUILD=\"$(cmake/preset_build_dir.sh release)\", as make windows does")
endif()
set(ZP_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
if(NOT EXISTS ${ZP_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${ZP_GOOGLETEST_SOURCE} (Debian: googletest)")
endif()

# GoogleTest is not held to this project's warnings.
get_directory_property(zp_saved_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZP_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${zp_saved_options}")
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
  add_library(GTest::gtest ALIAS gtest)
endif()

if(DEFINED ZP_WINE_PREFIX AND NOT EXISTS ${ZP_WINE_PREFIX}/system.reg)
  message(STATUS "Making the wine prefix ${ZP_WINE_PREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                  RESULT_VARIABLE zp_wineboot_result OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND env WINEPREFIX=${ZP_WINE_PREFIX} wineserver --wait)
  if(NOT EXISTS ${ZP_WINE_PREFIX}/system.reg)
    message(FATAL_ERROR "wine could not make its prefix in ${ZP_WINE_PREFIX} (Debian: wine, wine64)")
  endif()
endif()
