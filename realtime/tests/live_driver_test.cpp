// The live driver on the simulated device: the silent start, block pairing
// and the pulse in Through, saturation, the one-block lag after two drains,
// mode switches as crossfades, ring wrap, the order of opening and teardown,
// the delay after a stall or an underrun, devices that fail to open or stop
// working, and a run that ends on Enter whatever the devices do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "realtime/console.h"
#include "realtime/live_driver.h"
#include "realtime/simulated_audio.h"
#include "realtime/tests/start_lines.h"
#include "tools/test_signals.h"

namespace zp {
namespace {

using live_rig::PRINTED_START_LINES;

constexpr std::size_t BLOCK = BLOCK_SAMPLES;
constexpr std::size_t SILENT_SAMPLES = BLOCK * BLOCK_COUNT;  // 1280

// What the devices complete, and the key pressed, at one key test of the loop.
struct Step {
  int inputs = 0;
  int outputs = 0;
  int key = -1;
  const char* stops = nullptr;  // "input" or "output": that device stops working first
};
using Script = std::vector<Step>;

Script paced(int blocks) { return Script(static_cast<std::size_t>(blocks), Step{1, 1, -1}); }
Script idle(int passes) { return Script(static_cast<std::size_t>(passes), Step{}); }
Script press(int key) { return {Step{0, 0, key}}; }
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each key test runs the next step of the script; when the script is over,
// Enter. Completions made in one pass are seen by the next pass's audio steps.
class ScriptedKeys : public LiveConsole {
 public:
  ScriptedKeys(SimulatedAudio& audio, Script script) : audio_(audio), script_(std::move(script)) {}
  bool key_waiting() override {
    if (pending_ < 0) {
      if (next_ < script_.size()) {
        const Step& step = script_[next_++];
        if (step.stops != nullptr && std::string(step.stops) == "input") audio_.stop_input("gone");
        if (step.stops != nullptr && std::string(step.stops) == "output")
          audio_.stop_output("gone");
        audio_.complete_output(step.outputs);
        audio_.complete_input(step.inputs);
        pending_ = step.key;
      } else {
        pending_ = KEY_ENTER;
      }
    }
    return pending_ >= 0;
  }
  int read_key() override { return std::exchange(pending_, -1); }
  int wait_fd() const override { return 42; }  // any value: handed to wait_for_activity

 private:
  SimulatedAudio& audio_;
  Script script_;
  std::size_t next_ = 0;
  int pending_ = -1;
};

// A recording of the speech-like test signal.
std::vector<std::int16_t> recording(std::size_t samples) {
  return test_signals::speech_like_16(SAMPLE_RATE, samples, 1);
}

// y x 32768 truncated toward zero, saturated to the 16-bit range.
std::int16_t to_sample(double y) {
  return static_cast<std::int16_t>(std::clamp(y * 32768.0, -32768.0, 32767.0));
}
// Input sample n (from 0) as the rings hold it: the 8000th, 16000th, ... gets the pulse.
double ring_value(std::size_t n, std::int16_t s) {
  const double x = static_cast<double>(s) / 32768.0;
  return (n + 1) % 8000 == 0 ? x + 0.9 : x;
}
std::int16_t through(std::size_t n, std::int16_t s) { return to_sample(ring_value(n, s)); }

// The index of the first sample where `played` leaves 1280 zeros followed by
// `expected`, or -1 when it does not (over the length played).
long first_difference(const std::vector<std::int16_t>& played,
                      const std::vector<std::int16_t>& expected) {
  for (std::size_t i = 0; i < played.size(); ++i) {
    const std::int16_t want = i < SILENT_SAMPLES ? 0 : expected.at(i - SILENT_SAMPLES);
    if (played[i] != want) return static_cast<long>(i);
  }
  return -1;
}

std::size_t count_calls(const SimulatedAudio& audio, const std::string& operation) {
  std::size_t n = 0;
  for (const SimulatedCall& c : audio.calls()) n += c.operation == operation ? 1 : 0;
  return n;
}

// run_live end to end over the simulated device, its console output captured.
struct LiveRun {
  SimulatedAudio audio;
  std::string printed;
  int status = -1;

