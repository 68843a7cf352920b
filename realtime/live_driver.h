// The live driver: the state of one real-time run (device blocks and headers,
// the two sample rings, the frame processor, the delay watch), the two audio
// steps of the loop, opening and teardown of the streams, and run_live, which
// ties them to the key step. It talks to sound devices only through WaveAudio
// and to the keyboard and the screen only through LiveConsole, and never knows which backend
// runs: nothing in it is specific to a platform. It does not own the backend.
#pragma once

#include <array>
#include <cstdint>

#include "frame/crossfade.h"
#include "frame/frame_processor.h"
#include "realtime/live_console.h"
#include "realtime/live_options.h"
#include "realtime/waveform_audio.h"
#include "spectral/origin_rule.h"

namespace zp {

inline constexpr std::int32_t SAMPLE_RATE = 16000;              // samples per second, both devices
inline constexpr std::int32_t BLOCK_SAMPLES = 160;              // samples per device block: 10 ms
inline constexpr std::int32_t BLOCK_BYTES = BLOCK_SAMPLES * 2;  // 16-bit mono: 320 bytes
inline constexpr std::int32_t BLOCK_MILLISECONDS = 1000 * BLOCK_SAMPLES / SAMPLE_RATE;  // 10
inline constexpr std::int32_t BLOCK_COUNT = 8;                  // blocks per direction: 80 ms
inline constexpr std::int32_t RING_SIZE = 16000;                // ring positions used: one second
inline constexpr std::int32_t RING_SLOTS = RING_SIZE + 1;       // slot 16000 is never used
inline constexpr std::int32_t PULSE_PERIOD = 8000;     // positions divisible by it get the pulse
inline constexpr double PULSE_LEVEL = 0.9;             // added to the input sample there
inline constexpr double LIVE_SAMPLE_FACTOR = 32768.0;  // 16-bit sample = double x 32768
inline constexpr std::int32_t LIVE_WINDOW_DENOMINATOR = 512;

// The delay watch. The delay from recording to playing is taken over the
// first drains, once the streams have settled: the median of what the drains
// from DELAY_SETTLE_FROM to DELAY_SETTLE_TO saw, in samples (a sound server's
// latency figures dip now and then by up to 10 ms).
// When it has grown by more than DELAY_SLACK (a stall, an underrun), the
// oldest samples not yet sent are dropped, a block at a time, until it is
// back within the slack; then, once it has been measured for
// DELAY_STEADY_DRAINS drains (a device restarting after an underrun shows its
// own latency again only some blocks later), until it is within half a block
// of the nominal delay. While the streams keep pace the delay never grows, so
// nothing is dropped.
inline constexpr std::int32_t DELAY_SETTLE_FROM = 20;  // drains before the first look: 0.2 s
inline constexpr std::int32_t DELAY_SETTLE_TO = 60;    // the nominal delay is taken until then
inline constexpr std::int32_t DELAY_SLACK = 2 * BLOCK_SAMPLES;  // growth tolerated: 20 ms
inline constexpr std::int32_t DELAY_STEADY_DRAINS = 20;         // 200 ms
inline constexpr std::int32_t DELAY_CHECK_DRAINS = 4;         // between looks while nothing happens
inline constexpr std::int32_t REPORT_INTERVAL = SAMPLE_RATE;  // one message a second at most
inline constexpr std::int32_t HEALTH_CHECK_PASSES = 8;        // idle passes between device checks

// Exit statuses of run_live.
inline constexpr int LIVE_STATUS_OK = 0;             // ended by Enter (or a signal)
inline constexpr int LIVE_STATUS_DEVICE_FAILED = 1;  // a device did not open, or stopped

// The one format both devices are opened with: PCM, mono, 16 kHz, 16 bits.
inline constexpr WAVEFORMATEX LIVE_FORMAT{
    WAVE_FORMAT_PCM, 1, SAMPLE_RATE, SAMPLE_RATE * 2, 2, 16, 0};

using DeviceBlock = std::array<std::int16_t, BLOCK_SAMPLES>;
using RingArray = std::array<double, RING_SLOTS>;

// What the delay watch knows: the nominal delay, whether a catch-up runs,
// and what has been dropped but not yet reported.
struct DelayWatch {
  std::int32_t drains_seen = 0;  // counts up to DELAY_SETTLE_TO, then stays
  std::array<std::int32_t, DELAY_SETTLE_TO - DELAY_SETTLE_FROM> settling{};  // delays seen
  std::int32_t nominal = 0;  // samples, once drains_seen reached DELAY_SETTLE_TO
  bool catching_up = false;
  std::int32_t steady_drains = 0;       // of a catch-up: drains within the slack since a drop
  bool output_side = false;             // the catch-up began on blocks waiting for the output
  std::uint32_t unreported_input = 0;   // samples dropped from input blocks
  std::uint32_t unreported_output = 0;  // samples dropped from the output ring
  bool reported = false;                // a message has been printed
  std::uint32_t last_report = 0;        // the input position at the last message
  bool print_nominal = false;           // the nominal delay is printed once measured
};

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
  RingArray input_ring{};       // scaled input samples with the pulse
  RingArray output_ring{};      // the samples to be played
  std::int32_t write_pos = 0;   // last ring position written, both rings
  std::int32_t read_pos = 0;    // last output_ring position read
  std::int32_t next_in = 0;     // the input header the loop waits on
  std::int32_t next_out = 0;    // the output header the loop waits on
  std::int32_t output_blocks = BLOCK_COUNT;  // output headers in use: the blocks primed with silence
  std::int32_t output_due = 0;  // 1 once an input block was drained since the last refill
  Mode mode = Mode::Through;    // the key step changes it
  std::uint32_t taken = 0;      // samples of the input blocks drained, dropped ones too (mod 2^32)
  std::uint32_t written = 0;    // samples of the output blocks written, silent ones too (mod 2^32)
  DelayWatch delay;
  bool device_failed = false;  // an operation reported a device that stopped working
  FrameProcessor processor;    // fed in both modes, so that a switch can fade between them
  Crossfade fade{SAMPLE_RATE, false};  // from Through to Processing and back
};

