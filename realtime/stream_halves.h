// A sound backend written as its two halves: the stream record of each
// direction (Half) and a table of what the backend does on one
// (HalfOperations), alike for recording and playback. This class gives the
// platform's waveIn and waveOut operations for them: it checks that a handle
// names the open half of its direction (a handle is its half's address) and
// hands the call on, with the operation's name for the backend's messages.
// It owns the two halves.
#pragma once

#include <type_traits>

#include "realtime/backend_checks.h"
#include "realtime/waveform_audio.h"

namespace zp {

// What a backend does on one half, in its own words; each is called only
// for an open half (open for one that is closed). `operation` is the
// platform's name of the call, for a message.
template <typename Half>
struct HalfOperations {
  bool (*is_open)(const Half& half);
  MMRESULT (*open)(Half& half, UINT device, const WAVEFORMATEX* format);
  MMRESULT (*prepare)(Half& half, WAVEHDR* header, UINT size);
  MMRESULT (*queue)(Half& half, WAVEHDR* header, UINT size, const char* operation);  // waveInAddBuffer, waveOutWrite
  MMRESULT (*start)(Half& half, const char* operation);  // waveInStart, waveOutRestart
  MMRESULT (*stop)(Half& half, const char* operation);   // waveInStop, waveOutPause
  MMRESULT (*unprepare)(Half& half, WAVEHDR* header, UINT size);
  MMRESULT (*close)(Half& half);
  MMRESULT (*position)(Half& half, MMTIME* time, UINT size, const char* operation);
};

template <typename Half>
class StreamHalvesAudio : public WaveAudio {
 public:
  MMRESULT waveInOpen(HWAVEIN* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR,
                      DWORD) final {
    return open(handle, device, format);
  }
  MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) final {
    return on(handle, &Operations::prepare, header, size);
  }
  MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT size) final {
    return on(handle, &Operations::queue, header, size, "waveInAddBuffer");
  }
  MMRESULT waveInStart(HWAVEIN handle) final {
    return on(handle, &Operations::start, "waveInStart");
  }
  MMRESULT waveInStop(HWAVEIN handle) final {
    return on(handle, &Operations::stop, "waveInStop");
  }
  MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) final {
    return on(handle, &Operations::unprepare, header, size);
  }
  MMRESULT waveInClose(HWAVEIN handle) final {
    return on(handle, &Operations::close);
  }
  MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT size) final {
    return on(handle, &Operations::position, time, size, "waveInGetPosition");
  }

  MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR,
                       DWORD) final {
    return open(handle, device, format);
  }
  MMRESULT waveOutPause(HWAVEOUT handle) final {
    return on(handle, &Operations::stop, "waveOutPause");
  }
  MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) final {
    return on(handle, &Operations::prepare, header, size);
  }
  MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size) final {
    return on(handle, &Operations::queue, header, size, "waveOutWrite");
  }
  MMRESULT waveOutRestart(HWAVEOUT handle) final {
    return on(handle, &Operations::start, "waveOutRestart");
  }
  MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) final {
    return on(handle, &Operations::unprepare, header, size);
  }
  MMRESULT waveOutClose(HWAVEOUT handle) final {
    return on(handle, &Operations::close);
  }
  MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size) final {
    return on(handle, &Operations::position, time, size, "waveOutGetPosition");
  }

 protected:
  explicit StreamHalvesAudio(const HalfOperations<Half>& operations) : ops_(operations) {}

  Half input_;
  Half output_;

 private:
  using Operations = HalfOperations<Half>;

  // The half a handle's type names: waveIn's the input, waveOut's the output.
  template <typename Handle>
  Half& half_of() {
    static_assert(std::is_same_v<Handle, HWAVEIN> || std::is_same_v<Handle, HWAVEOUT>);
    if constexpr (std::is_same_v<Handle, HWAVEIN>) {
      return input_;
    } else {
      return output_;
    }
  }
  // The table's operation on the half the handle names, if it is that half
  // and open; MMSYSERR_INVALHANDLE otherwise.
  template <typename Handle, typename Operation, typename... Args>
  MMRESULT on(Handle handle, Operation Operations::*operation, Args... args) {
    Half& half = half_of<Handle>();
    if (open_stream_named(handle, half, ops_.is_open(half)) == nullptr) return MMSYSERR_INVALHANDLE;
    return (ops_.*operation)(half, args...);
  }
  template <typename Handle>
  MMRESULT open(Handle* handle, UINT device, const WAVEFORMATEX* format) {
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    Half& half = half_of<Handle>();
    const MMRESULT result = ops_.open(half, device, format);
    if (result == MMSYSERR_NOERROR) *handle = handle_of<Handle>(half);
    return result;
  }

  const HalfOperations<Half>& ops_;
};

}  // namespace zp