  void run(Script script, OriginRule rule = OriginRule::adjacent(), const LiveOptions& options = {}) {
    ScriptedKeys keys(audio, std::move(script));
    testing::internal::CaptureStdout();
    status = run_live(audio, keys, rule, options);
    printed = testing::internal::GetCapturedStdout();
  }
};

// The driver's steps by hand, for tests that look at its state between passes.
struct Streams {
  SimulatedAudio audio;
  std::unique_ptr<LiveDriver> driver = std::make_unique<LiveDriver>(OriginRule::adjacent());

  Streams() { open_streams(*driver, audio); }
  // One tick of both devices, then the loop's two audio steps.
  void pass(int inputs = 1, int outputs = 1) {
    audio.complete_output(outputs);
    audio.complete_input(inputs);
    refill_output(*driver, audio);
    drain_input(*driver, audio);
  }
  std::int32_t lag() const {
    return (driver->write_pos - driver->read_pos + RING_SIZE) % RING_SIZE;
  }
};

TEST(LiveDriverTest, ThroughPlaysEightSilentBlocksThenEachInputBlockWithThePulse) {
  std::vector<std::int16_t> recorded = recording(260 * BLOCK);
  recorded[7999] = 0;  // pulse positions: the 8000th, 16000th and 24000th sample
  recorded[15999] = 3276;
  recorded[23999] = 3277;
  recorded[31999] = 32767;
  recorded[39999] = -32768;
  LiveRun live;
  live.audio.record(recorded);
  live.run(paced(270));

  ASSERT_EQ(live.audio.played().size(), 270 * BLOCK);
  std::vector<std::int16_t> expected(recorded.size());
  for (std::size_t n = 0; n < recorded.size(); ++n) expected[n] = through(n, recorded[n]);
  expected.resize(270 * BLOCK, 0);  // recorded past its end: zeros
  EXPECT_EQ(first_difference(live.audio.played(), expected), -1);
  EXPECT_EQ(live.audio.played()[SILENT_SAMPLES + 7999], 29491);
  EXPECT_EQ(live.audio.played()[SILENT_SAMPLES + 15999], 32767);
  // Past full scale the output saturates: it never wraps to the other sign.
  EXPECT_EQ(live.audio.played()[SILENT_SAMPLES + 23999], 32767);
  EXPECT_EQ(live.audio.played()[SILENT_SAMPLES + 31999], 32767);
  EXPECT_EQ(live.audio.played()[SILENT_SAMPLES + 39999], -3276);
  EXPECT_EQ(live.audio.played()[SILENT_SAMPLES + 7998], recorded[7998]);
  EXPECT_EQ(live.status, 0);
  EXPECT_EQ(live.printed, PRINTED_START_LINES);
  EXPECT_TRUE(live.audio.misuse().empty()) << live.audio.misuse().front();
}

// --latency: the silence queued at the start is that many milliseconds, in
// blocks; after it each input block plays as it does by default, and only
// that many output headers are ever queued.
TEST(LiveDriverTest, ALowerLatencyPrimesFewerSilentBlocks) {
  const std::vector<std::int16_t> recorded = recording(100 * BLOCK);
  for (const std::int32_t ms : {10, 20, 50, 80}) {
    SCOPED_TRACE(ms);
    LiveRun live;
    live.audio.record(recorded);
    live.run(paced(100), OriginRule::adjacent(), LiveOptions{.latency_ms = ms, .latency_given = false});
    const auto silent = static_cast<std::size_t>(ms / 10) * BLOCK;
    const auto& played = live.audio.played();
    ASSERT_GE(played.size(), silent + 90 * BLOCK);
    for (std::size_t i = 0; i < played.size(); ++i) {
      const std::int16_t want = i < silent ? 0 : through(i - silent, recorded[i - silent]);
      ASSERT_EQ(played[i], want) << "sample " << i;
    }
    std::set<const WAVEHDR*> written;
    for (const SimulatedCall& c : live.audio.calls()) {
      if (c.operation == "waveOutWrite") written.insert(c.header);
    }
    EXPECT_EQ(written.size(), static_cast<std::size_t>(ms / 10));
    EXPECT_EQ(live.printed, PRINTED_START_LINES);
    EXPECT_TRUE(live.audio.misuse().empty()) << live.audio.misuse().front();
  }
}

TEST(LiveDriverTest, NothingIsRefilledBeforeTheFirstInputBlock) {
  LiveRun live;
  live.audio.record(recording(BLOCK));
  // The output device plays all 8 silent blocks; only then does one input block arrive.
  live.run(Script{Step{0, BLOCK_COUNT, -1}} + idle(5) + Script{Step{1, 0, -1}} + idle(2));

  const auto& calls = live.audio.calls();
  std::size_t writes = 0;
  std::size_t ninth_write = 0;
  std::size_t first_drain = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].operation == "waveOutWrite" && ++writes == BLOCK_COUNT + 1) ninth_write = i;
    if (calls[i].operation == "waveInUnprepareHeader" && first_drain == 0) first_drain = i;
  }
  ASSERT_EQ(writes, BLOCK_COUNT + 1u);
  EXPECT_LT(first_drain, ninth_write);
  EXPECT_EQ(live.audio.played(), std::vector<std::int16_t>(SILENT_SAMPLES, 0));
  EXPECT_TRUE(live.audio.misuse().empty());
}

