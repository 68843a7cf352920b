// The ALSA backend against a real sound server: the private PulseAudio of
// pulse_rig.sh. Recording is pointed at the monitor of the sink that
// playback feeds (PULSE_SOURCE), so what the backend plays comes back to it.
#include "realtime/alsa_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zp {
namespace {

constexpr int BLOCK = 160;  // samples per block
constexpr int BLOCKS = 8;   // blocks per direction, as the live driver queues them
constexpr WAVEFORMATEX FORMAT{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
constexpr std::uint32_t LEAD_IN = BLOCKS * BLOCK;  // silence played before the signal
constexpr std::uint32_t SIGNAL_LENGTH = 16000;     // one second

using Block = std::array<std::int16_t, BLOCK>;

bool done(WAVEHDR& header) { return (load_flags(header) & WHDR_DONE) != 0; }
bool prepared(WAVEHDR& header) { return (load_flags(header) & WHDR_PREPARED) != 0; }

// A signal that never repeats and is never zero, so it is found again exactly.
std::int16_t test_sample(std::uint32_t n) {
  const std::uint32_t hashed = (n * 2654435761u) >> 20;  // 12 bits
  return static_cast<std::int16_t>(static_cast<int>(hashed % 4000) + 1);
}

// Both directions of one backend, blocks and headers laid out as the live
// driver lays them out, with its cycle of prepare, queue, done, unprepare.
class AlsaAudioTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ZP_PULSE_RIG") == nullptr) {
      GTEST_SKIP() << "needs the private PulseAudio that tests/pulse_rig.sh starts";
    }
    setenv("PULSE_SOURCE", "live_out.monitor", 1);
    server = std::getenv("PULSE_SERVER");
  }

  void TearDown() override {
    if (!server.empty()) setenv("PULSE_SERVER", server.c_str(), 1);
  }

  void open_both() {
    ASSERT_EQ(audio.waveInOpen(&in, 0, &FORMAT, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(audio.waveOutOpen(&out, 0, &FORMAT, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  }

  // Results are not checked here, as the live driver checks none: each test
  // looks at what the device did.
  void queue_input(int i) {
    WAVEHDR& header = in_headers[static_cast<std::size_t>(i)];
    header.lpData = reinterpret_cast<char*>(in_blocks[static_cast<std::size_t>(i)].data());
    header.dwBufferLength = BLOCK * 2;
    store_flags(header, 0);
    audio.waveInPrepareHeader(in, &header, WAVEHDR_SIZE);
    audio.waveInAddBuffer(in, &header, WAVEHDR_SIZE);
  }

  // Output block i gets the next block of the test signal: 8 silent blocks
  // first, as the live driver plays them, then one second of the signal,
  // then silence.
  void queue_output(int i) {
    Block& block = out_blocks[static_cast<std::size_t>(i)];
    for (std::int16_t& sample : block) {
      const std::uint32_t n = played++;
      sample = n >= LEAD_IN && n < LEAD_IN + SIGNAL_LENGTH ? test_sample(n - LEAD_IN) : 0;
    }
    WAVEHDR& header = out_headers[static_cast<std::size_t>(i)];
    header.lpData = reinterpret_cast<char*>(block.data());
    header.dwBufferLength = BLOCK * 2;
    store_flags(header, 0);
    audio.waveOutPrepareHeader(out, &header, WAVEHDR_SIZE);
    audio.waveOutWrite(out, &header, WAVEHDR_SIZE);
  }

  void start_streaming() {
    open_both();
    audio.waveOutPause(out);
    for (int i = 0; i < BLOCKS; ++i) {
      queue_output(i);
      queue_input(i);
    }
    audio.waveOutRestart(out);
    audio.waveInStart(in);
  }

  // A header after next is never done before next itself. The device thread
  // completes headers in queue order while this runs, so the flags are read
  // from the last in queue order back to next: a header seen done was
  // completed before every header read after it that is later in the queue,
  // so a gap before it is a real fault, never one completed in between.
  static void expect_in_order(std::array<WAVEHDR, BLOCKS>& headers, int next) {
    std::array<bool, BLOCKS> is_done{};
    for (int k = BLOCKS - 1; k >= 0; --k) {
      is_done[static_cast<std::size_t>(k)] =
          done(headers[static_cast<std::size_t>((next + k) % BLOCKS)]);
    }
    bool gap = false;
    for (int k = 0; k < BLOCKS; ++k) {
      EXPECT_FALSE(gap && is_done[static_cast<std::size_t>(k)])
          << "header " << (next + k) % BLOCKS << " done out of order";
      gap = gap || !is_done[static_cast<std::size_t>(k)];
    }
  }

  // Serves both directions the way the live loop does until `blocks` input
  // blocks have been recorded; refills output only when asked to.
  void stream(int blocks, bool refill) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int taken = 0; taken < blocks;) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "blocks stopped completing";
      expect_in_order(in_headers, next_in);
      expect_in_order(out_headers, next_out);
      bool acted = false;
      if (refill && done(out_headers[static_cast<std::size_t>(next_out)])) {
        audio.waveOutUnprepareHeader(out, &out_headers[static_cast<std::size_t>(next_out)],
                                     WAVEHDR_SIZE);
        queue_output(next_out);
        next_out = (next_out + 1) % BLOCKS;
        acted = true;
      }
      WAVEHDR& header = in_headers[static_cast<std::size_t>(next_in)];
      if (done(header)) {
        EXPECT_EQ(header.dwBytesRecorded, static_cast<DWORD>(BLOCK * 2));
        audio.waveInUnprepareHeader(in, &header, WAVEHDR_SIZE);
        const Block& block = in_blocks[static_cast<std::size_t>(next_in)];
        recording.insert(recording.end(), block.begin(), block.end());
        queue_input(next_in);
        next_in = (next_in + 1) % BLOCKS;
        ++taken;
        acted = true;
      }
      if (!acted) audio.wait_for_activity(-1);
    }
  }

  void close_both() {
    audio.waveInStop(in);
    for (WAVEHDR& header : in_headers) {
      if (prepared(header)) {
        EXPECT_EQ(audio.waveInUnprepareHeader(in, &header, WAVEHDR_SIZE), MMSYSERR_NOERROR);
      }
    }
    audio.waveInClose(in);
    audio.waveOutPause(out);
    for (WAVEHDR& header : out_headers) {
      if (prepared(header)) {
        EXPECT_EQ(audio.waveOutUnprepareHeader(out, &header, WAVEHDR_SIZE), MMSYSERR_NOERROR);
      }
    }
    audio.waveOutClose(out);
  }

  // Where the played signal starts in the recording, or -1.
  std::ptrdiff_t signal_start() const {
    std::array<std::int16_t, 32> opening{};
    for (std::uint32_t n = 0; n < opening.size(); ++n) opening[n] = test_sample(n);
    const auto found =
        std::search(recording.begin(), recording.end(), opening.begin(), opening.end());
    return found == recording.end() ? -1 : found - recording.begin();
  }

  std::string server;  // the rig's PULSE_SERVER, put back after each test
  AlsaAudio audio;
  HWAVEIN in = nullptr;
  HWAVEOUT out = nullptr;
  std::array<Block, BLOCKS> in_blocks{};
  std::array<Block, BLOCKS> out_blocks{};
  std::array<WAVEHDR, BLOCKS> in_headers{};
  std::array<WAVEHDR, BLOCKS> out_headers{};
  int next_in = 0;
  int next_out = 0;
  std::uint32_t played = 0;  // samples queued for playback so far
  std::vector<std::int16_t> recording;
};

