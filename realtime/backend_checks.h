// What every sound backend of the waveform-audio layer checks the same way:
// the handles it gives out (the address of its stream record of that
// direction), the header arguments and the one sample format it plays. It
// owns nothing and knows no device.
#pragma once

#include "realtime/waveform_audio.h"

namespace zp {

template <typename Handle, typename Stream>
Handle handle_of(Stream& stream) {
  return reinterpret_cast<Handle>(&stream);
}

// The stream a handle names when it names the backend's stream of its
// direction and that stream is open; null otherwise, which every operation
// answers with MMSYSERR_INVALHANDLE.
template <typename Handle, typename Stream>
Stream* open_stream_named(Handle handle, Stream& stream, bool open) {
  return handle == handle_of<Handle>(stream) && open ? &stream : nullptr;
}

inline bool header_args_valid(const WAVEHDR* header, UINT size) {
  return header != nullptr && size == WAVEHDR_SIZE;
}

// 16-bit PCM, any channel count and rate, with a consistent block align.
inline bool format_supported(const WAVEFORMATEX* format) {
  return format != nullptr && format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels > 0 &&
         format->wBitsPerSample == 16 && format->nBlockAlign == 2 * format->nChannels &&
         format->nSamplesPerSec > 0;
}

}  // namespace zp
