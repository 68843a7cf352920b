// run_live on the simulated device with the keys of the real standard input,
// for the console tests: the device completes one block each way at every
// idle wait, after up to 10 ms, so the loop streams without a sound card and
// without spinning.
#ifndef _WIN32
#include <poll.h>
#endif

#include <chrono>
#include <memory>
#include <thread>

#include "realtime/console.h"
#include "realtime/live_driver.h"
#include "realtime/simulated_audio.h"

int main() {
  zp::ConsoleKeys keys;  // first: no thread may start before the end signals are blocked
  zp::SimulatedAudio audio;
  audio.on_wait = [&audio](int key_fd) {
#ifdef _WIN32
    (void)key_fd;  // a console handle is not waited on here: 10 ms pass
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
#else
    pollfd key{key_fd, POLLIN, 0};
    poll(&key, key_fd >= 0 ? 1 : 0, 10);
#endif
    audio.complete_output(1);
    audio.complete_input(1);
  };
  return zp::run_live(audio, keys, zp::OriginRule::adjacent());
}
