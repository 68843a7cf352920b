# The ALSA backend of the waveform-audio layer, and its test through a
# private PulseAudio (tests/pulse_rig.sh). Without ALSA's development files
# none of it is built, nor the live programs; everything else still is.
find_package(ALSA)
if(ALSA_FOUND)
  find_package(Threads REQUIRED)
  add_library(realtime_alsa STATIC alsa_audio.cpp)
  target_include_directories(realtime_alsa PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(realtime_alsa PUBLIC ALSA::ALSA Threads::Threads)

  # Needs the sound server, so it runs as one CTest test under the rig, alone.
  add_executable(alsa_audio_tests tests/alsa_audio_test.cpp)
  target_link_libraries(alsa_audio_tests PRIVATE realtime_alsa GTest::gtest_main)
  add_test(NAME alsa_audio
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/pulse_rig.sh $<TARGET_FILE:alsa_audio_tests>)
  set_tests_properties(alsa_audio PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 120)
else()
  message(STATUS "ALSA development files not found (Debian: libasound2-dev): "
                 "the ALSA backend and the live programs liveproc-lag1, liveproc-pitch are skipped")
endif()
