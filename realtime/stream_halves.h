// A sound backend written as its two halves: the stream record of each
// direction (Half) and a table of what the backend does on one
// (HalfOperations), alike for recording and playback. This class gives the
// platform's waveIn and waveOut operations for them: it checks that a handle
// names the open half of its direction (a handle is its half's address) and
// hands the call on, with the operation's name for the backend's messages.
// It owns the two halves.
#pragma once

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
    return open(input_, handle, device, format);
  }
  MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.prepare(*half, header, size);
  }
  MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.queue(*half, header, size, "waveInAddBuffer");
  }
  MMRESULT waveInStart(HWAVEIN handle) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.start(*half, "waveInStart");
  }
  MMRESULT waveInStop(HWAVEIN handle) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.stop(*half, "waveInStop");
  }
  MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.unprepare(*half, header, size);
  }
  MMRESULT waveInClose(HWAVEIN handle) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.close(*half);
  }
  MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT size) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.position(*half, time, size, "waveInGetPosition");
  }

  MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR,
                       DWORD) final {
    return open(output_, handle, device, format);
  }
  MMRESULT waveOutPause(HWAVEOUT handle) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.stop(*half, "waveOutPause");
  }
  MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.prepare(*half, header, size);
  }
  MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.queue(*half, header, size, "waveOutWrite");
  }
  MMRESULT waveOutRestart(HWAVEOUT handle) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.start(*half, "waveOutRestart");
  }
  MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.unprepare(*half, header, size);
  }
  MMRESULT waveOutClose(HWAVEOUT handle) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.close(*half);
  }
  MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : ops_.position(*half, time, size, "waveOutGetPosition");
  }

 protected:
  explicit StreamHalvesAudio(const HalfOperations<Half>& operations) : ops_(operations) {}

  Half input_;
  Half output_;

 private:
  template <typename Handle>
  Half* named(Handle handle, Half& half) {
    return open_stream_named(handle, half, ops_.is_open(half));
  }
  template <typename Handle>
  MMRESULT open(Half& half, Handle* handle, UINT device, const WAVEFORMATEX* format) {
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    const MMRESULT result = ops_.open(half, device, format);
    if (result == MMSYSERR_NOERROR) *handle = handle_of<Handle>(half);
    return result;
  }

  const HalfOperations<Half>& ops_;
};

}  // namespace zp
