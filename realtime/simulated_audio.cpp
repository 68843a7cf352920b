// The simulated device's queues and checks. A block completes only when the
// test says so, in queue order, and only while its direction runs: recording
// between waveInStart and waveInStop, playback whenever it is not paused.
#include "realtime/simulated_audio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zp {
namespace {

// Plays the part of a sound device whose clock is the test. The waveIn and waveOut operations are
// thin wrappers that pass input_ or output_ to shared helpers, which log the call, check the
// handle and change that direction's state. Queued headers wait until complete_input or
// complete_output takes them from the front, moves samples between them and recording_ or played_,
// and marks them done. Misuse is noted in misuse_ and often does not fail the call, so a run can
// go on and the test sees its faults together. A direction has to be opened before its other
// operations, and its queue emptied before it is closed.
bool is_live_format(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 1 && f.nSamplesPerSec == 16000 &&
         f.nAvgBytesPerSec == 32000 && f.nBlockAlign == 2 && f.wBitsPerSample == 16 &&
         f.cbSize == 0;
}

}  // namespace

void SimulatedAudio::record(std::span<const std::int16_t> samples) {
  recording_.insert(recording_.end(), samples.begin(), samples.end());
}

int SimulatedAudio::complete_input(int count) {
  int completed = 0;
  // Stops early when the direction is not running, has stopped working or has no queued block, so
  // the returned count can be less than asked for.
  while (completed < count && input_.running && !input_.stopped && !input_.queue.empty()) {
    WAVEHDR* header = input_.queue.front().header;
    input_.queue.pop_front();
    const std::size_t samples = header->dwBufferLength / sizeof(std::int16_t);
    for (std::size_t i = 0; i < samples; ++i) {
      std::int16_t sample = 0;
      if (!recording_.empty()) {
        // Once the recording has run out the rest of the block is filled with zeros, so a block is
        // completed at full length even when the samples end in its middle.
        sample = recording_.front();
        recording_.pop_front();
      }
      std::memcpy(header->lpData + i * sizeof sample, &sample, sizeof sample);
    }
    header->dwBytesRecorded = header->dwBufferLength;
    // Held samples were already counted in the position by hold_input, so they must not be counted
    // again. After hold_input(400), blocks of 160 samples take 160, 160 and 80 from held_; the
    // position stays put for two blocks and moves by 80 at the third, 480 in all.
    const auto taken_from_held =
        std::min<std::uint32_t>(held_, static_cast<std::uint32_t>(samples));
    held_ -= taken_from_held;
    input_.position += static_cast<std::uint32_t>(samples) - taken_from_held;
    // Set after the samples and dwBytesRecorded are in place, since this flag is what tells the
    // owner that the block can be read.
    set_flags(*header, WHDR_DONE);
    ++completed;
  }
  return completed;
}

int SimulatedAudio::complete_output(int count) {
  int completed = 0;
  while (completed < count && output_.running && !output_.stopped && !output_.queue.empty()) {
    Queued& block = output_.queue.front();
    // Compares the caller's memory with the copy enqueue took. A difference means the block was
    // written to while the device still had it.
    if (std::memcmp(block.header->lpData, block.data.data(), block.data.size()) != 0) {
      fault("complete_output", "an output block changed while it was queued");
    }
    // Plays from the copy, so played() holds what was queued even if the block was changed since.
    // The bound i + 1 leaves out an odd last byte.
    for (std::size_t i = 0; i + 1 < block.data.size(); i += sizeof(std::int16_t)) {
      std::int16_t sample = 0;
      std::memcpy(&sample, block.data.data() + i, sizeof sample);
      played_.push_back(sample);
      ++output_.position;
    }
    set_flags(*block.header, WHDR_DONE);
    // Comes last because block refers to the queue's front entry and would dangle after the pop.
    output_.queue.pop_front();
    ++completed;
  }
  return completed;
}

// Raises the position without completing a block, so the recording position runs ahead of the
// samples delivered, as it does after a stall. complete_input works the difference off.
void SimulatedAudio::hold_input(std::uint32_t samples) {
  held_ += samples;
  input_.position += samples;
}

// The zeros show up in played(), but output_.position stays, so after an underrun played() is
// longer than the position says.
void SimulatedAudio::underrun(std::uint32_t samples) { played_.insert(played_.end(), samples, 0); }

void SimulatedAudio::stop_input(const char* reason) { stop(input_, reason); }
void SimulatedAudio::stop_output(const char* reason) { stop(output_, reason); }

void SimulatedAudio::stop(Direction& direction, const char* reason) {
  std::fprintf(stderr, "The %s device simulated stopped: %s\n", direction.name, reason);
  // Only the flag changes: running and the queue stay as they were, so the headers can still be
  // unprepared and the device closed afterwards.
  direction.stopped = true;
}

void SimulatedAudio::wait_for_activity(int key_fd) {
  // Counted before the callback, so a callback that reads wait_count() finds the present wait
  // included.
  ++wait_count_;
  if (on_wait) on_wait(key_fd);
}

// --- Recording -------------------------------------------------------------

