// liveproc-lag1: streams the default capture device to the default playback
// device (ALSA's "default"; winmm's device 0 on Windows) at 16 kHz, mono, 16
// bits, in pass-through until space switches to processing with the
// adjacent-lag origin rule; Enter ends.
// Exit statuses: LIVE_STATUS_* (README).
#include "realtime/console.h"
#include "realtime/live_driver.h"
#include "realtime/live_options.h"
#include "realtime/platform_audio.h"

int main(int argc, char** argv) {
  constexpr const char* RULE = "the adjacent lag";
  zp::LiveOptions options;
  if (const int status = zp::handle_live_arguments(argc, argv, "liveproc-lag1", RULE, options);
      status != zp::LIVE_GO_ON) {
    return status;
  }
  zp::ConsoleKeys keys;  // first: the end signals are blocked before any device thread starts
  zp::PlatformAudio audio;
  return zp::run_live(audio, keys, zp::OriginRule::adjacent(), options);
}
