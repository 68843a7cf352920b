// The winmm calls of the Windows backend (winmm_audio.h), in plain types:
// <mmsystem.h> defines as macros the very names that waveform_audio.h
// declares (WAVE_FORMAT_PCM, WHDR_DONE, CALLBACK_NULL, ...), so only
// winmm_device.cpp sees the Windows headers. It owns the Windows WAVEHDR of
// each block (48 bytes, not the driver's 32) and one completion event; it
// owns no sample data.
#pragma once

#include <cstdint>
#include <string>

namespace zp::winmm {

// Room for one Windows WAVEHDR; winmm_device.cpp checks size and alignment.
struct NativeHeader {
  alignas(8) unsigned char storage[48];
};

enum class Direction { input, output };

using DeviceHandle = void*;  // an HWAVEIN or HWAVEOUT
using Result = std::uint32_t;  // an MMRESULT; 0 is success
inline constexpr Result OK = 0;

struct PcmFormat {
  std::uint16_t channels;
  std::uint32_t samples_per_second;
  std::uint16_t bits_per_sample;
};

// An auto-reset event that the devices signal at every completed block.
void* create_completion_event();
void close_event(void* event);

// Opens device `device` of the direction with CALLBACK_EVENT on `event`.
Result open_device(Direction direction, DeviceHandle* handle, std::uint32_t device,
                   const PcmFormat& format, void* event);
Result close_device(Direction direction, DeviceHandle handle);
// waveInStart / waveOutRestart, and waveInStop / waveOutPause.
Result start_device(Direction direction, DeviceHandle handle);
Result stop_device(Direction direction, DeviceHandle handle);
// waveInReset / waveOutReset: every queued block is returned, marked done.
Result reset_device(Direction direction, DeviceHandle handle);

// Zero-fills the header, points it at the block, and prepares it.
Result prepare(Direction direction, DeviceHandle handle, NativeHeader& header, char* data,
               std::uint32_t bytes);
Result unprepare(Direction direction, DeviceHandle handle, NativeHeader& header);
// waveInAddBuffer / waveOutWrite.
Result queue(Direction direction, DeviceHandle handle, NativeHeader& header);
// The stream position in samples (frames of `frame_bytes`), modulo 2^32:
// waveInGetPosition / waveOutGetPosition.
Result position(Direction direction, DeviceHandle handle, std::uint32_t frame_bytes,
                std::uint32_t& samples);
// WHDR_DONE as the device last set it; read with acquire semantics.
bool is_done(NativeHeader& header);
bool still_playing(Result result);  // WAVERR_STILLPLAYING: the block is still queued

// The system's own words for a result (waveInGetErrorText / waveOutGetErrorText).
std::string error_text(Direction direction, Result result);

// Waits until `event` is signalled, the console input behind C runtime
// descriptor key_fd (-1 for none) has a record, or timeout_ms have passed.
// A wait that ends on the event resets it.
void wait(void* event, int key_fd, std::uint32_t timeout_ms);

}  // namespace zp::winmm
