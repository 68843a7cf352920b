// ALSA behind the waveform-audio operations. The driver's thread queues
// headers and starts or stops a direction; the direction's thread moves the
// head block to or from the PCM without blocking (a non-blocking PCM waited
// on with poll(), beside an eventfd through which the driver's thread wakes
// it) and completes blocks strictly in queue order. Atomics, the joins at
// stop, and pcm_lock around the PCM calls both threads make while it streams
// (its transfers, the driver's position queries) cross between the threads.
#include "realtime/alsa_audio.h"
#include "realtime/backend_checks.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

namespace zp {
namespace {

constexpr const char* DEVICE_NAME = "default";  // device 0 of both directions
constexpr int BLOCK_MILLISECONDS = 10;          // one 160-sample block at 16 kHz

// Every signal stays blocked while it lives, so threads created meanwhile
// (ours, and those an ALSA plugin starts when a PCM opens) never take a
// signal meant for the driver's thread.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

// ALSA and its plugins print their own diagnostics on standard error; this
// backend reports each device failure once, with ALSA's reason, instead.
void quiet_alsa_diagnostic(const char*, int, const char*, int, const char*, ...) {}

void signal_event(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

void clear_event(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
}

// Access, sample format, channels and rate as asked; periods of
// period_frames and a buffer of ALSA_BUFFER_PERIODS of them, or the nearest
// the PCM offers. Playback starts as soon as one period is written.
int configure_pcm(snd_pcm_t* pcm, const WAVEFORMATEX& format, bool capture, snd_pcm_uframes_t period_frames,
                  bool& can_pause) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int error = snd_pcm_hw_params_any(pcm, hw);
  if (error >= 0) error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (error >= 0) error = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
  if (error >= 0) error = snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels);
  if (error >= 0) error = snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0);
  snd_pcm_uframes_t period = period_frames;
  int direction = 0;
  if (error >= 0) error = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &direction);
  snd_pcm_uframes_t buffer = period * ALSA_BUFFER_PERIODS;
  if (error >= 0) error = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if (error >= 0) error = snd_pcm_hw_params(pcm, hw);
  if (error < 0) return error;
  can_pause = snd_pcm_hw_params_can_pause(hw) == 1;

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  error = snd_pcm_sw_params_current(pcm, sw);
  if (error >= 0) error = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
  if (error >= 0 && !capture) error = snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
  if (error >= 0) error = snd_pcm_sw_params(pcm, sw);
  return error;
}

bool is_queued(const AlsaStream& stream, const WAVEHDR* header) {
  const std::uint32_t tail = stream.tail.load(std::memory_order_relaxed);
  for (std::uint32_t i = stream.head.load(std::memory_order_acquire); i != tail; ++i) {
    if (stream.queue[i % ALSA_QUEUE_CAPACITY] == header) return true;
  }
  return false;
}

