// A sound device for tests, behind WaveAudio: deterministic, on the caller's
// thread. The test supplies the recorded samples, decides when queued blocks
// complete (complete_input, complete_output), what the device holds for later
// blocks after a stall (hold_input), when it plays silence for want of a
// block (underrun) and when it stops working (stop_input, stop_output), and
// reads back what was played, every call with its arguments, and any misuse
// of the operations. It owns queues of header pointers only; headers and
// blocks belong to the driver.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "realtime/waveform_audio.h"

namespace zp {

// One operation as the device saw it. For header operations the header's
// fields are copied as they stood on entry.
struct SimulatedCall {
  std::string operation;            // "waveInOpen", "waveOutWrite", ...
  const WAVEHDR* header = nullptr;  // header operations only
  const char* data = nullptr;       // the header's lpData
  DWORD buffer_length = 0;          // the header's dwBufferLength
  DWORD flags = 0;                  // open: the open flags; header operations: dwFlags
  UINT size = 0;                    // header operations: the size argument
  UINT device = 0;                  // open: the device number
  WAVEFORMATEX format{};            // open: the format
  DWORD_PTR callback = 0;           // open: callback and instance
  DWORD_PTR instance = 0;
};

class SimulatedAudio : public WaveAudio {
 public:
  // Samples the input device records, in order; zeros once they run out.
  void record(std::span<const std::int16_t> samples);
  // Fills up to `count` queued input blocks (only while recording runs) and
  // sets their WHDR_DONE. Returns how many completed.
  int complete_input(int count);
  // Plays up to `count` queued output blocks (only while playback runs):
  // appends their samples to played() and sets WHDR_DONE. Returns how many.
  int complete_output(int count);
  // The device records `samples` more than it has put into blocks, as one
  // that kept recording while nobody took its blocks: they count in its
  // position at once and fill the next blocks completed.
  void hold_input(std::uint32_t samples);
  // The device plays `samples` of silence with no block to play (an
  // underrun): they are appended to played() but not counted as played.
  void underrun(std::uint32_t samples);
  // The device stops working, as an unplugged one: it says so on standard
  // error, completes nothing more, and its queueing and position operations
  // return MMSYSERR_NODRIVER.
  void stop_input(const char* reason);
  void stop_output(const char* reason);

  std::uint32_t held_input() const { return held_; }
  const std::vector<SimulatedCall>& calls() const { return calls_; }
  const std::vector<std::int16_t>& played() const { return played_; }
  // Operations the device could not honour (wrong handle or size, a header
  // queued unprepared or twice, a queued block changed, ...). Empty when the
  // driver used the device as it should.
  const std::vector<std::string>& misuse() const { return misuse_; }
  int wait_count() const { return wait_count_; }

  bool fail_input_open = false;   // waveInOpen fails; the handle stays null
  bool fail_output_open = false;  // waveOutOpen fails; the handle stays null
  // Called from wait_for_activity with its key descriptor: a test or the
  // console harness lets time pass there. Without it the wait returns at once.
  std::function<void(int key_fd)> on_wait;

  MMRESULT waveInOpen(HWAVEIN* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback,
                      DWORD_PTR instance, DWORD flags) override;
  MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) override;
  MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT size) override;
  MMRESULT waveInStart(HWAVEIN handle) override;
  MMRESULT waveInStop(HWAVEIN handle) override;
  MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) override;
  MMRESULT waveInClose(HWAVEIN handle) override;
  MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT size) override;

  MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format,
                       DWORD_PTR callback, DWORD_PTR instance, DWORD flags) override;
  MMRESULT waveOutPause(HWAVEOUT handle) override;
  MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) override;
  MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size) override;
  MMRESULT waveOutRestart(HWAVEOUT handle) override;
  MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) override;
  MMRESULT waveOutClose(HWAVEOUT handle) override;
  MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size) override;

  void wait_for_activity(int key_fd) override;

 private:
  struct Queued {
    WAVEHDR* header;
    std::vector<char> data;  // the block as it was queued
  };
  // One direction of the device; its handle is the address of this record.
  struct Direction {
    explicit Direction(const char* direction_name) : name(direction_name) {}
    const char* name;  // "input" or "output", for messages
    bool open = false;
    bool running = false;        // recording started / playback not paused
    bool stopped = false;        // stopped working: see stop_input
    std::uint32_t position = 0;  // samples recorded (kept) or played, as the position says
    std::deque<Queued> queue;
  };

  MMRESULT open(Direction& direction, const char* operation, bool fail, UINT device,
                const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
  MMRESULT use(Direction& direction, const void* handle, const char* operation);
  MMRESULT begin_header_call(Direction& direction, const void* handle, const char* operation,
                             const WAVEHDR* header, UINT size);
  MMRESULT prepare(Direction& direction, const void* handle, const char* operation, WAVEHDR* header,
                   UINT size);
  MMRESULT enqueue(Direction& direction, const void* handle, const char* operation, WAVEHDR* header,
                   UINT size);
  MMRESULT unprepare(Direction& direction, const void* handle, const char* operation,
                     WAVEHDR* header, UINT size);
  MMRESULT close(Direction& direction, const void* handle, const char* operation);
  MMRESULT position(Direction& direction, const void* handle, const char* operation, MMTIME* time,
                    UINT size);
  void stop(Direction& direction, const char* reason);
  MMRESULT set_running(Direction& direction, const void* handle, const char* operation,
                       bool running);
  void log(const char* operation, const WAVEHDR* header = nullptr, UINT size = 0);
  void fault(const char* operation, const char* what);

  Direction input_{Direction("input")};
  Direction output_{Direction("output")};
  std::uint32_t held_ = 0;  // samples counted in input_.position, not yet in a block
  std::deque<std::int16_t> recording_;
  std::vector<std::int16_t> played_;
  std::vector<SimulatedCall> calls_;
  std::vector<std::string> misuse_;
  int wait_count_ = 0;
};

}  // namespace zp