TEST(LiveDriverTest, TwoDrainsBeforeARefillDelayTheOutputOneBlockForGood) {
  Streams s;
  const std::vector<std::int16_t> recorded = recording(260 * BLOCK);
  s.audio.record(recorded);
  for (int k = 0; k < 30; ++k) {
    s.pass();
    ASSERT_EQ(s.lag(), BLOCK_SAMPLES) << "block " << k;
  }
  // The output device falls behind. Playback started one block ahead of the
  // first drain, so the first late tick still finds a done header; the
  // second makes two drains with no refill between them.
  s.pass(1, 0);
  EXPECT_EQ(s.lag(), BLOCK_SAMPLES);
  s.pass(1, 0);
  EXPECT_EQ(s.lag(), 2 * BLOCK_SAMPLES);
  for (int k = 0; k < 220; ++k) {  // past the ring's wrap
    s.pass();
    ASSERT_EQ(s.lag(), 2 * BLOCK_SAMPLES) << "block " << k;
  }
  close_streams(*s.driver, s.audio);

  std::vector<std::int16_t> expected(recorded.size());
  for (std::size_t n = 0; n < recorded.size(); ++n) expected[n] = through(n, recorded[n]);
  EXPECT_EQ(s.audio.played().size(), 250 * BLOCK);  // nothing skipped, nothing repeated
  EXPECT_EQ(first_difference(s.audio.played(), expected), -1);
  EXPECT_TRUE(s.audio.misuse().empty());
}

