# The sources of the offline library, included by offline/CMakeLists.txt and
# by the fuzz project (fuzz/CMakeLists.txt), which compiles them again with
# the fuzzer's instrumentation: one list, so both build the same run.
set(ZP_OFFLINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/wav_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_files.cpp)
