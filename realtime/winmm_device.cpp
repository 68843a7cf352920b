// winmm itself: the only file of the live programs that includes
// <windows.h> and <mmsystem.h>.
#include "realtime/winmm_device.h"

#include <io.h>
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <new>

namespace zp::winmm {
namespace {

// The public header cannot name the Windows type, so its 48 bytes are checked here. A 32-bit
// build, where WAVEHDR is smaller, stops at this line.
static_assert(sizeof(WAVEHDR) == sizeof(NativeHeader), "NativeHeader holds one WAVEHDR");
static_assert(alignof(WAVEHDR) <= alignof(NativeHeader), "NativeHeader holds one WAVEHDR");

constexpr UINT HEADER_SIZE = sizeof(WAVEHDR);

// Valid only after prepare has built a WAVEHDR in the storage; std::launder is needed to reach
// that object through the byte array.
WAVEHDR* native(NativeHeader& header) {
  return std::launder(reinterpret_cast<WAVEHDR*>(header.storage));
}
// The handle carries no direction of its own, so callers must pass the direction it was opened
// with; a mismatch is not noticed here.
HWAVEIN in(DeviceHandle handle) { return static_cast<HWAVEIN>(handle); }
HWAVEOUT out(DeviceHandle handle) { return static_cast<HWAVEOUT>(handle); }

}  // namespace

// Unnamed, auto-reset and not signalled at first. On failure it is null, which wait and
// close_event both accept.
void* create_completion_event() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

void close_event(void* event) {
  if (event != nullptr) CloseHandle(event);
}

Result open_device(Direction direction, DeviceHandle* handle, std::uint32_t device,
                   const PcmFormat& format, void* event) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = format.channels;
  wave.nSamplesPerSec = format.samples_per_second;
  wave.wBitsPerSample = format.bits_per_sample;
  // For 16-bit mono this is 1 * 16 / 8 = 2 bytes, and at 16000 samples per second the next line
  // gives 32000 bytes per second.
  wave.nBlockAlign = static_cast<WORD>(format.channels * format.bits_per_sample / 8);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  wave.cbSize = 0;
  // With CALLBACK_EVENT, winmm takes the event handle in the callback argument.
  const auto callback = reinterpret_cast<DWORD_PTR>(event);
  if (direction == Direction::input) {
    HWAVEIN opened = nullptr;
    const MMRESULT result = waveInOpen(&opened, device, &wave, callback, 0, CALLBACK_EVENT);
    *handle = result == MMSYSERR_NOERROR ? opened : nullptr;
    return result;
  }
  HWAVEOUT opened = nullptr;
  const MMRESULT result = waveOutOpen(&opened, device, &wave, callback, 0, CALLBACK_EVENT);
  *handle = result == MMSYSERR_NOERROR ? opened : nullptr;
  return result;
}

Result close_device(Direction direction, DeviceHandle handle) {
  return direction == Direction::input ? waveInClose(in(handle)) : waveOutClose(out(handle));
}

Result start_device(Direction direction, DeviceHandle handle) {
  // Recording has a start of its own, but playback begins with the first write unless paused, so
  // starting it means ending a pause.
  return direction == Direction::input ? waveInStart(in(handle)) : waveOutRestart(out(handle));
}

Result stop_device(Direction direction, DeviceHandle handle) {
  return direction == Direction::input ? waveInStop(in(handle)) : waveOutPause(out(handle));
}

Result reset_device(Direction direction, DeviceHandle handle) {
  return direction == Direction::input ? waveInReset(in(handle)) : waveOutReset(out(handle));
}

Result prepare(Direction direction, DeviceHandle handle, NativeHeader& header, char* data,
               std::uint32_t bytes) {
  // Building a new header clears the flags of an earlier use and begins the object that native()
  // later returns. winmm keeps this address until the header is unprepared, so the storage must
  // not move meanwhile.
  WAVEHDR* wave = new (header.storage) WAVEHDR{};
  wave->lpData = data;
  wave->dwBufferLength = bytes;
  return direction == Direction::input ? waveInPrepareHeader(in(handle), wave, HEADER_SIZE)
                                       : waveOutPrepareHeader(out(handle), wave, HEADER_SIZE);
}

