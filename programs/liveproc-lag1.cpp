// liveproc-lag1: streams ALSA's default capture device to its default playback
// device at 16 kHz, mono, 16 bits, in pass-through until space switches to
// processing with the adjacent-lag origin rule; Enter ends.
#include "realtime/alsa_audio.h"
#include "realtime/console.h"
#include "realtime/live_driver.h"

int main() {
  zp::ConsoleKeys keys;  // first: the end signals are blocked before any device thread starts
  zp::AlsaAudio audio;
  return zp::run_live(audio, keys, zp::OriginRule::adjacent());
}
