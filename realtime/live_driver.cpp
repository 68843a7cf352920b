// Streaming through the waveform-audio layer: opening, the two audio steps,
// the delay watch, teardown and the loop. Every ring position is advanced
// before it is used, so the first sample lands at position 1 and 0 follows
// 15999. The done flags drive the loop; the results that say a device has
// stopped working (opening, queueing, positions) end the run.
#include "realtime/live_driver.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "frame/sample_conversion.h"
#include "realtime/console.h"

namespace zp {
namespace {

std::int32_t next_position(std::int32_t position) { return (position + 1) % RING_SIZE; }
std::int32_t next_header(std::int32_t index) { return (index + 1) % BLOCK_COUNT; }
std::int32_t next_output_header(const LiveDriver& driver, std::int32_t index) {
  return (index + 1) % driver.output_blocks;
}


bool is_done(WAVEHDR& header) { return (load_flags(header) & WHDR_DONE) != 0; }
bool is_prepared(WAVEHDR& header) { return (load_flags(header) & WHDR_PREPARED) != 0; }

// The fields the driver owns before every prepare; dwBufferLength is set once
// at opening and never changes.
void point_at_block(WAVEHDR& header, DeviceBlock& block) {
  header.lpData = reinterpret_cast<char*>(block.data());
  store_flags(header, 0);
}

// Ring positions written but not yet sent to the output device: whole blocks.
std::int32_t ring_lag(const LiveDriver& driver) {
  return (driver.write_pos - driver.read_pos + RING_SIZE) % RING_SIZE;
}

// One input block into the rings: scaled, with the pulse at every ring
// position divisible by PULSE_PERIOD, into the input ring; into the output
// ring as it is in Through, as the frame processor gives it back in
// Processing. The processor takes every block in both modes, so that at a
// switch either way both streams are there for the crossfade, which begins
// with the block's first sample.
void take_block(LiveDriver& driver, const DeviceBlock& block) {
  std::array<double, BLOCK_SAMPLES> input{};
  std::array<double, BLOCK_SAMPLES> processed{};
  std::int32_t position = driver.write_pos;
  for (std::size_t j = 0; j < input.size(); ++j) {
    position = next_position(position);
    const double x = to_input_sample(block[j]);
    input[j] = position % PULSE_PERIOD == 0 ? x + PULSE_LEVEL : x;
  }
  driver.processor.process_block(input.data(), processed.data(), input.size());
  driver.fade.set_processed(driver.mode == Mode::Processing);
  for (std::size_t j = 0; j < input.size(); ++j) {
    driver.write_pos = next_position(driver.write_pos);
    const auto p = static_cast<std::size_t>(driver.write_pos);
    driver.input_ring[p] = input[j];
    driver.output_ring[p] = driver.fade.mix(input[j], processed[j]);
  }
}

bool read_positions(LiveDriver& driver, WaveAudio& audio, MMTIME& in, MMTIME& out) {
  in = MMTIME{TIME_SAMPLES, {0}};
  out = MMTIME{TIME_SAMPLES, {0}};
  if (audio.waveInGetPosition(driver.wave_in, &in, MMTIME_SIZE) != MMSYSERR_NOERROR ||
      audio.waveOutGetPosition(driver.wave_out, &out, MMTIME_SIZE) != MMSYSERR_NOERROR) {
    driver.device_failed = true;
    return false;
  }
  return true;
}

// What was dropped, one line a side, no sooner than REPORT_INTERVAL after the
// last line: a long catch-up, or several close together, make one line.
void report_drops(DelayWatch& watch, std::uint32_t input_position) {
  if (watch.unreported_input == 0 && watch.unreported_output == 0) return;
  if (watch.reported && input_position - watch.last_report < REPORT_INTERVAL) return;
  const auto milliseconds = [](std::uint32_t samples) {
    return static_cast<unsigned long>(samples) * 1000ul / static_cast<unsigned long>(SAMPLE_RATE);
  };
  if (watch.unreported_input > 0) {
    std::fprintf(stderr, "input %lu ms behind after a stall; dropped to catch up\n",
                 milliseconds(watch.unreported_input));
  }
  if (watch.unreported_output > 0) {
    std::fprintf(stderr, "output %lu ms behind after a stall; dropped to catch up\n",
                 milliseconds(watch.unreported_output));
  }
  watch.unreported_input = 0;
  watch.unreported_output = 0;
  watch.reported = true;
  watch.last_report = input_position;
}

// The first drains: the nominal delay is the median of those seen from
// DELAY_SETTLE_FROM on.
void settle(DelayWatch& watch, std::int32_t delay) {
  if (watch.drains_seen >= DELAY_SETTLE_FROM) {
    watch.settling[static_cast<std::size_t>(watch.drains_seen - DELAY_SETTLE_FROM)] = delay;
  }
  if (++watch.drains_seen < DELAY_SETTLE_TO) return;
  const auto middle = watch.settling.begin() + watch.settling.size() / 2;
  std::nth_element(watch.settling.begin(), middle, watch.settling.end());
  watch.nominal = *middle;
  if (watch.print_nominal) {
    std::fprintf(stderr, "delay from input to output: %ld ms\n",
                 static_cast<long>(watch.nominal) * 1000L / SAMPLE_RATE);
  }
}

enum class Drop { nothing, input_block, ring_block };

// The oldest samples not yet sent: a block left unsent in the ring, else the
// block being drained. A catch-up is reported as the side where it began:
// the output, when it found blocks waiting in the ring (the output device
// fell behind), else the input (the input device held a backlog).
Drop drop_oldest(LiveDriver& driver, bool first_of_catch_up) {
  DelayWatch& watch = driver.delay;
  const bool from_ring = ring_lag(driver) > 0;
  if (first_of_catch_up) watch.output_side = from_ring;
  (watch.output_side ? watch.unreported_output : watch.unreported_input) += BLOCK_SAMPLES;
  return from_ring ? Drop::ring_block : Drop::input_block;
}

// At every drain, before the block is taken: the delay a sample recorded now
// would have, in samples, is what the input device holds beyond the blocks
// taken (this one included), what the ring holds unsent, and what the output
// device has still to play. It stays the same while both devices keep pace;
// a stall or an underrun makes it grow, and then the oldest samples not yet
// sent go.
Drop watch_delay(LiveDriver& driver, WaveAudio& audio) {
  DelayWatch& watch = driver.delay;
  // Asking a device its position costs (a sound server's client locks and
  // computes): while nothing happens, one drain in DELAY_CHECK_DRAINS asks.
  const bool steady = watch.drains_seen >= DELAY_SETTLE_TO && !watch.catching_up;
  if (steady && (driver.taken / BLOCK_SAMPLES) % DELAY_CHECK_DRAINS != 0) return Drop::nothing;
  MMTIME in{};
  MMTIME out{};
  if (!read_positions(driver, audio, in, out)) return Drop::nothing;
  const auto held = static_cast<std::int32_t>(in.u.sample - driver.taken);
  const auto queued = static_cast<std::int32_t>(driver.written - out.u.sample);
  const std::int32_t delay = held + ring_lag(driver) + queued;
  if (watch.drains_seen < DELAY_SETTLE_TO) {
    settle(watch, delay);
    return Drop::nothing;
  }
  const std::int32_t excess = delay - watch.nominal;
  if (!watch.catching_up) {
    if (excess <= DELAY_SLACK) {
      report_drops(watch, in.u.sample);
      return Drop::nothing;
    }
    watch.catching_up = true;
    watch.steady_drains = 0;
    return drop_oldest(driver, true);
  }
  // A catch-up: back within the slack first; then, once the devices have
  // shown their delay for DELAY_STEADY_DRAINS drains (a device restarting
  // after an underrun reports its own latency only once it plays again), to
  // within half a block of the nominal delay.
  if (excess > DELAY_SLACK) {
    watch.steady_drains = 0;
    return drop_oldest(driver, false);
  }
  if (++watch.steady_drains < DELAY_STEADY_DRAINS) return Drop::nothing;
  if (excess > BLOCK_SAMPLES / 2) {
    watch.steady_drains = 0;
    return drop_oldest(driver, false);
  }
  watch.catching_up = false;
  report_drops(watch, in.u.sample);
  return Drop::nothing;
}

}  // namespace

bool open_streams(LiveDriver& driver, WaveAudio& audio) {
  if (audio.waveInOpen(&driver.wave_in, 0, &driver.format, 0, 0, CALLBACK_NULL) !=
      MMSYSERR_NOERROR) {
    return false;
  }
  for (WAVEHDR& header : driver.in_headers) header = WAVEHDR{};
  if (audio.waveOutOpen(&driver.wave_out, 0, &driver.format, 0, 0, CALLBACK_NULL) !=
      MMSYSERR_NOERROR) {
    audio.waveInClose(driver.wave_in);
    return false;
  }
  audio.waveOutPause(driver.wave_out);
  for (WAVEHDR& header : driver.out_headers) header = WAVEHDR{};

  for (std::size_t i = 0; i < BLOCK_COUNT; ++i) {
    if (i < static_cast<std::size_t>(driver.output_blocks)) {
      WAVEHDR& out = driver.out_headers[i];
      point_at_block(out, driver.out_blocks[i]);
      out.dwBufferLength = BLOCK_BYTES;
      audio.waveOutPrepareHeader(driver.wave_out, &out, WAVEHDR_SIZE);
      audio.waveOutWrite(driver.wave_out, &out, WAVEHDR_SIZE);
    }

    WAVEHDR& in = driver.in_headers[i];
    point_at_block(in, driver.in_blocks[i]);
    in.dwBufferLength = BLOCK_BYTES;
    audio.waveInPrepareHeader(driver.wave_in, &in, WAVEHDR_SIZE);
    audio.waveInAddBuffer(driver.wave_in, &in, WAVEHDR_SIZE);
  }

  // Playback starts just before recording, with output_blocks of silence
  // queued (1280 samples by default).
  audio.waveOutRestart(driver.wave_out);
  audio.waveInStart(driver.wave_in);
  driver.next_in = 0;
  driver.next_out = 0;
  driver.output_due = 0;
  driver.taken = 0;
  driver.written = static_cast<std::uint32_t>(driver.output_blocks * BLOCK_SAMPLES);
  return true;
}

bool refill_output(LiveDriver& driver, WaveAudio& audio) {
  const auto index = static_cast<std::size_t>(driver.next_out);
  WAVEHDR& header = driver.out_headers[index];
  if (driver.output_due != 1 || !is_done(header)) return false;

  // The block is filled while its header is still prepared: the device no
  // longer needs a block it has marked done.
  DeviceBlock& block = driver.out_blocks[index];
  for (std::int16_t& sample : block) {
    driver.read_pos = next_position(driver.read_pos);
    sample = saturate_to_int16(driver.output_ring[static_cast<std::size_t>(driver.read_pos)] *
                               LIVE_SAMPLE_FACTOR);
  }
  audio.waveOutUnprepareHeader(driver.wave_out, &header, WAVEHDR_SIZE);
  point_at_block(header, block);
  audio.waveOutPrepareHeader(driver.wave_out, &header, WAVEHDR_SIZE);
  if (audio.waveOutWrite(driver.wave_out, &header, WAVEHDR_SIZE) != MMSYSERR_NOERROR) {
    driver.device_failed = true;
  }
  driver.written += BLOCK_SAMPLES;

  driver.next_out = next_output_header(driver, driver.next_out);
  driver.output_due = 0;
  return true;
}

bool drain_input(LiveDriver& driver, WaveAudio& audio) {
  const auto index = static_cast<std::size_t>(driver.next_in);
  WAVEHDR& header = driver.in_headers[index];
  if (!is_done(header)) return false;

  audio.waveInUnprepareHeader(driver.wave_in, &header, WAVEHDR_SIZE);
  // Every completed block is taken as 160 samples; dwBytesRecorded is not read.
  const Drop drop = watch_delay(driver, audio);
  if (drop != Drop::input_block) take_block(driver, driver.in_blocks[index]);
  if (drop == Drop::ring_block) driver.read_pos = (driver.read_pos + BLOCK_SAMPLES) % RING_SIZE;
  store_flags(header, 0);
  audio.waveInPrepareHeader(driver.wave_in, &header, WAVEHDR_SIZE);
  if (audio.waveInAddBuffer(driver.wave_in, &header, WAVEHDR_SIZE) != MMSYSERR_NOERROR) {
    driver.device_failed = true;
  }
  driver.taken += BLOCK_SAMPLES;

  driver.next_in = next_header(driver.next_in);
  if (drop != Drop::input_block) driver.output_due = 1;
  return true;
}

bool devices_working(LiveDriver& driver, WaveAudio& audio) {
  MMTIME in{};
  MMTIME out{};
  return read_positions(driver, audio, in, out);
}

void close_streams(LiveDriver& driver, WaveAudio& audio) {
  // Recording stops and playback holds before any header is released, so no
  // device uses a block after that.
  audio.waveInStop(driver.wave_in);
  for (WAVEHDR& header : driver.in_headers) {
    if (is_prepared(header)) audio.waveInUnprepareHeader(driver.wave_in, &header, WAVEHDR_SIZE);
  }
  audio.waveInClose(driver.wave_in);
  audio.waveOutPause(driver.wave_out);
  for (WAVEHDR& header : driver.out_headers) {
    if (is_prepared(header)) audio.waveOutUnprepareHeader(driver.wave_out, &header, WAVEHDR_SIZE);
  }
  audio.waveOutClose(driver.wave_out);
}

int run_live(WaveAudio& audio, LiveConsole& console, OriginRule rule, const LiveOptions& options) {
  // Made once, before the streams open, and kept for the whole run: too
  // large to put carelessly on a stack.
  auto driver = std::make_unique<LiveDriver>(rule);
  driver->output_blocks = std::clamp(options.latency_ms / BLOCK_MILLISECONDS, 1, BLOCK_COUNT);
  driver->delay.print_nominal = options.latency_given;
  audio.set_latency_hint(driver->output_blocks * BLOCK_MILLISECONDS);
  if (!open_streams(*driver, audio)) return LIVE_STATUS_DEVICE_FAILED;
  console.show_controls(driver->mode);
  std::int32_t idle_passes = 0;  // since the last drain
  for (;;) {
    const bool refilled = refill_output(*driver, audio);
    const bool drained = drain_input(*driver, audio);
    if (driver->device_failed || poll_console(console, driver->mode)) break;
    if (drained) idle_passes = 0;
    // Nothing to do this pass: sleep until a block may be done, a device may
    // have failed, or a key may be waiting. A key still unread keeps wait_fd
    // readable, so the wait never delays a key, and a pass that moved a
    // block never waits. Every drain asks the devices' positions; without
    // drains they are asked every HEALTH_CHECK_PASSES idle passes, which a
    // device that stopped working makes come at once.
    if (!refilled && !drained) {
      if (++idle_passes % HEALTH_CHECK_PASSES == 0 && !devices_working(*driver, audio)) break;
      audio.wait_for_activity(console.wait_fd());
    }
  }
  close_streams(*driver, audio);
  return driver->device_failed ? LIVE_STATUS_DEVICE_FAILED : LIVE_STATUS_OK;
}

}  // namespace zp
