// liveproc-pitch: streams the default capture device to the default playback
// device (ALSA's "default"; winmm's device 0 on Windows) at 16 kHz, mono, 16
// bits, in pass-through until space switches to processing with the
// pitch-period origin rule over lags 53 to 159; Enter ends.
// Exit statuses: LIVE_STATUS_* (README).
#include "realtime/console.h"
#include "realtime/live_driver.h"
#include "realtime/live_options.h"
#include "realtime/platform_audio.h"

int main(int argc, char** argv) {
  constexpr const char* RULE = "the pitch-period lag, searched from 53 to 159";
  zp::LiveOptions options;
  if (const int status = zp::handle_live_arguments(argc, argv, "liveproc-pitch", RULE, options);
      status != zp::LIVE_GO_ON) {
    return status;
  }
  zp::ConsoleKeys keys;  // first: the end signals are blocked before any device thread starts
  zp::PlatformAudio audio;
  return zp::run_live(audio, keys, zp::LIVE_PITCH_RULE, options);
}
