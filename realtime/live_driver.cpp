// Streaming through the waveform-audio layer: opening, the two audio steps,
// teardown and the loop. Every ring position is advanced before it is used,
// so the first sample lands at position 1 and 0 follows 15999. No result code
// of a device operation is examined: only the done flags drive the loop.
#include "realtime/live_driver.h"

#include <memory>

#include "realtime/console.h"

namespace zp {
namespace {

std::int32_t next_position(std::int32_t position) { return (position + 1) % RING_SIZE; }
std::int32_t next_header(std::int32_t index) { return (index + 1) % BLOCK_COUNT; }

// y x 32768 truncated toward zero through 64 bits, low 16 bits kept: no
// clipping, so a value past full scale wraps around.
std::int16_t to_live_sample(double y) {
  const auto wide = static_cast<std::int64_t>(y * LIVE_SAMPLE_FACTOR);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(wide));
}

bool is_done(WAVEHDR& header) { return (load_flags(header) & WHDR_DONE) != 0; }
bool is_prepared(WAVEHDR& header) { return (load_flags(header) & WHDR_PREPARED) != 0; }

// The fields the driver owns before every prepare; dwBufferLength is set once
// at opening and never changes.
void point_at_block(WAVEHDR& header, DeviceBlock& block) {
  header.lpData = reinterpret_cast<char*>(block.data());
  store_flags(header, 0);
}

}  // namespace

void open_streams(LiveDriver& driver, WaveAudio& audio) {
  audio.waveInOpen(&driver.wave_in, 0, &driver.format, 0, 0, CALLBACK_NULL);
  for (WAVEHDR& header : driver.in_headers) header = WAVEHDR{};
  audio.waveOutOpen(&driver.wave_out, 0, &driver.format, 0, 0, CALLBACK_NULL);
  audio.waveOutPause(driver.wave_out);
  for (WAVEHDR& header : driver.out_headers) header = WAVEHDR{};

  for (std::size_t i = 0; i < BLOCK_COUNT; ++i) {
    WAVEHDR& out = driver.out_headers[i];
    point_at_block(out, driver.out_blocks[i]);
    out.dwBufferLength = BLOCK_BYTES;
    audio.waveOutPrepareHeader(driver.wave_out, &out, WAVEHDR_SIZE);
    audio.waveOutWrite(driver.wave_out, &out, WAVEHDR_SIZE);

    WAVEHDR& in = driver.in_headers[i];
    point_at_block(in, driver.in_blocks[i]);
    in.dwBufferLength = BLOCK_BYTES;
    audio.waveInPrepareHeader(driver.wave_in, &in, WAVEHDR_SIZE);
    audio.waveInAddBuffer(driver.wave_in, &in, WAVEHDR_SIZE);
  }

  // Playback starts just before recording, with 1280 samples of silence queued.
  audio.waveOutRestart(driver.wave_out);
  audio.waveInStart(driver.wave_in);
  driver.next_in = 0;
  driver.next_out = 0;
  driver.output_due = 0;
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
    sample = to_live_sample(driver.output_ring[static_cast<std::size_t>(driver.read_pos)]);
  }
  audio.waveOutUnprepareHeader(driver.wave_out, &header, WAVEHDR_SIZE);
  point_at_block(header, block);
  audio.waveOutPrepareHeader(driver.wave_out, &header, WAVEHDR_SIZE);
  audio.waveOutWrite(driver.wave_out, &header, WAVEHDR_SIZE);

  driver.next_out = next_header(driver.next_out);
  driver.output_due = 0;
  return true;
}

bool drain_input(LiveDriver& driver, WaveAudio& audio) {
  const auto index = static_cast<std::size_t>(driver.next_in);
  WAVEHDR& header = driver.in_headers[index];
  if (!is_done(header)) return false;

  audio.waveInUnprepareHeader(driver.wave_in, &header, WAVEHDR_SIZE);
  // Every completed block is taken as 160 samples; dwBytesRecorded is not read.
  for (const std::int16_t sample : driver.in_blocks[index]) {
    driver.write_pos = next_position(driver.write_pos);
    const auto p = static_cast<std::size_t>(driver.write_pos);
    const double x = static_cast<double>(sample) / LIVE_SAMPLE_FACTOR;
    driver.input_ring[p] = (driver.write_pos % PULSE_PERIOD == 0) ? x + PULSE_LEVEL : x;
    driver.output_ring[p] = driver.input_ring[p];
    if (driver.mode == MODE_PROCESSING) {
      driver.output_ring[p] = driver.processor.push_sample(driver.input_ring[p]);
    }
  }
  store_flags(header, 0);
  audio.waveInPrepareHeader(driver.wave_in, &header, WAVEHDR_SIZE);
  audio.waveInAddBuffer(driver.wave_in, &header, WAVEHDR_SIZE);

  driver.next_in = next_header(driver.next_in);
  driver.output_due = 1;
  return true;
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

int run_live(WaveAudio& audio, KeySource& keys, OriginRule rule) {
  // Made once, before the streams open, and kept for the whole run: too
  // large to put carelessly on a stack.
  auto driver = std::make_unique<LiveDriver>(rule);
  open_streams(*driver, audio);
  print_controls();
  for (;;) {
    const bool refilled = refill_output(*driver, audio);
    const bool drained = drain_input(*driver, audio);
    if (poll_console(keys, driver->mode)) break;
    // Nothing to do this pass: sleep until a block may be done or a key may
    // be waiting. A key still unread keeps wait_fd readable, so the wait
    // never delays a key, and a pass that moved a block never waits.
    if (!refilled && !drained) audio.wait_for_activity(keys.wait_fd());
  }
  close_streams(*driver, audio);
  return 0;
}

}  // namespace zp