TEST_F(AlsaAudioTest, BlocksCompleteInOrderAndThePlayedSignalComesBackExactly) {
  start_streaming();
  stream(250, true);  // 2.5 s: the signal, and its way back through the server

  // The positions: recording a little ahead of what was taken; playback
  // behind what was written by what is still to be played: here, where
  // output is refilled as fast as it goes, ALSA's buffer and the 8 blocks
  // queued, full, and a little of the server's own.
  MMTIME in_time{TIME_SAMPLES, {0}};
  MMTIME out_time{TIME_SAMPLES, {0}};
  ASSERT_EQ(audio.waveInGetPosition(in, &in_time, MMTIME_SIZE), MMSYSERR_NOERROR);
  ASSERT_EQ(audio.waveOutGetPosition(out, &out_time, MMTIME_SIZE), MMSYSERR_NOERROR);
  EXPECT_EQ(in_time.wType, TIME_SAMPLES);
  const auto held =
      static_cast<std::int64_t>(in_time.u.sample) - static_cast<std::int64_t>(recording.size());
  const auto queued =
      static_cast<std::int64_t>(played) - static_cast<std::int64_t>(out_time.u.sample);
  EXPECT_GE(held, 0);
  EXPECT_LE(held, 4 * BLOCK);
  EXPECT_GE(queued, 0);
  EXPECT_LE(queued, static_cast<std::int64_t>(ALSA_PERIOD_FRAMES * ALSA_BUFFER_PERIODS) +
                        BLOCKS * BLOCK + 2 * BLOCK);
  std::printf("positions: recording %lld samples ahead of the blocks taken, playback %lld behind\n",
              static_cast<long long>(held), static_cast<long long>(queued));
  close_both();

  const std::ptrdiff_t start = signal_start();
  ASSERT_GE(start, 0) << "nothing came back";
  ASSERT_GE(recording.size(), static_cast<std::size_t>(start) + SIGNAL_LENGTH);
  std::uint32_t mismatches = 0;
  for (std::uint32_t n = 0; n < SIGNAL_LENGTH; ++n) {
    mismatches += recording[static_cast<std::size_t>(start) + n] != test_sample(n);
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(AlsaAudioTest, PausedPlaybackHoldsItsBlocksUntilRestart) {
  open_both();
  audio.waveOutPause(out);
  for (int i = 0; i < BLOCKS; ++i) queue_output(i);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  for (WAVEHDR& header : out_headers) EXPECT_FALSE(done(header));

  audio.waveOutRestart(out);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done(out_headers[BLOCKS - 1]) && std::chrono::steady_clock::now() < deadline) {
    audio.wait_for_activity(-1);
  }
  for (WAVEHDR& header : out_headers) EXPECT_TRUE(done(header));
  close_both();
}

// After the teardown no header is prepared or queued and nothing writes into
// the blocks any more, though blocks were still queued when it began.
TEST_F(AlsaAudioTest, TeardownReleasesEveryHeaderAndLeavesTheBlocksAlone) {
  start_streaming();
  stream(10, false);  // output is not refilled: its blocks run out while input stays queued
  close_both();

  for (std::size_t i = 0; i < BLOCKS; ++i) {
    EXPECT_FALSE(prepared(in_headers[i]));
    EXPECT_FALSE(prepared(out_headers[i]));
    in_blocks[i].fill(0x5A5A);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const Block& block : in_blocks) {
    EXPECT_TRUE(
        std::all_of(block.begin(), block.end(), [](std::int16_t s) { return s == 0x5A5A; }));
  }
  EXPECT_EQ(audio.waveInAddBuffer(in, &in_headers[0], WAVEHDR_SIZE), MMSYSERR_INVALHANDLE);
}

// Neither side is served for 300 ms: playback underruns, is recovered and
// counted, and blocks complete again in both directions. (PulseAudio keeps
// what was recorded meanwhile, so recording sees no overrun here.)
TEST_F(AlsaAudioTest, StreamsGoOnAfterAStall) {
  start_streaming();
  stream(20, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stream(50, true);
  close_both();
  EXPECT_GE(audio.underrun_count(), 1u);
  std::printf("after a 300 ms stall: overruns %u, underruns %u\n", audio.overrun_count(),
              audio.underrun_count());
}

TEST_F(AlsaAudioTest, AnUnreachableDeviceIsReportedOnceAndNothingCompletes) {
  setenv("PULSE_SERVER", "unix:/nonexistent/zp-no-server", 1);
  testing::internal::CaptureStderr();
  EXPECT_NE(audio.waveInOpen(&in, 0, &FORMAT, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_NE(audio.waveOutOpen(&out, 0, &FORMAT, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  for (int i = 0; i < BLOCKS; ++i) {
    queue_output(i);
    queue_input(i);
  }
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages.rfind("Cannot open input device default: ", 0), 0u) << messages;
  EXPECT_NE(messages.find("\nCannot open output device default: "), std::string::npos) << messages;
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2);
  audio.wait_for_activity(-1);  // returns: without a key descriptor it waits one block at most
  for (std::size_t i = 0; i < BLOCKS; ++i) {
    EXPECT_FALSE(done(in_headers[i]));
    EXPECT_FALSE(done(out_headers[i]));
  }
}

TEST_F(AlsaAudioTest, OnlyDeviceZeroOpensAndOnlyWithSixteenBitPcm) {
  WAVEFORMATEX eight_bit = FORMAT;
  eight_bit.wBitsPerSample = 8;
  eight_bit.nBlockAlign = 1;
  EXPECT_NE(audio.waveInOpen(&in, 1, &FORMAT, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_NE(audio.waveOutOpen(&out, 0, &eight_bit, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(out, nullptr);
  open_both();
  HWAVEIN second = nullptr;
  EXPECT_NE(audio.waveInOpen(&second, 0, &FORMAT, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  close_both();
}

}  // namespace
}  // namespace zp
