// One processor per channel; each block is split into channels, processed
// (on up to one thread per channel, the calling thread among them), and put
// together again. The first zp_latency() output frames are the processors'
// start-up and are dropped; after the last input frame as many frames of
// silence push the held-back tail out. Every channel's processor is made
// with the same settings at the same rate, so all have one latency.
#include "cli/denoise.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cerrno>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "capi/pcm24_processing.h"
#include "cli/pcm24.h"
#include "cli/sound_file.h"

namespace zp::cli {
namespace {

int out_format(SNDFILE* out) {
  SF_INFO info{};
  sf_command(out, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
  return info.format;
}

// The whole stream, every channel through its own processor, block by block.
// Each channel has its blocks of input and output; a block is split into
// them as it is read and joined as it is written, and a mono file is read
// and written where it stands. Raw 24-bit files (Sample std::int32_t) have
// no input blocks: each processor takes its channel straight from the
// bytes read and gives back 24-bit values, framed as they are written.
// After the input's last block come blocks of silence, as many frames as
// the processors hold back.
//
// With one thread the caller does everything in turn. With T threads (the
// caller and T - 1 workers, T at most the channels) up to RING_BLOCKS
// blocks are in flight, each in a slot of its own, and every thread takes
// whatever is next to do: write the oldest block made ready, read the next
// block while a slot is free, make the oldest processed block ready, or run
// a channel's next block (the channel furthest behind first). Each step
// keeps its order (a channel's blocks, the reads, the writes), so the bytes
// are those of one thread, and a thread slowed for a while leaves its work
// to the others instead of holding them up.
template <class Sample>
class StreamRun {
  // Both files hold 24-bit little-endian PCM (is_raw_pcm24), read and
  // written as bytes.
  static constexpr bool RAW = std::is_same_v<Sample, std::int32_t>;
  // Blocks in flight on several threads: enough that the reading, each
  // channel and the writing can each be a block or two ahead of the next.
  static constexpr std::size_t RING_BLOCKS = 4;

 public:
  StreamRun(std::vector<Processor>& processors, unsigned threads)
      : channels_(processors.size()),
        threads_(static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, channels_))),
        slots_(threads_ > 1 ? RING_BLOCKS : 1),
        processors_(processors),
        results_(RAW ? channels_ : 0),
        to_drop_(zp_latency(processors.front().get())),
        processed_(channels_, 0),
        processing_(channels_, false) {
    const std::size_t bytes = channels_ * BLOCK_FRAMES * PCM24_BYTES + PCM24_PADDING;
    for (std::size_t s = 0; s < slots_; ++s) {
      if constexpr (RAW) {
        raw_in_[s].resize(bytes);
      } else {
        in_[s].assign(channels_, std::vector<Sample>(BLOCK_FRAMES));
      }
      out_[s].assign(channels_, std::vector<Sample>(BLOCK_FRAMES));
      ready_[s].interleaved.resize(channels_ > 1 && !RAW ? channels_ * BLOCK_FRAMES : 0);
      ready_[s].bytes.resize(RAW ? bytes : 0);
    }
    reading_scratch_.resize(channels_ > 1 && !RAW ? channels_ * BLOCK_FRAMES : 0);
  }

  std::string run(SNDFILE* in, SNDFILE* out, const ProgressCallback& progress) {
    return threads_ > 1 ? run_shared(in, out, progress) : run_alone(in, out, progress);
  }

 private:
  // Every step on the calling thread, in turn.
  std::string run_alone(SNDFILE* in, SNDFILE* out, const ProgressCallback& progress) {
    sf_count_t done = 0;
    for (sf_count_t n; (n = read_block(in, 0)) > 0;) {
      start_ready(0, n);
      process_in_pieces(n);
      if (!write_ready(out, 0)) return "writing: " + write_failure(sf_strerror(out), errno);
      done += n;
      if (progress) progress(done);
    }
    if (sf_error(in) != SF_ERR_NO_ERROR) return std::string("reading: ") + sf_strerror(in);
    for (sf_count_t tail = to_flush(); tail > 0;) {
      const sf_count_t n = std::min(tail, BLOCK_FRAMES);
      load_silence(0);
      start_ready(0, n);
      process_in_pieces(n);
      if (!write_ready(out, 0)) return "writing: " + write_failure(sf_strerror(out), errno);
      tail -= n;
    }
    return {};
  }

