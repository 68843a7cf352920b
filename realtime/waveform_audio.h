// The waveform-audio layer the live driver streams through: the platform's
// types, flags and operations (waveInOpen ... waveOutClose), written as an
// abstract table of operations so that a backend (ALSA, winmm, a simulated
// device) is a small separate piece and the driver never knows which one
// runs. It owns no blocks: headers and their data belong to the caller.
//
// Threading contract: every operation is called from the driver's one thread.
// A backend may complete blocks from threads of its own; it then touches a
// queued header only through the flag helpers below (WHDR_DONE is set with
// release semantics once the block's samples are recorded, or once the block
// is no longer needed for playback), and the driver reads the flags afresh,
// with acquire semantics, in every pass. Between queuing a block and seeing it
// done, the driver does not touch it.
//
// A device that stops working (unplugged, its sound server gone) is reported
// by its backend, once, on standard error, with the device's name and the
// reason: the backend alone knows them. From then on that direction's
// queueing and position operations return MMSYSERR_NODRIVER, and
// wait_for_activity returns at once, so that the driver sees the failure.
#pragma once

#include <atomic>
#include <cstdint>

namespace zp {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = std::uint32_t;

// Opaque device handles; each backend decides what they point to.
struct HWAVEIN__;
struct HWAVEOUT__;
using HWAVEIN = HWAVEIN__*;
using HWAVEOUT = HWAVEOUT__*;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;  // the device has stopped working
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr DWORD CALLBACK_NULL = 0;  // no notification: completion shows only in WHDR_DONE
inline constexpr DWORD WHDR_DONE = 0x1;
inline constexpr DWORD WHDR_PREPARED = 0x2;
inline constexpr UINT TIME_SAMPLES = 0x2;  // MMTIME in samples: the only kind asked for

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

// A block header: 32 bytes, zero-filled whole before its first use.
struct WAVEHDR {
  char* lpData;           // the block's samples
  DWORD dwBufferLength;   // bytes in the block
  DWORD dwBytesRecorded;  // set by the device; the driver never reads it
  DWORD_PTR dwUser;
  DWORD dwFlags;  // WHDR_DONE, WHDR_PREPARED; touch only through the helpers below
  DWORD dwLoops;
};
static_assert(sizeof(WAVEHDR) == 32, "the size argument of every header operation is 32");
inline constexpr UINT WAVEHDR_SIZE = sizeof(WAVEHDR);

// A stream position. The driver asks for TIME_SAMPLES; a sample count wraps
// after 2^32 samples (three days at 16 kHz), so only differences are used.
struct MMTIME {
  UINT wType;
  union {
    DWORD sample;
  } u;
};
inline constexpr UINT MMTIME_SIZE = sizeof(MMTIME);

// dwFlags may be changed by a device thread while the driver reads it.
inline DWORD load_flags(WAVEHDR& header) {
  return std::atomic_ref<DWORD>(header.dwFlags).load(std::memory_order_acquire);
}
inline void store_flags(WAVEHDR& header, DWORD flags) {
  std::atomic_ref<DWORD>(header.dwFlags).store(flags, std::memory_order_release);
}
inline void set_flags(WAVEHDR& header, DWORD flags) {
  std::atomic_ref<DWORD>(header.dwFlags).fetch_or(flags, std::memory_order_release);
}
inline void clear_flags(WAVEHDR& header, DWORD flags) {
  std::atomic_ref<DWORD>(header.dwFlags).fetch_and(~flags, std::memory_order_acq_rel);
}

class WaveAudio {
 public:
  virtual ~WaveAudio() = default;

  // Recording. Blocks are filled in queue order, 160 samples each; WHDR_DONE
  // is set when a block is full.
  virtual MMRESULT waveInOpen(HWAVEIN* handle, UINT device, const WAVEFORMATEX* format,
                              DWORD_PTR callback, DWORD_PTR instance, DWORD flags) = 0;
  virtual MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT waveInStart(HWAVEIN handle) = 0;
  virtual MMRESULT waveInStop(HWAVEIN handle) = 0;
  virtual MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT waveInClose(HWAVEIN handle) = 0;
  // Samples recorded since waveInStart that the device has kept: those in
  // completed blocks and those it holds for blocks still to come. Samples it
  // lost for want of a block or of room of its own do not count.
  virtual MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT size) = 0;

  // Playback. Written blocks play in the order written; WHDR_DONE is set
  // once a block has been played. Blocks written while paused wait.
  virtual MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format,
                               DWORD_PTR callback, DWORD_PTR instance, DWORD flags) = 0;
  virtual MMRESULT waveOutPause(HWAVEOUT handle) = 0;
  virtual MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT waveOutRestart(HWAVEOUT handle) = 0;
  virtual MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT waveOutClose(HWAVEOUT handle) = 0;
  // Samples of the written blocks played since opening. The silence a device
  // plays while it has no block (an underrun) does not count.
  virtual MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size) = 0;

  // Not a platform operation: the driver calls it when a loop pass found no
  // done header and no key. It returns once a block may have completed, or
  // key_fd (a descriptor, or -1 for none) is readable. A backend that cannot
  // wait returns at once, which gives the platform's plain polling loop.
  virtual void wait_for_activity(int key_fd) = 0;

  // Not a platform operation: how far ahead the driver keeps playback, in
  // milliseconds, told before the devices open, so that a backend may size
  // its own buffers to it. One that cannot ignores it.
  virtual void set_latency_hint(std::int32_t /*milliseconds*/) {}
};

}  // namespace zp
