// The waveform-audio layer on ALSA: device 0 of each direction is ALSA's
// "default" PCM (so PulseAudio and PipeWire work through it), opened as
// 16-bit little-endian PCM with 320-frame periods. One thread per direction
// moves the queued blocks, strictly in queue order, and signals an eventfd
// that wait_for_activity() blocks on. It owns no blocks: headers and their
// data belong to the caller and are touched only while queued.
//
// A thread runs only while its direction streams: playback from waveOutOpen
// or waveOutRestart to waveOutPause, recording from waveInStart to
// waveInStop. Those calls return after the thread has been joined, so from
// then on no block is touched. Threads start with every signal blocked.
// ALSA wants the calls on one PCM serialised: the position operations, the
// only ones made while a thread streams, take its stream's lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "realtime/stream_halves.h"
#include "realtime/waveform_audio.h"

typedef struct _snd_pcm snd_pcm_t;  // as <alsa/pcm.h> declares it; only the .cpp needs the rest

namespace zp {

// ALSA's period: 20 ms at 16 kHz, two of the driver's 160-sample blocks,
// which then complete in pairs (the first of a pair 10 ms after it is full).
// Periods of one block cost about 40% more CPU time, mostly in the sound
// server's ALSA plugin, which passes one message per period and direction.
inline constexpr unsigned long ALSA_PERIOD_FRAMES = 320;
// With a latency hint of ALSA_SHORT_PERIOD_MS or less, periods of one block,
// so that a device that starts after one period starts after one block.
inline constexpr unsigned long ALSA_SHORT_PERIOD_FRAMES = 160;
inline constexpr std::int32_t ALSA_SHORT_PERIOD_MS = 20;
// ALSA's own buffer: 160 ms, more than the 80 ms the driver ever queues for
// playback, so a block written is handed over at once.
inline constexpr unsigned long ALSA_BUFFER_PERIODS = 8;
inline constexpr std::uint32_t ALSA_QUEUE_CAPACITY = 32;  // headers queued per direction
inline constexpr int ALSA_MAX_POLL_FDS = 8;               // descriptors a PCM may ask for

// One direction: its PCM, its queue of headers and its thread. The queue is
// single-producer (the driver's thread) and single-consumer (the device
// thread): slots are written before `tail` is published, read after. The
// driver's thread wakes the device thread only when it is idle.
struct AlsaStream {
  bool capture = false;
  const char* name = "";  // "input" or "output", for messages
  snd_pcm_t* pcm = nullptr;
  DWORD frame_bytes = 0;
  bool can_pause = false;
  unsigned long period_frames = ALSA_PERIOD_FRAMES;  // asked of the PCM when it opens
  int wake_fd = -1;                // eventfd: the driver's thread wakes the device thread
  int activity_fd = -1;            // the backend's eventfd: a block completed, or the stream failed
  std::mutex pcm_lock;             // held around every PCM call made while the thread streams
  std::uint64_t frames_moved = 0;  // frames read from or written to the PCM; under pcm_lock
  std::array<WAVEHDR*, ALSA_QUEUE_CAPACITY> queue{};
  std::atomic<std::uint32_t> head{0};  // next header to complete; the device thread advances it
  std::atomic<std::uint32_t> tail{0};  // next free slot; the driver's thread advances it
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> idle{false};  // the device thread sleeps until woken: nothing queued, or failed
  std::atomic<bool> failed{false};  // reported once; nothing completes after it
  std::atomic<std::uint32_t> xruns{0};
  DWORD block_offset = 0;  // frames of the head block moved so far, by whichever thread streams
  std::thread thread;
};

class AlsaAudio : public StreamHalvesAudio<AlsaStream> {
 public:
  AlsaAudio();
  ~AlsaAudio() override;
  AlsaAudio(const AlsaAudio&) = delete;
  AlsaAudio& operator=(const AlsaAudio&) = delete;

  // Blocks until a device thread has completed a block or failed since the
  // last call, or key_fd is readable. Without a key descriptor it waits one block time
  // at most, so that keys are still polled.
  void wait_for_activity(int key_fd) override;

  // ALSA_SHORT_PERIOD_FRAMES for a hint of ALSA_SHORT_PERIOD_MS or less, else
  // ALSA_PERIOD_FRAMES; for the devices opened after it.
  void set_latency_hint(std::int32_t milliseconds) override;

  // Overruns of recording and underruns of playback, each recovered.
  std::uint32_t overrun_count() const { return input_.xruns.load(std::memory_order_relaxed); }
  std::uint32_t underrun_count() const { return output_.xruns.load(std::memory_order_relaxed); }

 private:
  int activity_fd_ = -1;  // eventfd: a device thread completed a block
};

}  // namespace zp