MMRESULT SimulatedAudio::waveInOpen(HWAVEIN* handle, UINT device, const WAVEFORMATEX* format,
                                    DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  const MMRESULT result =
      open(input_, "waveInOpen", fail_input_open, device, format, callback, instance, flags);
  // The handle is the address of the direction's own record, which lets use() check it by
  // comparing pointers. It is written only on success, so after a failed open the caller's handle
  // keeps its earlier value.
  if (result == MMSYSERR_NOERROR) *handle = reinterpret_cast<HWAVEIN>(&input_);
  return result;
}
MMRESULT SimulatedAudio::waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) {
  return prepare(input_, handle, "waveInPrepareHeader", header, size);
}
MMRESULT SimulatedAudio::waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT size) {
  return enqueue(input_, handle, "waveInAddBuffer", header, size);
}
MMRESULT SimulatedAudio::waveInStart(HWAVEIN handle) {
  return set_running(input_, handle, "waveInStart", true);
}
MMRESULT SimulatedAudio::waveInStop(HWAVEIN handle) {
  return set_running(input_, handle, "waveInStop", false);
}
MMRESULT SimulatedAudio::waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) {
  return unprepare(input_, handle, "waveInUnprepareHeader", header, size);
}
MMRESULT SimulatedAudio::waveInClose(HWAVEIN handle) {
  return close(input_, handle, "waveInClose");
}
MMRESULT SimulatedAudio::waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT size) {
  return position(input_, handle, "waveInGetPosition", time, size);
}

// --- Playback --------------------------------------------------------------

MMRESULT SimulatedAudio::waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format,
                                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  const MMRESULT result =
      open(output_, "waveOutOpen", fail_output_open, device, format, callback, instance, flags);
  if (result == MMSYSERR_NOERROR) *handle = reinterpret_cast<HWAVEOUT>(&output_);
  return result;
}
MMRESULT SimulatedAudio::waveOutPause(HWAVEOUT handle) {
  return set_running(output_, handle, "waveOutPause", false);
}
MMRESULT SimulatedAudio::waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) {
  return prepare(output_, handle, "waveOutPrepareHeader", header, size);
}
MMRESULT SimulatedAudio::waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size) {
  return enqueue(output_, handle, "waveOutWrite", header, size);
}
MMRESULT SimulatedAudio::waveOutRestart(HWAVEOUT handle) {
  return set_running(output_, handle, "waveOutRestart", true);
}
MMRESULT SimulatedAudio::waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) {
  return unprepare(output_, handle, "waveOutUnprepareHeader", header, size);
}
MMRESULT SimulatedAudio::waveOutClose(HWAVEOUT handle) {
  return close(output_, handle, "waveOutClose");
}
MMRESULT SimulatedAudio::waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size) {
  return position(output_, handle, "waveOutGetPosition", time, size);
}

// --- Shared by both directions ---------------------------------------------

MMRESULT SimulatedAudio::open(Direction& direction, const char* operation, bool fail, UINT device,
                              const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                              DWORD flags) {
  SimulatedCall call;
  call.operation = operation;
  call.device = device;
  if (format != nullptr) call.format = *format;
  call.callback = callback;
  call.instance = instance;
  call.flags = flags;
  // Logged ahead of the failure test, so calls() also shows an open that was made to fail.
  calls_.push_back(call);
  if (fail) return MMSYSERR_ERROR;
  if (direction.open) fault(operation, "the device is already open");
  // A wrong device or format is recorded as misuse, yet the open goes through and the run
  // continues.
  if (device != 0 || format == nullptr || !is_live_format(*format)) {
    fault(operation, "not device 0 with PCM, mono, 16000 Hz, 16 bits");
  }
  direction.open = true;
  // Playback that must not begin at once therefore needs waveOutPause before blocks are completed;
  // recording completes nothing until waveInStart.
  direction.running = &direction == &output_;  // playback runs from opening, recording from start
  return MMSYSERR_NOERROR;
}

// A null handle (its device failed to open) is refused quietly, as a real
// device would; any other handle that is not this direction's open device is
// a fault of the caller.
MMRESULT SimulatedAudio::use(Direction& direction, const void* handle, const char* operation) {
  if (handle == nullptr) return MMSYSERR_INVALHANDLE;
  // The address stays the same after closing, so the open flag is what catches a handle used too
  // late. Comparing with this direction also catches an input handle given to an output operation.
  if (handle != &direction || !direction.open) {
    fault(operation, "not the handle of an open device");
    return MMSYSERR_INVALHANDLE;
  }
  return MMSYSERR_NOERROR;
}

// Logs a header operation and checks its handle and size argument.
MMRESULT SimulatedAudio::begin_header_call(Direction& direction, const void* handle,
                                           const char* operation, const WAVEHDR* header,
                                           UINT size) {
  // Logging comes first so that refused calls appear in calls() too, and so that the flags are
  // copied before the operation changes them.
  log(operation, header, size);
  const MMRESULT result = use(direction, handle, operation);
  // A wrong size is only recorded: the result stays MMSYSERR_NOERROR and the caller carries on
  // with the operation.
  if (result == MMSYSERR_NOERROR && size != WAVEHDR_SIZE) fault(operation, "size is not 32");
  return result;
}