// The frame processor takes every block in both modes; a block drained in
// Processing plays its output, one drained in Through plays the input, each
// exactly but for the crossfade from the other over the first samples of the
// block after a switch (the first switch included). The mode applies to
// whole blocks.
TEST(LiveDriverTest, EverySwitchFadesBetweenTheStreamsOnWholeBlocks) {
  const Script script = paced(5) + press(KEY_SPACE) + paced(40) + press(KEY_SPACE) +
                        press(KEY_SPACE) + paced(15) + press(KEY_SPACE) + paced(20) +
                        press(KEY_SPACE) + paced(50) + press(KEY_SPACE) + paced(10);
  const std::vector<std::int16_t> recorded = recording(140 * BLOCK);
  const OriginRule rule = LIVE_PITCH_RULE;
  LiveRun live;
  live.audio.record(recorded);
  live.run(script, rule);

  // The reference: a fresh processor fed every sample, as one stream, and a
  // crossfade set at each block's start.
  auto reference = std::make_unique<FrameProcessor>(512, rule);
  Crossfade fade(SAMPLE_RATE, false);
  std::vector<std::int16_t> expected;
  Mode mode = Mode::Through;
  std::size_t changed = 0;
  std::size_t mixed = 0;
  for (const Step& step : script) {
    if (step.key == KEY_SPACE) mode = mode == Mode::Through ? Mode::Processing : Mode::Through;
    for (int b = 0; b < step.inputs; ++b) {
      fade.set_processed(mode == Mode::Processing);
      const std::size_t first = expected.size();
      for (std::size_t n = first; n < first + BLOCK; ++n) {
        const double x = ring_value(n, recorded[n]);
        const double y = reference->push_sample(x);
        mixed += fade.settled() ? 0 : 1;
        expected.push_back(to_sample(fade.mix(x, y)));
        if (fade.settled()) {
          EXPECT_EQ(expected.back(), mode == Mode::Processing ? to_sample(y) : to_sample(x));
        }
        changed += expected.back() != through(n, recorded[n]) ? 1 : 0;
      }
    }
  }
  EXPECT_GT(changed, 10000u);  // processing really alters the signal
  EXPECT_EQ(mixed, 4u * static_cast<std::size_t>(crossfade_length(SAMPLE_RATE)));  // 4 switches
  ASSERT_GE(live.audio.played().size(), SILENT_SAMPLES + 130 * BLOCK);
  EXPECT_EQ(first_difference(live.audio.played(), expected), -1);
  EXPECT_EQ(live.printed,
            PRINTED_START_LINES + "Processing\nThrough\nProcessing\nThrough\nProcessing\nThrough\n");
  EXPECT_TRUE(live.audio.misuse().empty());
}

// A sine through the first switch to Processing, early or late: no run of
// zeros, as a processor that had been waiting would give.
TEST(LiveDriverTest, TheFirstSwitchPlaysNoRunOfZeros) {
  for (const int blocks_before : {3, 40}) {
    SCOPED_TRACE(blocks_before);
    std::vector<std::int16_t> sine(120 * BLOCK);
    for (std::size_t n = 0; n < sine.size(); ++n) {
      sine[n] =
          static_cast<std::int16_t>(std::lround(8000.0 * std::sin(0.05 * static_cast<double>(n))));
    }
    LiveRun live;
    live.audio.record(sine);
    live.run(paced(blocks_before) + press(KEY_SPACE) + paced(60));
    const auto& played = live.audio.played();
    ASSERT_GE(played.size(), SILENT_SAMPLES + (blocks_before + 50) * BLOCK);
    // From 600 samples on (past the processor's own start) up to past the switch.
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t i = SILENT_SAMPLES + 600; i < played.size(); ++i) {
      run = std::abs(played[i]) < 30 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 8u);  // a sine of period 126 samples is near zero for a few samples only
  }
}

// Loud input in Processing: what the processor gives past full scale is
// played at full scale, never wrapped around.
TEST(LiveDriverTest, ProcessedOutputSaturates) {
  std::vector<std::int16_t> loud(60 * BLOCK);
  for (std::size_t n = 0; n < loud.size(); ++n) loud[n] = (n / 40) % 2 == 0 ? 32767 : -32768;
  LiveRun live;
  live.audio.record(loud);
  live.run(press(KEY_SPACE) + paced(60));

  auto reference = std::make_unique<FrameProcessor>(512, OriginRule::adjacent());
  Crossfade fade(SAMPLE_RATE, false);  // the switch fades from the input first
  fade.set_processed(true);
  std::vector<std::int16_t> expected;
  std::size_t beyond = 0;
  for (std::size_t n = 0; n < loud.size(); ++n) {
    const double y = reference->push_sample(ring_value(n, loud[n]));
    beyond += std::abs(y) >= 1.0 ? 1 : 0;
    expected.push_back(to_sample(fade.mix(ring_value(n, loud[n]), y)));
  }
  EXPECT_GT(beyond, 100u);  // the test reaches past full scale
  EXPECT_EQ(first_difference(live.audio.played(), expected), -1);
}