  // The block in slot 0, `frames` frames, through every channel piece by
  // piece (PIECE_FRAMES frames), each piece made ready to write as soon as
  // its channels are done, while its results are still in the cache; a
  // processor's results are the same in any pieces.
  void process_in_pieces(sf_count_t frames) {
    const auto block = static_cast<std::size_t>(frames);
    const std::size_t piece = channels_ > 1 ? PIECE_FRAMES : block;
    for (std::size_t first = 0; first < block; first += piece) {
      const std::size_t n = std::min(piece, block - first);
      for (std::size_t c = 0; c < channels_; ++c) process_channel(c, 0, first, n);
      fill_ready(0, first, n);
    }
  }

  // The steps a thread may take, and where they stand. Block k is in slot
  // k % RING_BLOCKS from its read until it is written.
  enum class Step { NONE, WRITE, READ, MAKE_READY, PROCESS };

  std::string run_shared(SNDFILE* in, SNDFILE* out, const ProgressCallback& progress) {
    in_file_ = in;
    out_file_ = out;
    progress_ = &progress;
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads_; ++t) workers.emplace_back([this] { take_steps(); });
    take_steps();
    for (std::thread& worker : workers) worker.join();
    return failure_;
  }

  // Takes the next step there is until the last block is written or a step
  // has failed; waits (in the system, never spinning) while there is none.
  void take_steps() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!failure_.empty() || (read_all_ && written_ == read_)) break;
      std::size_t channel = 0;
      const Step step = next_step(channel);
      if (step == Step::NONE) {
        changed_.wait(lock);
        continue;
      }
      lock.unlock();
      std::string failed = take(step, channel);
      lock.lock();
      if (!failed.empty() && failure_.empty()) failure_ = std::move(failed);
      changed_.notify_all();
    }
  }

  // The step to take now, marked as being taken (`channel` set for
  // PROCESS); NONE when every step there is is being taken or waits for
  // another. Called with mutex_ held.
  Step next_step(std::size_t& channel) {
    if (!writing_ && written_ < made_ready_) {
      writing_ = true;
      return Step::WRITE;
    }
    if (!reading_ && !read_all_ && read_ - written_ < static_cast<sf_count_t>(slots_)) {
      reading_ = true;
      return Step::READ;
    }
    if (!making_ready_ && made_ready_ < read_ &&
        std::all_of(processed_.begin(), processed_.end(), [&](sf_count_t p) { return p > made_ready_; })) {
      making_ready_ = true;
      return Step::MAKE_READY;
    }
    bool found = false;
    for (std::size_t c = 0; c < channels_; ++c) {
      if (!processing_[c] && processed_[c] < read_ && (!found || processed_[c] < processed_[channel])) {
        channel = c;
        found = true;
      }
    }
    if (!found) return Step::NONE;
    processing_[channel] = true;
    return Step::PROCESS;
  }

  // Takes `step` (outside the lock; the slot it works on is its own until
  // it is marked done), then marks it done; the reason when it failed.
  std::string take(Step step, std::size_t channel) {
    std::string failed;
    switch (step) {
      case Step::WRITE: {
        const std::size_t slot = slot_of(written_);
        if (!write_ready(out_file_, slot)) {
          failed = "writing: " + write_failure(sf_strerror(out_file_), errno);
        } else if (ready_[slot].from_input && *progress_) {
          frames_done_ += ready_[slot].block_frames;
          (*progress_)(frames_done_);
        }
        const std::lock_guard lock(mutex_);
        ++written_;
        writing_ = false;
        break;
      }
      case Step::READ: {
        const std::size_t slot = slot_of(read_);
        bool more = true;
        Ready& ready = ready_[slot];
        if (!tail_) {
          ready.block_frames = read_block(in_file_, slot);
          ready.from_input = true;
          if (ready.block_frames <= 0) {
            if (sf_error(in_file_) != SF_ERR_NO_ERROR) failed = std::string("reading: ") + sf_strerror(in_file_);
            tail_ = true;
            tail_left_ = to_flush();
          }
        }
        if (tail_) {
          ready.block_frames = std::min(tail_left_, BLOCK_FRAMES);
          tail_left_ -= ready.block_frames;
          ready.from_input = false;
          load_silence(slot);
          more = tail_left_ > 0;
        }
        const std::lock_guard lock(mutex_);
        if (ready.block_frames > 0) ++read_;
        read_all_ = !more;
        reading_ = false;
        break;
      }
      case Step::MAKE_READY: {
        const std::size_t slot = slot_of(made_ready_);
        start_ready(slot, ready_[slot].block_frames);
        fill_ready(slot, 0, static_cast<std::size_t>(ready_[slot].block_frames));
        const std::lock_guard lock(mutex_);
        ++made_ready_;
        making_ready_ = false;
        break;
      }
      case Step::PROCESS: {
        const std::size_t slot = slot_of(processed_[channel]);
        process_channel(channel, slot, 0, static_cast<std::size_t>(ready_[slot].block_frames));
        const std::lock_guard lock(mutex_);
        ++processed_[channel];
        processing_[channel] = false;
        break;
      }
      case Step::NONE:
        break;
    }
    return failed;
  }

  std::size_t slot_of(sf_count_t block) const { return static_cast<std::size_t>(block) % slots_; }

  // Frames of silence to push out what the processors hold back.
  sf_count_t to_flush() const { return static_cast<sf_count_t>(zp_latency(processors_.front().get())); }

  // Silence as the input of slot `slot`.
  void load_silence(std::size_t slot) {
    if constexpr (RAW) {
      std::fill(raw_in_[slot].begin(), raw_in_[slot].end(), 0);
    } else {
      for (std::vector<Sample>& channel : in_[slot]) std::fill(channel.begin(), channel.end(), Sample{});
    }
  }

  // Channel c's frames first..first + n - 1 of the block in `slot` through
  // its processor, into its own output block: no two channels write memory
  // they share.
  void process_channel(std::size_t c, std::size_t slot, std::size_t first, std::size_t n) {
    if constexpr (RAW) {
      process_pcm24(processors_[c].get(), raw_in_[slot].data() + (first * channels_ + c) * PCM24_BYTES,
                    channels_ * PCM24_BYTES, out_[slot][c].data() + first, n);
    } else {
      process(processors_[c].get(), in_[slot][c].data() + first, out_[slot][c].data() + first, n);
    }
  }

  // Up to BLOCK_FRAMES frames into the channels' input blocks of `slot`;
  // how many (0 at the end or on a failure).
  sf_count_t read_block(SNDFILE* in, std::size_t slot) {
    if constexpr (RAW) {
      const auto frame_bytes = static_cast<sf_count_t>(channels_ * PCM24_BYTES);
      return sf_read_raw(in, raw_in_[slot].data(), BLOCK_FRAMES * frame_bytes) / frame_bytes;
    } else {
      std::vector<std::vector<Sample>>& to = in_[slot];
      Sample* interleaved = channels_ == 1 ? to[0].data() : reading_scratch_.data();
      const sf_count_t frames = read_frames(in, interleaved, BLOCK_FRAMES);
      if (channels_ > 1) {
        const auto n = static_cast<std::size_t>(std::max<sf_count_t>(frames, 0));
        for (std::size_t c = 0; c < channels_; ++c) {
          if (channels_ == 2) {
            split<2>(interleaved + c, to[c].data(), n);
          } else {
            split<0>(interleaved + c, to[c].data(), n);
          }
        }
      }
      return frames;
    }
  }

  // ready_[slot] set for a block of `frames` frames: how many of them, and
  // how many of its first ones are start-up frames to drop. In block order.
  void start_ready(std::size_t slot, sf_count_t frames) {
    Ready& ready = ready_[slot];
    const sf_count_t dropped = std::min(to_drop_, frames);
    to_drop_ -= dropped;
    ready.block_frames = frames;
    ready.frames = frames - dropped;
    ready.dropped = static_cast<std::size_t>(dropped);
  }

  // The block's frames first..first + n - 1, but the dropped ones, joined
  // (or framed into bytes) into their place in ready_[slot].
  void fill_ready(std::size_t slot, std::size_t first, std::size_t n) {
    Ready& ready = ready_[slot];
    const std::size_t from_frame = std::max(first, ready.dropped);
    if (first + n <= from_frame) return;
    const std::size_t count = first + n - from_frame;
    const std::size_t at = from_frame - ready.dropped;  // its frame among those written
    const std::vector<std::vector<Sample>>& from = out_[slot];
    if constexpr (RAW) {
      for (std::size_t c = 0; c < channels_; ++c) results_[c] = from[c].data() + from_frame;
      pcm24_frames(results_.data(), channels_, ready.bytes.data() + at * channels_ * PCM24_BYTES, count);
    } else if (channels_ == 1) {
      ready.samples = from[0].data() + ready.dropped;  // written from where it stands (never with workers)
    } else {
      for (std::size_t c = 0; c < channels_; ++c) {
        if (channels_ == 2) {
          join<2>(from[c].data() + from_frame, ready.interleaved.data() + at * channels_ + c, count);
        } else {
          join<0>(from[c].data() + from_frame, ready.interleaved.data() + at * channels_ + c, count);
        }
      }
      ready.samples = ready.interleaved.data();
    }
  }

  // ready_[slot]'s frames written.
  bool write_ready(SNDFILE* out, std::size_t slot) {
    const Ready& ready = ready_[slot];
    if (ready.frames == 0) return true;
    errno = 0;  // the system's reason, when libsndfile's is its own internal error
    if constexpr (RAW) {
      const auto size = static_cast<sf_count_t>(ready.frames) * static_cast<sf_count_t>(channels_ * PCM24_BYTES);
      return sf_write_raw(out, ready.bytes.data(), size) == size;
    } else {
      return write_frames(out, ready.samples, ready.frames) == ready.frames;
    }
  }

  // One channel into or out of the interleaved frames; `Stride` a constant
  // (for stereo, which the compiler then vectorises) or 0 for channels_.
  template <std::size_t Stride>
  void split(const Sample* interleaved, Sample* channel, std::size_t n) const {
    const std::size_t stride = Stride != 0 ? Stride : channels_;
    for (std::size_t i = 0; i < n; ++i) channel[i] = interleaved[i * stride];
  }
  template <std::size_t Stride>
  void join(const Sample* channel, Sample* interleaved, std::size_t n) const {
    const std::size_t stride = Stride != 0 ? Stride : channels_;
    for (std::size_t i = 0; i < n; ++i) interleaved[i * stride] = channel[i];
  }

  std::size_t channels_;
  unsigned threads_;   // 1 (all on the calling thread) to channels_
  std::size_t slots_;  // blocks in flight: RING_BLOCKS on several threads, else 1
  std::vector<Processor>& processors_;
  std::vector<const Sample*> results_;  // where each channel's results to write start (raw files only)
  std::vector<Sample> reading_scratch_;  // a block's frames as read (not for mono or raw files)
  // A processed block made ready to write: its frames joined (not for mono
  // or raw files) or framed into bytes (raw files only), how many of them
  // to write, how many the block had and whether they came from the input
  // (not the silence after it).
  struct Ready {
    std::vector<Sample> interleaved;
    std::vector<unsigned char> bytes;
    const Sample* samples = nullptr;  // the frames to write (not for raw files)
    sf_count_t frames = 0;
    sf_count_t block_frames = 0;
    std::size_t dropped = 0;  // the block's first frames, not written
    bool from_input = true;
  };
  // Each slot's block: its input (a raw file's: the bytes read), each
  // channel's output and the block made ready (with its frames, set as it
  // is read).
  std::array<std::vector<unsigned char>, RING_BLOCKS> raw_in_;
  std::array<std::vector<std::vector<Sample>>, RING_BLOCKS> in_;
  std::array<std::vector<std::vector<Sample>>, RING_BLOCKS> out_;
  std::array<Ready, RING_BLOCKS> ready_;
  sf_count_t to_drop_;  // start-up frames still to drop

  // With several threads. Set before they start:
  SNDFILE* in_file_ = nullptr;
  SNDFILE* out_file_ = nullptr;
  const ProgressCallback* progress_ = nullptr;
  // Each kept by the one step that uses it (one at a time):
  bool tail_ = false;         // the input has ended (reading)
  sf_count_t tail_left_ = 0;  // frames of silence still to read
  sf_count_t frames_done_ = 0;  // input frames written (writing)
  // Where the steps stand, guarded by mutex_: blocks read, processed by
  // each channel, made ready and written, and the steps being taken.
  std::mutex mutex_;
  std::condition_variable changed_;  // a step was done
  sf_count_t read_ = 0;
  std::vector<sf_count_t> processed_;
  sf_count_t made_ready_ = 0;
  sf_count_t written_ = 0;
  bool read_all_ = false;
  bool reading_ = false;
  std::vector<bool> processing_;
  bool making_ready_ = false;
  bool writing_ = false;
  std::string failure_;  // the first step that failed: its reason
};

}  // namespace

bool uses_int16_path(int input_format) { return (input_format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16; }

std::vector<Processor> make_processors(int rate, int channels, const ProcessorSettings& settings,
                                       std::string& reason) {
  std::vector<Processor> processors;
  for (int c = 0; c < channels; ++c) {
    int error = ZP_OK;
    Processor p = make_processor(rate, settings, &error);
    if (!p) {
      reason = zp_strerror(error);
      return {};
    }
    processors.push_back(std::move(p));
  }
  return processors;
}

std::string denoise(SNDFILE* in, const SF_INFO& in_info, SNDFILE* out, std::vector<Processor>& processors,
                    unsigned threads, const ProgressCallback& progress) {
  if (uses_int16_path(in_info.format)) return StreamRun<short>(processors, threads).run(in, out, progress);
  if (is_raw_pcm24(in, in_info.format) && is_raw_pcm24(out, out_format(out))) {
    return StreamRun<std::int32_t>(processors, threads).run(in, out, progress);
  }
  return StreamRun<float>(processors, threads).run(in, out, progress);
}

}  // namespace zp::cli