Result unprepare(Direction direction, DeviceHandle handle, NativeHeader& header) {
  WAVEHDR* wave = native(header);
  return direction == Direction::input ? waveInUnprepareHeader(in(handle), wave, HEADER_SIZE)
                                       : waveOutUnprepareHeader(out(handle), wave, HEADER_SIZE);
}

Result queue(Direction direction, DeviceHandle handle, NativeHeader& header) {
  // The same header that prepare set up goes to winmm again each time, so a block can be queued
  // repeatedly without preparing it anew.
  WAVEHDR* wave = native(header);
  return direction == Direction::input ? waveInAddBuffer(in(handle), wave, HEADER_SIZE)
                                       : waveOutWrite(out(handle), wave, HEADER_SIZE);
}

// Asked in samples; a device that answers in bytes is converted.
Result position(Direction direction, DeviceHandle handle, std::uint32_t frame_bytes,
                std::uint32_t& samples) {
  MMTIME time{};
  time.wType = TIME_SAMPLES;
  const MMRESULT result = direction == Direction::input
                              ? waveInGetPosition(in(handle), &time, sizeof time)
                              : waveOutGetPosition(out(handle), &time, sizeof time);
  if (result != MMSYSERR_NOERROR) return result;
  // A device that cannot count in samples changes wType to the unit it used, so the unit is read
  // back before the value.
  if (time.wType == TIME_SAMPLES) {
    samples = time.u.sample;
  } else if (time.wType == TIME_BYTES && frame_bytes > 0) {
    // At 2 bytes per frame, 64000 bytes become 32000 samples. The frame_bytes test above keeps
    // this from dividing by zero.
    samples = time.u.cb / frame_bytes;
  } else {
    // Another unit cannot be converted; samples keeps the caller's value.
    return MMSYSERR_NOTSUPPORTED;
  }
  return MMSYSERR_NOERROR;
}

// The device's own thread sets WHDR_DONE after the block's last sample.
bool is_done(NativeHeader& header) {
  // The acquire load goes with a flag that another thread sets, and the mask ignores the other
  // bits winmm keeps in the same field.
  return (std::atomic_ref<DWORD>(native(header)->dwFlags).load(std::memory_order_acquire) &
          WHDR_DONE) != 0;
}

bool still_playing(Result result) { return result == WAVERR_STILLPLAYING; }

std::string error_text(Direction direction, Result result) {
  char text[MAXERRORLENGTH] = {};
  const MMRESULT got = direction == Direction::input
                           ? waveInGetErrorTextA(result, text, MAXERRORLENGTH)
                           : waveOutGetErrorTextA(result, text, MAXERRORLENGTH);
  // winmm has no text for a code it does not know; the number is then given instead, such as
  // "error 1234".
  if (got != MMSYSERR_NOERROR) return "error " + std::to_string(result);
  return text;
}

void wait(void* event, int key_fd, std::uint32_t timeout_ms) {
  if (event == nullptr) {
    Sleep(timeout_ms);  // no event could be made: the loop still never spins
    return;
  }
  HANDLE handles[2] = {event, nullptr};
  DWORD count = 1;
  if (key_fd >= 0) {
    const intptr_t key = _get_osfhandle(key_fd);
    // _get_osfhandle gives -1 for a bad descriptor and -2 for one with no stream behind it. Either
    // would make the wait fail at once and the loop spin, so only the event is waited for then.
    if (key != -1 && key != -2) handles[count++] = reinterpret_cast<HANDLE>(key);
  }
  // FALSE means that one signalled handle is enough. The result is not needed, because the caller
  // looks through its blocks after every wait.
  WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
}

}  // namespace zp::winmm
