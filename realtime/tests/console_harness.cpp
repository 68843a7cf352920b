// run_live on the simulated device with the keys of the real standard input,
// for the console tests: the device completes one block each way at every
// idle wait, after up to 10 ms, so the loop streams without a sound card and
// without spinning.
#include <poll.h>

#include "realtime/console.h"
#include "realtime/live_driver.h"
#include "realtime/simulated_audio.h"

int main() {
  zp::ConsoleKeys keys;  // first: no thread may start before the end signals are blocked
  zp::SimulatedAudio audio;
  audio.on_wait = [&audio](int key_fd) {
    pollfd key{key_fd, POLLIN, 0};
    poll(&key, key_fd >= 0 ? 1 : 0, 10);
    audio.complete_output(1);
    audio.complete_input(1);
  };
  return zp::run_live(audio, keys, zp::OriginRule::adjacent());
}