MMRESULT enqueue(AlsaStream* named, WAVEHDR* header, UINT size) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  if (!header_args_valid(header, size)) return MMSYSERR_INVALPARAM;
  if ((load_flags(*header) & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  AlsaStream& stream = *named;
  if (stream.failed.load(std::memory_order_acquire)) return MMSYSERR_NODRIVER;
  const std::uint32_t tail = stream.tail.load(std::memory_order_relaxed);
  if (tail - stream.head.load(std::memory_order_acquire) >= ALSA_QUEUE_CAPACITY) {
    return MMSYSERR_NOMEM;
  }
  clear_flags(*header, WHDR_DONE);
  stream.queue[tail % ALSA_QUEUE_CAPACITY] = header;
  // Sequentially consistent with the device thread's `idle` and its look at
  // `tail`: either it sees this header or this sees it idle, and wakes it.
  stream.tail.store(tail + 1, std::memory_order_seq_cst);
  if (stream.idle.load(std::memory_order_seq_cst)) signal_event(stream.wake_fd);
  return MMSYSERR_NOERROR;
}

// Only while the stream's thread is stopped: the header leaves the queue and
// the others keep their order.
void remove_from_queue(AlsaStream& stream, const WAVEHDR* header) {
  const std::uint32_t head = stream.head.load(std::memory_order_relaxed);
  const std::uint32_t tail = stream.tail.load(std::memory_order_relaxed);
  std::uint32_t kept = head;
  for (std::uint32_t i = head; i != tail; ++i) {
    WAVEHDR* queued = stream.queue[i % ALSA_QUEUE_CAPACITY];
    if (queued != header) stream.queue[kept++ % ALSA_QUEUE_CAPACITY] = queued;
  }
  stream.tail.store(kept, std::memory_order_relaxed);
}

// What an ALSA error (negative errno) means to a user, for the messages
// below, which give ALSA's own text after it; null when there are no plainer
// words for it. A sound server's PCM reports the server's end as a broken
// or reset connection, a card's as a device that is gone.
const char* in_words(int error, bool opening) {
  switch (-error) {
    case ENOENT: return opening ? "no such device or sound server was found" : nullptr;
    case ECONNREFUSED: return "no sound server answered";
    case EBUSY: return opening ? "the device is in use by another program" : nullptr;
    case EACCES:
    case EPERM: return "the system refused access to the device";
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case EBADFD: return opening ? nullptr : "the sound server closed the connection";
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN: return "the device was unplugged";
    case EIO: return "the device stopped responding";
    default: return nullptr;
  }
}

// "words (ALSA's text)", or ALSA's text alone.
void print_reason(int error, bool opening) {
  const char* words = in_words(error, opening);
  if (words != nullptr) {
    std::fprintf(stderr, "%s (%s)\n", words, snd_strerror(error));
  } else {
    std::fprintf(stderr, "%s\n", snd_strerror(error));
  }
}

// Once per stream: the message, then the flag, then a wake-up, so that the
// driver's next look finds the failure and its message already out.
void report_failure(AlsaStream& stream, int error) {
  if (stream.failed.load(std::memory_order_relaxed)) return;
  std::fprintf(stderr, "The %s device %s stopped: ", stream.name, DEVICE_NAME);
  print_reason(error, false);
  stream.failed.store(true, std::memory_order_release);
  signal_event(stream.activity_fd);
}

// An overrun or underrun is recovered and counted; anything ALSA cannot
// recover from ends the stream's transfers (reported once).
void recover(AlsaStream& stream, int error) {
  std::lock_guard<std::mutex> lock(stream.pcm_lock);
  if (snd_pcm_recover(stream.pcm, error, 1) < 0) {
    report_failure(stream, error);
    return;
  }
  if (error == -EPIPE || error == -ESTRPIPE) stream.xruns.fetch_add(1, std::memory_order_relaxed);
  if (stream.capture) snd_pcm_start(stream.pcm);
}

// Nothing is queued, or the stream has failed: sleep until the driver's
// thread queues a block or asks the thread to stop.
void idle_until_woken(AlsaStream& stream) {
  stream.idle.store(true, std::memory_order_seq_cst);
  const bool nothing_to_do =
      stream.failed.load(std::memory_order_relaxed) ||
      stream.head.load(std::memory_order_relaxed) == stream.tail.load(std::memory_order_seq_cst);
  if (nothing_to_do && !stream.stop_requested.load(std::memory_order_acquire)) {
    pollfd wake{stream.wake_fd, POLLIN, 0};
    poll(&wake, 1, -1);
  }
  stream.idle.store(false, std::memory_order_relaxed);
  clear_event(stream.wake_fd);
}

// Until the PCM can move frames, or the driver's thread wakes us.
void wait_for_pcm(AlsaStream& stream) {
  std::array<pollfd, ALSA_MAX_POLL_FDS + 1> fds{};
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(stream.pcm_lock);
    count = snd_pcm_poll_descriptors(stream.pcm, fds.data(), ALSA_MAX_POLL_FDS);
  }
  if (count < 0) {
    report_failure(stream, count);
    return;
  }
  const auto pcm_fds = static_cast<unsigned>(count);
  fds[pcm_fds] = pollfd{stream.wake_fd, POLLIN, 0};
  if (poll(fds.data(), pcm_fds + 1, -1) <= 0) return;
  if ((fds[pcm_fds].revents & POLLIN) != 0) clear_event(stream.wake_fd);
  // Lets the PCM take its descriptors' events; readiness itself shows in the
  // next transfer, which also reports any error.
  unsigned short revents = 0;
  std::lock_guard<std::mutex> lock(stream.pcm_lock);
  snd_pcm_poll_descriptors_revents(stream.pcm, fds.data(), pcm_fds, &revents);
}