TEST(LiveDriverTest, PositionsWrapAfter15999AndSlot16000IsNeverUsed) {
  Streams s;
  const std::vector<std::int16_t> recorded = recording(101 * BLOCK);
  s.audio.record(recorded);
  s.driver->input_ring[RING_SIZE] = 7.0;
  s.driver->output_ring[RING_SIZE] = 7.0;
  for (int k = 0; k < 100; ++k) s.pass();
  EXPECT_EQ(s.driver->write_pos, 0);
  EXPECT_EQ(s.driver->input_ring[0], ring_value(15999, recorded[15999]));
  EXPECT_EQ(s.driver->input_ring[0], recorded[15999] / 32768.0 + 0.9);
  EXPECT_EQ(s.driver->input_ring[8000], recorded[7999] / 32768.0 + 0.9);
  s.pass();
  EXPECT_EQ(s.driver->read_pos, 0);
  EXPECT_EQ(s.driver->write_pos, BLOCK_SAMPLES);
  EXPECT_EQ(s.driver->input_ring[1], recorded[16000] / 32768.0);
  EXPECT_EQ(s.driver->input_ring[RING_SIZE], 7.0);
  EXPECT_EQ(s.driver->output_ring[RING_SIZE], 7.0);
}

TEST(LiveDriverTest, OpeningAndTeardownCallTheOperationsInOrder) {
  Streams s;
  LiveDriver& d = *s.driver;
  const auto& calls = s.audio.calls();
  using Expected = std::vector<std::pair<std::string, const WAVEHDR*>>;
  Expected opening = {{"waveInOpen", nullptr}, {"waveOutOpen", nullptr}, {"waveOutPause", nullptr}};
  for (std::size_t i = 0; i < BLOCK_COUNT; ++i) {
    opening.insert(opening.end(), {{"waveOutPrepareHeader", &d.out_headers[i]},
                                   {"waveOutWrite", &d.out_headers[i]},
                                   {"waveInPrepareHeader", &d.in_headers[i]},
                                   {"waveInAddBuffer", &d.in_headers[i]}});
  }
  opening.insert(opening.end(), {{"waveOutRestart", nullptr}, {"waveInStart", nullptr}});
  auto seen = [&calls](std::size_t from) {
    Expected out;
    for (std::size_t i = from; i < calls.size(); ++i) {
      out.emplace_back(calls[i].operation, calls[i].header);
    }
    return out;
  };
  EXPECT_EQ(seen(0), opening);

  for (std::size_t i : {0u, 1u}) {
    const SimulatedCall& open = calls[i];
    EXPECT_EQ(open.device, 0u);
    EXPECT_EQ(open.flags, CALLBACK_NULL);
    EXPECT_EQ(open.callback, 0u);
    EXPECT_EQ(open.instance, 0u);
    const WAVEFORMATEX& f = open.format;
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 16000u);
    EXPECT_EQ(f.nAvgBytesPerSec, 32000u);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
  }
  for (const SimulatedCall& c : calls) {
    if (c.header == nullptr) continue;
    const bool output = c.operation.find("Out") != std::string::npos;
    const std::size_t i =
        static_cast<std::size_t>(c.header - (output ? d.out_headers.data() : d.in_headers.data()));
    const DeviceBlock& block = output ? d.out_blocks[i] : d.in_blocks[i];
    EXPECT_EQ(c.data, reinterpret_cast<const char*>(block.data()));
    EXPECT_EQ(c.buffer_length, 320u);
    EXPECT_EQ(c.size, 32u);
    if (c.operation.find("Prepare") != std::string::npos) {
      EXPECT_EQ(c.flags, 0u);
    }
  }

  for (int k = 0; k < 3; ++k) s.pass();
  const std::size_t teardown_start = calls.size();
  close_streams(d, s.audio);
  Expected teardown = {{"waveInStop", nullptr}};
  for (const WAVEHDR& h : d.in_headers) teardown.emplace_back("waveInUnprepareHeader", &h);
  teardown.insert(teardown.end(), {{"waveInClose", nullptr}, {"waveOutPause", nullptr}});
  for (const WAVEHDR& h : d.out_headers) teardown.emplace_back("waveOutUnprepareHeader", &h);
  teardown.emplace_back("waveOutClose", nullptr);
  EXPECT_EQ(seen(teardown_start), teardown);
  EXPECT_TRUE(s.audio.misuse().empty()) << s.audio.misuse().front();
}

