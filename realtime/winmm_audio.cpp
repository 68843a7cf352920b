// winmm behind the waveform-audio operations: each operation of the driver
// becomes the winmm call of the same name on the Windows header that mirrors
// the driver's, through winmm_device.h.
#include "realtime/winmm_audio.h"
#include "realtime/backend_checks.h"

#include <cstdio>

namespace zp {
namespace {

using winmm::Direction;

// A failed operation: the direction has stopped working. Reported once.
MMRESULT report(WinmmStream& stream, const char* operation, winmm::Result result) {
  // Setting failed here is also what makes queue_header and stream_position answer
  // MMSYSERR_NODRIVER later and wait_for_activity return at once. The result passes through
  // unchanged, success included, so a caller can end with return report(...).
  if (result != winmm::OK && !stream.failed) {
    stream.failed = true;
    std::fprintf(stderr, "The %s device 0 failed (%s): %s\n", stream.name, operation,
                 winmm::error_text(stream.direction, result).c_str());
  }
  return result;
}

// Free slots hold a null header, so a search for nullptr finds the first free one. The slots sit
// in a fixed array inside the stream, so the pointer stays good while the stream exists.
WinmmStream::Slot* slot_of(WinmmStream& stream, const WAVEHDR* header) {
  for (WinmmStream::Slot& slot : stream.slots) {
    if (slot.header == header) return &slot;
  }
  return nullptr;
}

bool mirror(WinmmStream& stream) {
  bool any = false;
  for (WinmmStream::Slot& slot : stream.slots) {
    // The queued test keeps a completion from counting twice: a native header stays marked done
    // until it is queued again, and without the test every later pass would find it and the loop
    // would never sleep.
    if (slot.queued && winmm::is_done(slot.native)) {
      slot.queued = false;
      set_flags(*slot.header, WHDR_DONE);
      any = true;
    }
  }
  return any;
}

MMRESULT open_stream(WinmmStream& stream, UINT device, const WAVEFORMATEX* format, void* event) {
  // A second open would overwrite the handle and leave the first device with nobody to close it.
  if (stream.device != nullptr) return MMSYSERR_ALLOCATED;
  if (!format_supported(format)) return WAVERR_BADFORMAT;
  const winmm::PcmFormat pcm{format->nChannels, format->nSamplesPerSec, format->wBitsPerSample};
  const winmm::Result result =
      winmm::open_device(stream.direction, &stream.device, device, pcm, event);
  if (result != winmm::OK) {
    // The stream stays closed and is not marked failed, so the driver may try to open it again.
    stream.device = nullptr;
    std::fprintf(stderr, "Cannot open the %s device %u: %s\n", stream.name,
                 static_cast<unsigned>(device), winmm::error_text(stream.direction, result).c_str());
    return result;
  }
  // unprepare_header may reset the device only while this is set, so it has to follow the device's
  // real state from the start.
  stream.stopped = stream.direction == Direction::input;  // playback starts as soon as written
  stream.failed = false;
  // One sample of all channels, for example 2 bytes for 16-bit mono; stream_position needs it when
  // a device counts in bytes.
  stream.frame_bytes = format->nBlockAlign;
  stream.slots = {};
  return MMSYSERR_NOERROR;
}

MMRESULT prepare_header(WinmmStream* named, WAVEHDR* header, UINT size) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  if (!header_args_valid(header, size)) return MMSYSERR_INVALPARAM;
  WinmmStream& stream = *named;
  if (slot_of(stream, header) != nullptr) return MMSYSERR_NOERROR;  // already prepared
  WinmmStream::Slot* slot = slot_of(stream, nullptr);
  // With 32 headers prepared, a 33rd finds no free slot; going through report, this also marks the
  // stream failed.
  if (slot == nullptr) return report(stream, "prepare", MMSYSERR_NOMEM);
  const winmm::Result result = winmm::prepare(stream.direction, stream.device, slot->native,
                                              header->lpData, header->dwBufferLength);
  if (result != winmm::OK) return report(stream, "prepare", result);
  // The slot is claimed only once winmm has accepted the header, so a failed prepare leaves it
  // free.
  slot->header = header;
  slot->queued = false;
  set_flags(*header, WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT queue_header(WinmmStream* named, WAVEHDR* header, UINT size, const char* operation) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  if (!header_args_valid(header, size)) return MMSYSERR_INVALPARAM;
  WinmmStream& stream = *named;
  WinmmStream::Slot* slot = slot_of(stream, header);
  if (slot == nullptr || (load_flags(*header) & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  if (stream.failed) return MMSYSERR_NODRIVER;
  // A block that comes round again still carries WHDR_DONE from its last use; left set, the driver
  // would take the block as completed before the device had worked on it.
  clear_flags(*header, WHDR_DONE);
  const winmm::Result result = winmm::queue(stream.direction, stream.device, slot->native);
  if (result != winmm::OK) return report(stream, operation, result);
  // Set only after winmm took the block, since mirror looks for completions in queued slots alone.
  slot->queued = true;
  return MMSYSERR_NOERROR;
}

// A block still queued at a stopped device is taken back (the device's reset
// returns every queued block); at a running device it stays queued.
MMRESULT unprepare_header(WinmmStream* named, WAVEHDR* header, UINT size) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  if (!header_args_valid(header, size)) return MMSYSERR_INVALPARAM;
  WinmmStream& stream = *named;
  WinmmStream::Slot* slot = slot_of(stream, header);
  // A header without a slot was never prepared or is already released; that counts as success, so
  // releasing twice does no harm.
  if (slot == nullptr) {
    clear_flags(*header, WHDR_PREPARED);
    return MMSYSERR_NOERROR;
  }
  winmm::Result result = winmm::unprepare(stream.direction, stream.device, slot->native);
  if (winmm::still_playing(result) && stream.stopped) {
    // The reset hands back every block of this direction, not just this one. The other slots stay
    // queued here, and the next mirror passes their completion on to the driver.
    winmm::reset_device(stream.direction, stream.device);
    result = winmm::unprepare(stream.direction, stream.device, slot->native);
  }
  if (result != winmm::OK) return report(stream, "unprepare", result);
  *slot = WinmmStream::Slot{};
  // Only WHDR_PREPARED goes; WHDR_DONE stays as the driver last saw it.
  clear_flags(*header, WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT set_running(WinmmStream* named, bool running, const char* operation) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  WinmmStream& stream = *named;
  const winmm::Result result = running ? winmm::start_device(stream.direction, stream.device)
                                       : winmm::stop_device(stream.direction, stream.device);
  if (result != winmm::OK) return report(stream, operation, result);
  // Changed only on success: after a failed stop the device may still be running, and
  // unprepare_header must not reset it.
  stream.stopped = !running;
  return MMSYSERR_NOERROR;
}

MMRESULT stream_position(WinmmStream* named, MMTIME* time, UINT size, const char* operation) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  if (time == nullptr || size != MMTIME_SIZE) return MMSYSERR_INVALPARAM;
  WinmmStream& stream = *named;
  if (stream.failed) return MMSYSERR_NODRIVER;
  std::uint32_t samples = 0;
  const winmm::Result result =
      winmm::position(stream.direction, stream.device, stream.frame_bytes, samples);
  if (result != winmm::OK) {
    // The driver gets MMSYSERR_NODRIVER whatever winmm answered, while the message keeps the
    // actual reason. The caller's time is left untouched.
    report(stream, operation, result);
    return MMSYSERR_NODRIVER;
  }
  time->wType = TIME_SAMPLES;
  time->u.sample = samples;
  return MMSYSERR_NOERROR;
}

// Every block still at the device is taken back and released first: winmm
// closes no device that holds blocks.
MMRESULT close_stream(WinmmStream* named) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  WinmmStream& stream = *named;
  // Done whether the device runs, is paused or has failed, so that the unprepare calls below do
  // not meet blocks that are still queued.
  winmm::reset_device(stream.direction, stream.device);
  for (WinmmStream::Slot& slot : stream.slots) {
    if (slot.header == nullptr) continue;
    winmm::unprepare(stream.direction, stream.device, slot.native);
    // This writes into the driver's header, so each prepared header must outlive the close,
    // including the one the destructor makes.
    clear_flags(*slot.header, WHDR_PREPARED);
    slot = WinmmStream::Slot{};
  }
  const winmm::Result result = winmm::close_device(stream.direction, stream.device);
  // Cleared even if the close failed, so the destructor does not close the same handle again.
  stream.device = nullptr;
  stream.stopped = true;
  return report(stream, "close", result);
}

// The entries are matched by position, so their order matters. Both directions share this one
// table; the stream passed in tells them apart.
const HalfOperations<WinmmStream> WINMM_HALVES = {
    [](const WinmmStream& stream) { return stream.device != nullptr; },
    [](WinmmStream& stream, UINT device, const WAVEFORMATEX* format) {
      return open_stream(stream, device, format, stream.completion_event);
    },
    [](WinmmStream& stream, WAVEHDR* header, UINT size) { return prepare_header(&stream, header, size); },
    [](WinmmStream& stream, WAVEHDR* header, UINT size, const char* operation) {
      return queue_header(&stream, header, size, operation);
    },
    [](WinmmStream& stream, const char* operation) { return set_running(&stream, true, operation); },
    [](WinmmStream& stream, const char* operation) { return set_running(&stream, false, operation); },
    [](WinmmStream& stream, WAVEHDR* header, UINT size) { return unprepare_header(&stream, header, size); },
    [](WinmmStream& stream) { return close_stream(&stream); },
    [](WinmmStream& stream, MMTIME* time, UINT size, const char* operation) {
      return stream_position(&stream, time, size, operation);
    },
};

}  // namespace

WinmmAudio::WinmmAudio() : StreamHalvesAudio(WINMM_HALVES) {
  input_.direction = Direction::input;
  input_.name = "input";
  output_.direction = Direction::output;
  output_.name = "output";
  // One event serves both directions, so a single wait wakes for either. It does not say which
  // block completed, hence the look through all slots afterwards.
  completion_event_ = winmm::create_completion_event();
  input_.completion_event = completion_event_;
  output_.completion_event = completion_event_;
}

WinmmAudio::~WinmmAudio() {
  // The devices go before the event, because an open device may still signal it.
  if (input_.device != nullptr) close_stream(&input_);
  if (output_.device != nullptr) close_stream(&output_);
  winmm::close_event(completion_event_);
}

bool WinmmAudio::mirror_completions() {
  // Both directions are mirrored before the results are joined; calling them inside the || would
  // skip the output whenever the input had a completion.
  const bool input_done = mirror(input_);
  const bool output_done = mirror(output_);
  return input_done || output_done;
}

void WinmmAudio::wait_for_activity(int key_fd) {
  if (input_.failed || output_.failed) return;  // the driver is to see the failure
  // One signal can stand for several completed blocks, so the slots are checked before sleeping. A
  // block that completes between this look and the wait leaves the event signalled, and the wait
  // then returns at once.
  if (mirror_completions()) return;
  winmm::wait(completion_event_, key_fd, WINMM_WAIT_MS);
  // Looked at however the wait ended, since a block may also complete just as a key arrives or the
  // time runs out.
  mirror_completions();
}

}  // namespace zp
