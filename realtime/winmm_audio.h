// The waveform-audio layer on Windows' own winmm: device 0 of each direction,
// opened with a completion event rather than CALLBACK_NULL so that the loop
// can sleep while nothing happens. The backend owns one Windows WAVEHDR per
// prepared header of the driver (their layouts differ) and mirrors each
// block's completion into the driver's header; the blocks' samples are the
// driver's and are handed to winmm as they are, never copied.
//
// Everything runs on the driver's thread: the done flags of the Windows
// headers are set by winmm, and copied into the driver's headers by
// wait_for_activity, which the driver calls whenever a pass found nothing to
// do; a completion therefore shows one pass late, never lost. The first
// failure of each direction is reported on standard error with the
// system's text; from then on that direction's queueing and position
// operations return MMSYSERR_NODRIVER and wait_for_activity returns at once.
#pragma once

#include <array>
#include <cstdint>

#include "realtime/stream_halves.h"
#include "realtime/waveform_audio.h"
#include "realtime/winmm_device.h"

namespace zp {

inline constexpr std::uint32_t WINMM_HEADER_CAPACITY = 32;  // prepared headers per direction
inline constexpr std::uint32_t WINMM_WAIT_MS = 20;  // longest sleep: Ctrl-C and pipe keys show by then

struct WinmmStream {
  struct Slot {
    WAVEHDR* header = nullptr;  // the driver's header this slot mirrors; null when free
    bool queued = false;        // at the device, its completion not yet mirrored
    winmm::NativeHeader native{};
  };
  winmm::Direction direction = winmm::Direction::input;
  const char* name = "";  // "input" or "output", for messages
  winmm::DeviceHandle device = nullptr;  // null while closed
  bool stopped = true;  // recording not started, or playback paused
  bool failed = false;  // a queueing or position operation failed: reported once
  std::uint32_t frame_bytes = 0;  // of the open format
  void* completion_event = nullptr;  // the backend's, signalled by the device
  std::array<Slot, WINMM_HEADER_CAPACITY> slots{};
};

class WinmmAudio : public StreamHalvesAudio<WinmmStream> {
 public:
  WinmmAudio();
  ~WinmmAudio() override;
  WinmmAudio(const WinmmAudio&) = delete;
  WinmmAudio& operator=(const WinmmAudio&) = delete;

  // Returns at once if a block completed since the last look; otherwise
  // sleeps until one does, the console has input, or WINMM_WAIT_MS pass.
  void wait_for_activity(int key_fd) override;

 private:
  bool mirror_completions();

  void* completion_event_ = nullptr;
};

}  // namespace zp
