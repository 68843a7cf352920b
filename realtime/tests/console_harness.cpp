// run_live on the simulated device with the keys of the real standard input,
// for the console tests: the device completes one block each way at every
// idle wait, after up to 10 ms, so the loop streams without a sound card and
// without spinning. With the argument `input-stops` the input device stops
// working after 20 blocks. Its exit status is run_live's.
#include <poll.h>

#include <cstring>

#include "realtime/console.h"
#include "realtime/live_driver.h"
#include "realtime/simulated_audio.h"

int main(int argc, char** argv) {
  zp::ConsoleKeys keys;  // first: no thread may start before the end signals are blocked
  zp::SimulatedAudio audio;
  const bool input_stops = argc > 1 && std::strcmp(argv[1], "input-stops") == 0;
  int blocks = 0;
  audio.on_wait = [&audio, &blocks, input_stops](int key_fd) {
    pollfd key{key_fd, POLLIN, 0};
    poll(&key, key_fd >= 0 ? 1 : 0, 10);
    if (input_stops && ++blocks == 20) audio.stop_input("Broken pipe");
    audio.complete_output(1);
    audio.complete_input(1);
  };
  return zp::run_live(audio, keys, zp::OriginRule::adjacent());
}
