// A sound backend written as its two halves: the stream record of each
// direction (Half), on which the backend does what recording and playback
// do alike. This class gives the platform's waveIn and waveOut operations
// for them: it checks that a handle names the open half of its direction
// (a handle is its half's address) and hands the call on, with the
// operation's name for the backend's messages. It owns the two halves.
#pragma once

#include "realtime/backend_checks.h"
#include "realtime/waveform_audio.h"

namespace zp {

template <typename Half>
class StreamHalvesAudio : public WaveAudio {
 public:
  MMRESULT waveInOpen(HWAVEIN* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR,
                      DWORD) final {
    return open(input_, handle, device, format);
  }
  MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : prepare_half(*half, header, size);
  }
  MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : queue_half(*half, header, size, "waveInAddBuffer");
  }
  MMRESULT waveInStart(HWAVEIN handle) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : start_half(*half, "waveInStart");
  }
  MMRESULT waveInStop(HWAVEIN handle) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : stop_half(*half, "waveInStop");
  }
  MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : unprepare_half(*half, header, size);
  }
  MMRESULT waveInClose(HWAVEIN handle) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : close_half(*half);
  }
  MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT size) final {
    Half* half = named(handle, input_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : position_half(*half, time, size, "waveInGetPosition");
  }

  MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR,
                       DWORD) final {
    return open(output_, handle, device, format);
  }
  MMRESULT waveOutPause(HWAVEOUT handle) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : stop_half(*half, "waveOutPause");
  }
  MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : prepare_half(*half, header, size);
  }
  MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : queue_half(*half, header, size, "waveOutWrite");
  }
  MMRESULT waveOutRestart(HWAVEOUT handle) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : start_half(*half, "waveOutRestart");
  }
  MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : unprepare_half(*half, header, size);
  }
  MMRESULT waveOutClose(HWAVEOUT handle) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : close_half(*half);
  }
  MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size) final {
    Half* half = named(handle, output_);
    return half == nullptr ? MMSYSERR_INVALHANDLE : position_half(*half, time, size, "waveOutGetPosition");
  }

 protected:
  // What the backend does on one half; each is called only for an open half
  // (open_half for one that is closed). `operation` is the platform's name of
  // the call, for a message.
  virtual bool is_open(const Half& half) const = 0;
  virtual MMRESULT open_half(Half& half, UINT device, const WAVEFORMATEX* format) = 0;
  virtual MMRESULT prepare_half(Half& half, WAVEHDR* header, UINT size) = 0;
  // waveInAddBuffer, waveOutWrite.
  virtual MMRESULT queue_half(Half& half, WAVEHDR* header, UINT size, const char* operation) = 0;
  // waveInStart, waveOutRestart.
  virtual MMRESULT start_half(Half& half, const char* operation) = 0;
  // waveInStop, waveOutPause.
  virtual MMRESULT stop_half(Half& half, const char* operation) = 0;
  virtual MMRESULT unprepare_half(Half& half, WAVEHDR* header, UINT size) = 0;
  virtual MMRESULT close_half(Half& half) = 0;
  virtual MMRESULT position_half(Half& half, MMTIME* time, UINT size, const char* operation) = 0;

  Half input_;
  Half output_;

 private:
  template <typename Handle>
  Half* named(Handle handle, Half& half) {
    return open_stream_named(handle, half, is_open(half));
  }
  template <typename Handle>
  MMRESULT open(Half& half, Handle* handle, UINT device, const WAVEFORMATEX* format) {
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    const MMRESULT result = open_half(half, device, format);
    if (result == MMSYSERR_NOERROR) *handle = handle_of<Handle>(half);
    return result;
  }
};

}  // namespace zp