// Opens both devices, queues output_blocks silent output blocks (8 unless
// asked for less) and 8 empty input blocks, starts playback, then recording. False when a device did not open (its
// backend has said why); nothing is left open then.
bool open_streams(LiveDriver& driver, WaveAudio& audio);
// Output step: when a block has been drained since the last refill and output
// header next_out is done, fills it from the output ring and queues it again.
// Returns whether it acted.
bool refill_output(LiveDriver& driver, WaveAudio& audio);
// Input step: when input header next_in is done, moves its samples into the
// rings (the output ring gets the frame processor's output in Processing) and
// queues it again. While the delay watch catches up it drops the oldest block
// not yet sent instead: one left unsent in the ring, else this one. Returns
// whether it acted.
bool drain_input(LiveDriver& driver, WaveAudio& audio);
// Whether both devices still work, asked of their positions; sets
// device_failed when one does not.
bool devices_working(LiveDriver& driver, WaveAudio& audio);
// Stops recording, pauses playback, releases every prepared header, closes.
void close_streams(LiveDriver& driver, WaveAudio& audio);

// Entry point of both live programs: streams until the key source gives Enter
// (or its end), then tears down. LIVE_STATUS_OK, or LIVE_STATUS_DEVICE_FAILED
// when a device did not open or stopped working during the run.
// options.latency_ms sets output_blocks (10 ms each), and the backend's
// latency hint; with latency_given the delay measured once the streams have
// settled is printed on standard error.
int run_live(WaveAudio& audio, LiveConsole& console, OriginRule rule, const LiveOptions& options = {});

}  // namespace zp