MMRESULT SimulatedAudio::prepare(Direction& direction, const void* handle, const char* operation,
                                 WAVEHDR* header, UINT size) {
  if (const MMRESULT result = begin_header_call(direction, handle, operation, header, size);
      result != MMSYSERR_NOERROR) {
    return result;
  }
  set_flags(*header, WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedAudio::enqueue(Direction& direction, const void* handle, const char* operation,
                                 WAVEHDR* header, UINT size) {
  if (const MMRESULT result = begin_header_call(direction, handle, operation, header, size);
      result != MMSYSERR_NOERROR) {
    return result;
  }
  if ((load_flags(*header) & WHDR_PREPARED) == 0) fault(operation, "the header is not prepared");
  // Returns before the flags or the queue are touched, so a header refused by a stopped device is
  // not queued and keeps its WHDR_DONE if it had one.
  if (direction.stopped) return MMSYSERR_NODRIVER;
  const bool queued = std::any_of(direction.queue.begin(), direction.queue.end(),
                                  [header](const Queued& q) { return q.header == header; });
  if (queued) fault(operation, "the header is already queued");
  // A header being used again still carries WHDR_DONE from its last round; left set, the block
  // would look finished while it is queued.
  clear_flags(*header, WHDR_DONE);
  // Keeps the caller's pointer to signal completion, and a copy of the bytes as they are now. Only
  // complete_output reads the copy; complete_input writes straight into the header's block.
  direction.queue.push_back(
      {header, std::vector<char>(header->lpData, header->lpData + header->dwBufferLength)});
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedAudio::unprepare(Direction& direction, const void* handle, const char* operation,
                                   WAVEHDR* header, UINT size) {
  if (const MMRESULT result = begin_header_call(direction, handle, operation, header, size);
      result != MMSYSERR_NOERROR) {
    return result;
  }
  const auto queued = std::find_if(direction.queue.begin(), direction.queue.end(),
                                   [header](const Queued& q) { return q.header == header; });
  // Teardown has to stop recording or pause playback first: unpreparing a block still queued on a
  // running direction is recorded as misuse. The block is taken out either way, without WHDR_DONE
  // being set.
  if (queued != direction.queue.end()) {
    // A held device gives a queued block back; a running one may still use it.
    if (direction.running) fault(operation, "the block is queued on a running device");
    direction.queue.erase(queued);
  }
  clear_flags(*header, WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedAudio::set_running(Direction& direction, const void* handle,
                                     const char* operation, bool running) {
  log(operation);
  if (const MMRESULT result = use(direction, handle, operation); result != MMSYSERR_NOERROR) {
    return result;
  }
  // Stopping leaves the queue and the position alone, so a later start goes on with the block at
  // the front.
  direction.running = running;
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedAudio::close(Direction& direction, const void* handle, const char* operation) {
  log(operation);
  if (const MMRESULT result = use(direction, handle, operation); result != MMSYSERR_NOERROR) {
    return result;
  }
  if (!direction.queue.empty()) fault(operation, "blocks are still queued");
  // Starts the record afresh with its name kept: not open, not stopped, position 0. Closing again
  // with the same handle is then a fault, while calls(), played() and misuse() keep their contents
  // for the test.
  direction = Direction(direction.name);
  return MMSYSERR_NOERROR;
}

// Not logged: the driver asks at every drain and idle pass.
MMRESULT SimulatedAudio::position(Direction& direction, const void* handle, const char* operation,
                                  MMTIME* time, UINT size) {
  if (const MMRESULT result = use(direction, handle, operation); result != MMSYSERR_NOERROR) {
    return result;
  }
  // The caller must set wType to TIME_SAMPLES beforehand, as the position is delivered in samples
  // alone.
  if (time == nullptr || size != MMTIME_SIZE || time->wType != TIME_SAMPLES) {
    fault(operation, "not an MMTIME asking for samples");
    return MMSYSERR_ERROR;
  }
  // An error here is how an idle caller can learn that the device has stopped working; the time is
  // left unwritten.
  if (direction.stopped) return MMSYSERR_NODRIVER;
  // A 32-bit count that wraps, so differences between positions should be taken in unsigned
  // arithmetic.
  time->u.sample = direction.position;
  return MMSYSERR_NOERROR;
}

void SimulatedAudio::log(const char* operation, const WAVEHDR* header, UINT size) {
  SimulatedCall call;
  call.operation = operation;
  call.header = header;
  call.size = size;
  // Copies the fields, since the header goes on changing after the call. data is only the pointer
  // to the block, not its samples, so reading through it later shows what the block holds by then.
  if (header != nullptr) {
    call.data = header->lpData;
    call.buffer_length = header->dwBufferLength;
    call.flags = header->dwFlags;
  }
  calls_.push_back(call);
}

// Only takes a note; whether the operation goes on or returns an error is decided where the fault
// is raised.
void SimulatedAudio::fault(const char* operation, const char* what) {
  misuse_.push_back(std::string(operation) + ": " + what);
}

}  // namespace zp