TEST(LiveDriverTest, EnterEndsTheRunWithStatusZeroWhenNoBlockEverCompletes) {
  LiveRun live;
  live.audio.record(recording(30 * BLOCK));
  live.run(idle(20) + press('x') + press(KEY_SPACE));
  EXPECT_EQ(live.status, LIVE_STATUS_OK);
  EXPECT_EQ(live.printed, PRINTED_START_LINES + "Processing\n");
  EXPECT_TRUE(live.audio.played().empty());
  EXPECT_EQ(count_calls(live.audio, "waveOutWrite"), BLOCK_COUNT);
  EXPECT_EQ(live.audio.calls().back().operation, "waveOutClose");
  EXPECT_TRUE(live.audio.misuse().empty());
}

// A device that does not open ends the run at once with the failure status
// (its backend has said why): no start lines, nothing left open.
TEST(LiveDriverTest, ADeviceThatDoesNotOpenEndsTheRunWithAFailure) {
  struct Case {
    const char* name;
    bool input_fails;
    bool output_fails;
    std::vector<std::string> operations;
  };
  const Case cases[] = {
      {"input", true, false, {"waveInOpen"}},
      {"output", false, true, {"waveInOpen", "waveOutOpen", "waveInClose"}},
      {"both", true, true, {"waveInOpen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRun live;
    live.audio.fail_input_open = c.input_fails;
    live.audio.fail_output_open = c.output_fails;
    live.run(paced(5));
    EXPECT_EQ(live.status, LIVE_STATUS_DEVICE_FAILED);
    EXPECT_EQ(live.printed, "");
    std::vector<std::string> operations;
    for (const SimulatedCall& call : live.audio.calls()) operations.push_back(call.operation);
    EXPECT_EQ(operations, c.operations);
    EXPECT_TRUE(live.audio.misuse().empty());
  }
}

TEST(LiveDriverTest, AfterEnterNothingIsDrainedOrRefilled) {
  LiveRun live;
  live.audio.record(recording(20 * BLOCK));
  // Blocks complete in the very pass whose key step sees Enter.
  live.run(paced(10) + Script{Step{1, 1, KEY_ENTER}});
  // Passes 1..10 drain blocks 0..9; passes 2..10 refill; pass 10 then ends.
  EXPECT_EQ(count_calls(live.audio, "waveInAddBuffer"), BLOCK_COUNT + 10u);
  EXPECT_EQ(count_calls(live.audio, "waveOutWrite"), BLOCK_COUNT + 9u);
  EXPECT_EQ(live.status, 0);
  EXPECT_TRUE(live.audio.misuse().empty());
}

TEST(LiveDriverTest, OnlyPassesThatMoveNoBlockWaitForActivity) {
  struct Case {
    const char* name;
    Script script;
    int waits;
  };
  const Case cases[] = {
      // Pass 0 finds nothing yet; from pass 1 on every pass drains a block.
      {"devices keep pace", paced(20), 1},
      {"devices idle", idle(5), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRun live;
    std::vector<int> key_fds;
    live.audio.on_wait = [&key_fds](int fd) { key_fds.push_back(fd); };
    live.run(c.script);
    EXPECT_EQ(live.audio.wait_count(), c.waits);
    EXPECT_EQ(key_fds, std::vector<int>(static_cast<std::size_t>(c.waits), 42));
  }
}

// A device that stops working mid-run ends the run with the failure status:
// its message is the only one, the streams are torn down.
TEST(LiveDriverTest, ADeviceThatStopsEndsTheRunWithAFailure) {
  for (const char* device : {"input", "output"}) {
    SCOPED_TRACE(device);
    LiveRun live;
    live.audio.record(recording(40 * BLOCK));
    Step stop{0, 0, -1, device};
    testing::internal::CaptureStderr();
    live.run(paced(20) + Script{stop} + Script(30, Step{1, 1, -1}) + press(KEY_SPACE));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("The ") + device + " device simulated stopped: gone\n");
    EXPECT_EQ(live.status, LIVE_STATUS_DEVICE_FAILED);
    EXPECT_EQ(live.printed, PRINTED_START_LINES);  // ended before the space at the end
    EXPECT_EQ(live.audio.calls().back().operation, "waveOutClose");
  }
}

// Both devices on one clock, a block per tick, as real ones run: at every
// tick the input device records a block into a buffer of its own, and the
// output device plays its next queued block, or a block of silence (an
// underrun). Between ticks the driver runs its two steps until neither acts,
// as its loop does, and the input device hands what it holds to every block
// the moment it is queued.
struct Clocked {
  SimulatedAudio audio;
  std::unique_ptr<LiveDriver> driver = std::make_unique<LiveDriver>(OriginRule::adjacent());
  std::size_t output_lost = 0;  // samples of time the output device stood still

  Clocked() {
    // Every sample distinct (a bijection of 16-bit values), so each is found again.
    std::vector<std::int16_t> samples(65536);
    for (std::size_t n = 0; n < samples.size(); ++n) {
      samples[n] = static_cast<std::int16_t>(static_cast<std::uint16_t>(n * 40503u));
    }
    audio.record(samples);
    open_streams(*driver, audio);
  }
  void tick(bool driver_runs = true, bool output_runs = true) {
    if (!output_runs) {
      output_lost += BLOCK;
    } else if (audio.complete_output(1) == 0) {
      audio.underrun(BLOCK);
    }
    audio.hold_input(BLOCK);
    audio.complete_input(static_cast<int>(audio.held_input() / BLOCK));
    for (int pass = 0; driver_runs && pass < 1000; ++pass) {
      audio.complete_input(static_cast<int>(audio.held_input() / BLOCK));
      const bool refilled = refill_output(*driver, audio);
      const bool drained = drain_input(*driver, audio);
      if (!refilled && !drained) break;
    }
  }
  void ticks(int count, bool driver_runs = true, bool output_runs = true) {
    for (int k = 0; k < count; ++k) tick(driver_runs, output_runs);
  }
  // Samples from the recording of input sample n to its playing: where it was
  // played (counting the time the output device stood still) less where it
  // was recorded; -1 if it was not played.
  long delay_of(std::size_t n) const {
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(n * 40503u));
    const auto& played = audio.played();
    const auto found = std::find(played.begin(), played.end(), value);
    if (found == played.end()) return -1;
    return static_cast<long>(found - played.begin()) + static_cast<long>(output_lost) -
           static_cast<long>(n);
  }
  long delay_at_tick(int tick) const {
    return delay_of(static_cast<std::size_t>(tick) * BLOCK + 5);
  }
};

// The whole program stops for a while (nothing drains or refills) while the
// input device keeps recording and the output device plays its queue out,
// then silence. Afterwards the delay is what it was: what piled up is
// dropped, the oldest first, and one line says how much.
TEST(LiveDriverTest, AfterAStallTheDelayReturnsToWhatItWas) {
  struct Case {
    int stall_ticks;
    const char* message;
  };
  const Case cases[] = {
      // The output played its 8 blocks, then silence for the rest of the
      // stall and the tick the driver needed to send again.
      {30, "input 230 ms behind after a stall; dropped to catch up\n"},
      {150, "input 1430 ms behind after a stall; dropped to catch up\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stall_ticks);
    Clocked s;
    testing::internal::CaptureStderr();
    s.ticks(100);
    const long before = s.delay_at_tick(90);
    EXPECT_EQ(before, 8 * BLOCK);  // the 8 silent blocks queued ahead of the first
    s.ticks(c.stall_ticks, false);
    s.ticks(100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    const int resumed = 100 + c.stall_ticks;
    for (int t = resumed + 60; t < resumed + 95; t += 5) EXPECT_EQ(s.delay_at_tick(t), before) << t;
    EXPECT_TRUE(s.audio.misuse().empty());
  }
}

// The output device stands still while the input keeps pace: the ring fills
// with blocks not sent. The oldest of them are dropped, and once the output
// device runs again the delay is what it was.
TEST(LiveDriverTest, AfterTheOutputStoodStillTheDelayReturnsToWhatItWas) {
  Clocked s;
  testing::internal::CaptureStderr();
  s.ticks(100);
  const long before = s.delay_at_tick(90);
  s.ticks(30, true, false);
  s.ticks(100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "output 300 ms behind after a stall; dropped to catch up\n");
  for (int t = 190; t < 225; t += 5) EXPECT_EQ(s.delay_at_tick(t), before) << t;
  EXPECT_TRUE(s.audio.misuse().empty());
}

// While the devices keep pace nothing is dropped, however long the run:
// every sample is played, each the same time after its recording.
TEST(LiveDriverTest, WhileTheDevicesKeepPaceNothingIsDropped) {
  Clocked s;
  testing::internal::CaptureStderr();
  s.ticks(400);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  for (int t = 0; t < 390; t += 7) EXPECT_EQ(s.delay_at_tick(t), 8 * BLOCK) << t;
}

// Two stalls close together: one line for each, the second no sooner than
// a second after the first, though its catch-up was over before.
TEST(LiveDriverTest, DropsAreReportedAtMostOnceASecond) {
  Clocked s;
  std::vector<std::pair<int, std::string>> lines;  // tick, what standard error got
  int tick = 0;
  int waiting_since = -1;  // the first tick with a catch-up over and its line not yet out
  const auto run = [&](int count, bool driver_runs) {
    for (int k = 0; k < count; ++k, ++tick) {
      testing::internal::CaptureStderr();
      s.tick(driver_runs);
      const std::string text = testing::internal::GetCapturedStderr();
      if (!text.empty()) lines.emplace_back(tick, text);
      const DelayWatch& watch = s.driver->delay;
      if (waiting_since < 0 && !watch.catching_up && watch.unreported_input > 0) {
        waiting_since = tick;
      }
    }
  };
  run(100, true);
  run(20, false);
  run(70, true);
  ASSERT_EQ(lines.size(), 1u);
  run(20, false);
  run(120, true);
  ASSERT_EQ(lines.size(), 2u);
  const std::string line = "input 130 ms behind after a stall; dropped to catch up\n";
  EXPECT_EQ(lines[0].second, line);
  EXPECT_EQ(lines[1].second, line);
  // Ticks of 10 ms: the second line waited for the second after the first.
  EXPECT_LT(waiting_since, lines[0].first + 100);
  EXPECT_GE(lines[1].first - lines[0].first, 100);
  EXPECT_LE(lines[1].first - lines[0].first, 100 + DELAY_CHECK_DRAINS);
}

}  // namespace
}  // namespace zp