// Moves frames between the head block and the PCM without waiting; ALSA's
// result (frames moved, or a negative error).
snd_pcm_sframes_t transfer(AlsaStream& stream, char* data, snd_pcm_uframes_t frames) {
  std::lock_guard<std::mutex> lock(stream.pcm_lock);
  const snd_pcm_sframes_t moved = stream.capture ? snd_pcm_readi(stream.pcm, data, frames)
                                                 : snd_pcm_writei(stream.pcm, data, frames);
  if (moved > 0) stream.frames_moved += static_cast<std::uint64_t>(moved);
  return moved;
}

// The head header leaves the queue before it is marked done, so that the
// driver, once it sees WHDR_DONE, finds it no longer queued.
void complete_head(AlsaStream& stream, WAVEHDR& header, DWORD frames) {
  if (stream.capture) header.dwBytesRecorded = frames * stream.frame_bytes;
  stream.block_offset = 0;
  stream.head.store(stream.head.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  set_flags(header, WHDR_DONE);
  signal_event(stream.activity_fd);
}

// The device thread: moves the head block, frame by available frame, until
// it is complete, then takes the next; idle while nothing is queued.
void run_stream(AlsaStream& stream) {
  while (!stream.stop_requested.load(std::memory_order_acquire)) {
    const std::uint32_t head = stream.head.load(std::memory_order_relaxed);
    if (head == stream.tail.load(std::memory_order_acquire) ||
        stream.failed.load(std::memory_order_relaxed)) {
      idle_until_woken(stream);
      continue;
    }
    WAVEHDR& header = *stream.queue[head % ALSA_QUEUE_CAPACITY];
    const DWORD frames = header.dwBufferLength / stream.frame_bytes;
    if (stream.block_offset < frames) {
      char* data = header.lpData + stream.block_offset * stream.frame_bytes;
      const snd_pcm_uframes_t wanted = frames - stream.block_offset;
      const snd_pcm_sframes_t moved = transfer(stream, data, wanted);
      if (moved == -EAGAIN) {
        wait_for_pcm(stream);
      } else if (moved < 0) {
        recover(stream, static_cast<int>(moved));
      } else {
        stream.block_offset += static_cast<DWORD>(moved);
      }
      if (stream.block_offset < frames) continue;
    }
    complete_head(stream, header, frames);
  }
}

void start_thread(AlsaStream& stream) {
  if (stream.thread.joinable()) return;
  stream.stop_requested.store(false, std::memory_order_relaxed);
  SignalsBlocked blocked;
  stream.thread = std::thread(run_stream, std::ref(stream));
}

// Returns once the thread has been joined: from then on it touches nothing.
void stop_thread(AlsaStream& stream) {
  if (!stream.thread.joinable()) return;
  stream.stop_requested.store(true, std::memory_order_release);
  signal_event(stream.wake_fd);
  stream.thread.join();
}

MMRESULT open_stream(AlsaStream& stream, UINT device, const WAVEFORMATEX* format) {
  if (stream.pcm != nullptr) return MMSYSERR_ALLOCATED;
  if (device != 0) return MMSYSERR_BADDEVICEID;
  if (!format_supported(format)) return WAVERR_BADFORMAT;
  const snd_pcm_stream_t direction =
      stream.capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  snd_pcm_t* pcm = nullptr;
  int error = 0;
  {
    SignalsBlocked blocked;
    error = snd_pcm_open(&pcm, DEVICE_NAME, direction, SND_PCM_NONBLOCK);
  }
  bool can_pause = false;
  if (error >= 0) {
    error = configure_pcm(pcm, *format, stream.capture, stream.period_frames, can_pause);
    if (error < 0) snd_pcm_close(pcm);
  }
  if (error < 0) {
    std::fprintf(stderr, "Cannot open %s device %s: ", stream.name, DEVICE_NAME);
    print_reason(error, true);
    return MMSYSERR_ERROR;
  }
  stream.pcm = pcm;
  stream.frame_bytes = format->nBlockAlign;
  stream.can_pause = can_pause;
  stream.head.store(0, std::memory_order_relaxed);
  stream.tail.store(0, std::memory_order_relaxed);
  stream.failed.store(false, std::memory_order_relaxed);
  stream.block_offset = 0;
  stream.frames_moved = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT close_stream(AlsaStream* named) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  AlsaStream& stream = *named;
  stop_thread(stream);
  snd_pcm_drop(stream.pcm);
  snd_pcm_close(stream.pcm);
  stream.pcm = nullptr;
  stream.head.store(0, std::memory_order_relaxed);
  stream.tail.store(0, std::memory_order_relaxed);
  return MMSYSERR_NOERROR;
}

MMRESULT prepare_header(const AlsaStream* named, WAVEHDR* header, UINT size) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  if (!header_args_valid(header, size)) return MMSYSERR_INVALPARAM;
  set_flags(*header, WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

// A header still queued at a streaming device stays with it; at a stopped
// device it is taken back from the queue.
MMRESULT unprepare_header(AlsaStream* named, WAVEHDR* header, UINT size) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  if (!header_args_valid(header, size)) return MMSYSERR_INVALPARAM;
  AlsaStream& stream = *named;
  if ((load_flags(*header) & WHDR_PREPARED) == 0) return MMSYSERR_NOERROR;
  if (is_queued(stream, header)) {
    if (stream.thread.joinable()) return WAVERR_STILLPLAYING;
    remove_from_queue(stream, header);
  }
  clear_flags(*header, WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

// Capture: the frames taken plus those the PCM holds for us (its delay).
// Playback: the frames handed over less those still to be played. A PCM in
// an underrun or overrun has nothing pending: its delay counts as zero.
MMRESULT stream_position(AlsaStream* named, MMTIME* time, UINT size) {
  if (named == nullptr) return MMSYSERR_INVALHANDLE;
  if (time == nullptr || size != MMTIME_SIZE) return MMSYSERR_INVALPARAM;
  AlsaStream& stream = *named;
  if (stream.failed.load(std::memory_order_acquire)) return MMSYSERR_NODRIVER;
  std::uint64_t moved = 0;
  snd_pcm_sframes_t delay = 0;
  {
    std::lock_guard<std::mutex> lock(stream.pcm_lock);
    moved = stream.frames_moved;
    if (snd_pcm_delay(stream.pcm, &delay) < 0 || delay < 0) delay = 0;
  }
  const auto pending = static_cast<std::uint64_t>(delay);
  const std::uint64_t position =
      stream.capture ? moved + pending : moved - std::min(moved, pending);
  time->wType = TIME_SAMPLES;
  time->u.sample = static_cast<DWORD>(position);  // modulo 2^32, as the platform's
  return MMSYSERR_NOERROR;
}

// The output opens playing, as the platform's does: blocks written before
// any waveOutPause start at once.
MMRESULT open_half(AlsaStream& stream, UINT device, const WAVEFORMATEX* format) {
  const MMRESULT result = open_stream(stream, device, format);
  if (result == MMSYSERR_NOERROR && !stream.capture) start_thread(stream);
  return result;
}

MMRESULT start_half(AlsaStream& stream, const char*) {
  if (stream.thread.joinable()) return MMSYSERR_NOERROR;
  if (stream.capture) {
    if (snd_pcm_state(stream.pcm) != SND_PCM_STATE_PREPARED) snd_pcm_prepare(stream.pcm);
    // A failure here shows again, and is reported, at the thread's first read.
    snd_pcm_start(stream.pcm);
  } else {
    const snd_pcm_state_t state = snd_pcm_state(stream.pcm);
    if (state == SND_PCM_STATE_PAUSED) {
      snd_pcm_pause(stream.pcm, 0);
    } else if (state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_RUNNING) {
      snd_pcm_prepare(stream.pcm);
    }
  }
  start_thread(stream);
  return MMSYSERR_NOERROR;
}

// Recording stops at once: the frames of a block not yet full are dropped
// and that block stays queued, to be filled from its start. Playback holds:
// the queue waits, and what ALSA already has is paused where the PCM can
// pause, dropped where it cannot.
MMRESULT stop_half(AlsaStream& stream, const char*) {
  stop_thread(stream);
  if (stream.capture) {
    snd_pcm_drop(stream.pcm);
    stream.block_offset = 0;
  } else if (snd_pcm_state(stream.pcm) == SND_PCM_STATE_RUNNING) {
    if (stream.can_pause) {
      snd_pcm_pause(stream.pcm, 1);
    } else {
      snd_pcm_drop(stream.pcm);
    }
  }
  return MMSYSERR_NOERROR;
}

// The halves' table: capture frames moved into blocks plus those the PCM
// reports as its delay (for a sound server, also what it holds for us);
// playback frames handed to the PCM less its delay.
const HalfOperations<AlsaStream> ALSA_HALVES = {
    [](const AlsaStream& stream) { return stream.pcm != nullptr; },
    open_half,
    [](AlsaStream& stream, WAVEHDR* header, UINT size) { return prepare_header(&stream, header, size); },
    [](AlsaStream& stream, WAVEHDR* header, UINT size, const char*) { return enqueue(&stream, header, size); },
    start_half,
    stop_half,
    [](AlsaStream& stream, WAVEHDR* header, UINT size) { return unprepare_header(&stream, header, size); },
    [](AlsaStream& stream) { return close_stream(&stream); },
    [](AlsaStream& stream, MMTIME* time, UINT size, const char*) { return stream_position(&stream, time, size); },
};

}  // namespace

AlsaAudio::AlsaAudio() : StreamHalvesAudio(ALSA_HALVES) {
  snd_lib_error_set_handler(quiet_alsa_diagnostic);
  input_.capture = true;
  input_.name = "input";
  output_.name = "output";
  activity_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  input_.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  output_.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  input_.activity_fd = activity_fd_;
  output_.activity_fd = activity_fd_;
}

AlsaAudio::~AlsaAudio() {
  if (input_.pcm != nullptr) close_stream(&input_);
  if (output_.pcm != nullptr) close_stream(&output_);
  for (const int fd : {activity_fd_, input_.wake_fd, output_.wake_fd}) {
    if (fd >= 0) close(fd);
  }
}

void AlsaAudio::set_latency_hint(std::int32_t milliseconds) {
  const unsigned long frames = milliseconds <= ALSA_SHORT_PERIOD_MS ? ALSA_SHORT_PERIOD_FRAMES : ALSA_PERIOD_FRAMES;
  input_.period_frames = frames;
  output_.period_frames = frames;
}

void AlsaAudio::wait_for_activity(int key_fd) {
  if (input_.failed.load(std::memory_order_acquire) ||
      output_.failed.load(std::memory_order_acquire)) {
    return;  // the driver is to see the failure
  }
  std::array<pollfd, 2> fds{pollfd{activity_fd_, POLLIN, 0}, pollfd{key_fd, POLLIN, 0}};
  const nfds_t count = key_fd >= 0 ? 2 : 1;
  if (poll(fds.data(), count, key_fd >= 0 ? -1 : BLOCK_MILLISECONDS) > 0 &&
      (fds[0].revents & POLLIN) != 0) {
    clear_event(activity_fd_);
  }
}

}  // namespace zp
