// The live driver: the state of one real-time run (device blocks and headers,
// the two sample rings, the frame processor), the two audio steps of the loop,
// opening and teardown of the streams, and run_live, which ties them to the
// key step. It talks to sound devices only through WaveAudio and never knows
// which backend runs; it does not own the backend.
#pragma once

#include <array>
#include <cstdint>

#include "frame/frame_processor.h"
#include "realtime/key_source.h"
#include "realtime/waveform_audio.h"
#include "spectral/origin_rule.h"

namespace zp {

inline constexpr std::int32_t SAMPLE_RATE = 16000;  // samples per second, both devices
inline constexpr std::int32_t BLOCK_SAMPLES = 160;  // samples per device block: 10 ms
inline constexpr std::int32_t BLOCK_BYTES = BLOCK_SAMPLES * 2;  // 16-bit mono: 320 bytes
inline constexpr std::int32_t BLOCK_COUNT = 8;       // blocks per direction: 80 ms
inline constexpr std::int32_t RING_SIZE = 16000;     // ring positions used: one second
inline constexpr std::int32_t RING_SLOTS = RING_SIZE + 1;  // slot 16000 is never used
inline constexpr std::int32_t PULSE_PERIOD = 8000;   // positions divisible by it get the pulse
inline constexpr double PULSE_LEVEL = 0.9;           // added to the input sample there
inline constexpr double LIVE_SAMPLE_FACTOR = 32768.0;  // 16-bit sample = double x 32768
inline constexpr std::int32_t LIVE_WINDOW_DENOMINATOR = 512;

// The one format both devices are opened with: PCM, mono, 16 kHz, 16 bits.
inline constexpr WAVEFORMATEX LIVE_FORMAT{WAVE_FORMAT_PCM, 1, SAMPLE_RATE, SAMPLE_RATE * 2,
                                          2, 16, 0};

using DeviceBlock = std::array<std::int16_t, BLOCK_SAMPLES>;
using RingArray = std::array<double, RING_SLOTS>;

// About 270 KB (two one-second rings): run_live makes it once on the heap.
struct LiveDriver {
  explicit LiveDriver(OriginRule rule) : processor(LIVE_WINDOW_DENOMINATOR, rule) {}

  WAVEFORMATEX format = LIVE_FORMAT;
  HWAVEIN wave_in = nullptr;
  HWAVEOUT wave_out = nullptr;
  std::array<DeviceBlock, BLOCK_COUNT> in_blocks{};   // data of input header i
  std::array<DeviceBlock, BLOCK_COUNT> out_blocks{};  // data of output header i; silence at start
  std::array<WAVEHDR, BLOCK_COUNT> in_headers{};
  std::array<WAVEHDR, BLOCK_COUNT> out_headers{};
  RingArray input_ring{};   // scaled input samples with the pulse
  RingArray output_ring{};  // the samples to be played
  std::int32_t write_pos = 0;   // last ring position written, both rings
  std::int32_t read_pos = 0;    // last output_ring position read
  std::int32_t next_in = 0;     // the input header the loop waits on
  std::int32_t next_out = 0;    // the output header the loop waits on
  std::int32_t output_due = 0;  // 1 once an input block was drained since the last refill
  std::int32_t mode = 0;        // MODE_THROUGH or MODE_PROCESSING; the key step changes it
  FrameProcessor processor;
};

// Opens both devices, queues 8 silent output blocks and 8 empty input blocks,
// starts playback, then recording.
void open_streams(LiveDriver& driver, WaveAudio& audio);
// Output step: when a block has been drained since the last refill and output
// header next_out is done, fills it from the output ring and queues it again.
// Returns whether it acted.
bool refill_output(LiveDriver& driver, WaveAudio& audio);
// Input step: when input header next_in is done, moves its samples into the
// rings (through the frame processor in Processing) and queues it again.
// Returns whether it acted.
bool drain_input(LiveDriver& driver, WaveAudio& audio);
// Stops recording, pauses playback, releases every prepared header, closes.
void close_streams(LiveDriver& driver, WaveAudio& audio);

// Entry point of both live programs: streams until the key source gives Enter
// (or its end), then tears down. Always returns exit status 0.
int run_live(WaveAudio& audio, KeySource& keys, OriginRule rule);

}  // namespace zp
