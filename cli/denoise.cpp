// One processor per channel; each block is split into channels, processed
// (on up to one thread per channel, the calling thread among them), and put
// together again. The first
// zp_latency() output frames are the processors' start-up and are dropped; after the last input frame as many
// frames of silence push the held-back tail out. Every channel's processor
// is made with the same settings at the same rate, so all have one latency.
#include "cli/denoise.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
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

// The threads that share one file's work with the calling thread: made once
// per file, they sleep until the caller starts a block, do their share of it
// (work(t), t = 1..workers; the caller's own is share 0), and the last one
// done wakes the caller. Waits sleep in the system (a condition variable),
// never spin: a spinning waiter would take a core from the work. No
// allocation after construction.
class ChannelThreads {
 public:
  ChannelThreads(unsigned workers, std::function<void(unsigned)> work)
      : work_(std::move(work)), workers_(workers) {
    for (unsigned t = 1; t <= workers; ++t) threads_.emplace_back([this, t] { serve(t); });
  }
  ~ChannelThreads() {
    finish_block();
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  ChannelThreads(const ChannelThreads&) = delete;
  ChannelThreads& operator=(const ChannelThreads&) = delete;

  // Sets the workers on the block the caller has prepared.
  void start_block() {
    {
      const std::lock_guard lock(mutex_);
      ++block_;
      busy_ = workers_;
    }
    started_.notify_all();
    in_flight_ = true;
  }
  // Waits until they are done with it (at once when none is in flight).
  void finish_block() {
    if (!in_flight_) return;
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return busy_ == 0; });
    in_flight_ = false;
  }

 private:
  void serve(unsigned t) {
    std::uint64_t done = 0;  // the last block this worker processed
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        started_.wait(lock, [&] { return stopping_ || block_ != done; });
        if (stopping_) return;
        done = block_;
      }
      work_(t);
      bool last = false;
      {
        const std::lock_guard lock(mutex_);
        last = --busy_ == 0;
      }
      if (last) finished_.notify_one();
    }
  }

  std::function<void(unsigned)> work_;
  unsigned workers_;
  std::mutex mutex_;  // guards block_, busy_ and stopping_
  std::condition_variable started_;
  std::condition_variable finished_;
  std::uint64_t block_ = 0;  // counts the blocks started
  unsigned busy_ = 0;        // workers still on the current block
  bool stopping_ = false;
  bool in_flight_ = false;  // the caller's own: a block started and not yet finished
  std::vector<std::thread> threads_;
};

// The whole stream, every channel through its own processor, block by block.
// Each channel has its blocks of input and output; a block is split into
// them as it is read and joined as it is written, and a mono file is read
// and written where it stands. Raw 24-bit files (Sample std::int32_t) have
// no input blocks: each processor takes its channel straight from the
// bytes read and gives back 24-bit values, framed as they are written. With
// one thread the caller does everything in turn. With T threads (the caller
// and T - 1 workers, T at most the channels) thread t processes channels t,
// t + T, ... of block k; then the caller writes block k - 2 and the last
// worker reads block k + 1 and joins block k - 1 for writing, each in blocks
// of their own, so the reading and writing are shared out too and no more
// than T threads ever run.
template <class Sample>
class StreamRun {
  // Both files hold 24-bit little-endian PCM (is_raw_pcm24), read and
  // written as bytes.
  static constexpr bool RAW = std::is_same_v<Sample, std::int32_t>;

 public:
  StreamRun(std::vector<Processor>& processors, unsigned threads)
      : channels_(processors.size()),
        threads_(static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, channels_))),
        processors_(processors),
        results_(RAW ? channels_ : 0),
        to_drop_(zp_latency(processors.front().get())) {
    const std::size_t bytes = channels_ * BLOCK_FRAMES * PCM24_BYTES + PCM24_PADDING;
    for (std::size_t b = 0; b < (threads_ > 1 ? 2u : 1u); ++b) {
      if constexpr (RAW) {
        raw_in_[b].resize(bytes);
      } else {
        in_[b].assign(channels_, std::vector<Sample>(BLOCK_FRAMES));
      }
      out_[b].assign(channels_, std::vector<Sample>(BLOCK_FRAMES));
    }
    reading_scratch_.resize(channels_ > 1 && !RAW ? channels_ * BLOCK_FRAMES : 0);
    for (std::size_t b = 0; b < (threads_ > 1 ? 2u : 1u); ++b) {
      ready_[b].interleaved.resize(channels_ > 1 && !RAW ? channels_ * BLOCK_FRAMES : 0);
      ready_[b].bytes.resize(RAW ? bytes : 0);
    }
    if (threads_ > 1) pool_.emplace(threads_ - 1, [this](unsigned t) { share(t); });
  }

  std::string run(SNDFILE* in, SNDFILE* out, const ProgressCallback& progress) {
    sf_count_t done = 0;
    const auto written = [&](sf_count_t n) {
      done += n;
      if (progress) progress(done);
    };
    const auto write = [&](std::size_t buffer) {
      if (!write_ready(out, buffer)) return false;
      if (ready_[buffer].block_frames > 0) written(ready_[buffer].block_frames);
      return true;
    };
    if (!pool_) {
      for (sf_count_t n; (n = read_block(in, 0)) > 0;) {
        process_block(0, n);
        if (!write(0)) return "writing: " + write_failure(sf_strerror(out), errno);
      }
    } else {
      // Block k, in buffer k % 2, is processed while the caller writes
      // block k - 2 (made ready in that buffer) and the last worker reads
      // block k + 1 and makes block k - 1 (`unready` frames) ready.
      std::size_t current = 0;
      sf_count_t n = read_block(in, current);
      reading_ = in;
      while (n > 0) {
        buffer_ = current;
        block_ = static_cast<std::size_t>(n);
        pool_->start_block();
        process_channels(0);
        const bool wrote = write(current);
        pool_->finish_block();
        if (!wrote) return "writing: " + write_failure(sf_strerror(out), errno);
        unready_ = n;
        n = read_frames_;
        current = 1 - current;
      }
      reading_ = nullptr;
      // Left: the next to last block, ready in `current`, and the last.
      if (!write(current)) return "writing: " + write_failure(sf_strerror(out), errno);
      make_ready(1 - current, unready_);
      if (!write(1 - current)) return "writing: " + write_failure(sf_strerror(out), errno);
    }
    if (sf_error(in) != SF_ERR_NO_ERROR) return std::string("reading: ") + sf_strerror(in);
    return flush(out);
  }

 private:
  // Silence after the end, as much as the processors hold back.
  std::string flush(SNDFILE* out) {
    sf_count_t tail = static_cast<sf_count_t>(zp_latency(processors_.front().get()));
    if constexpr (RAW) {
      std::fill(raw_in_[0].begin(), raw_in_[0].end(), 0);
    } else {
      for (std::vector<Sample>& channel : in_[0]) std::fill(channel.begin(), channel.end(), Sample{});
    }
    while (tail > 0) {
      const sf_count_t n = std::min(tail, BLOCK_FRAMES);
      process_block(0, n);
      if (!write_ready(out, 0)) return "writing: " + write_failure(sf_strerror(out), errno);
      tail -= n;
    }
    return {};
  }

  // Block `buffer` of `frames` frames through every channel's processor,
  // the workers taking their shares, and made ready to write when it is
  // done; on one thread each piece as soon as its channels are done, while
  // its results are still in the cache.
  void process_block(std::size_t buffer, sf_count_t frames) {
    buffer_ = buffer;
    block_ = static_cast<std::size_t>(frames);
    start_ready(buffer, frames);
    if (pool_) {
      pool_->start_block();
      process_channels(0);
      pool_->finish_block();
      fill_ready(buffer, 0, block_);
    } else {
      process_channels(0, true);
    }
  }

  // Worker t's share of the current block: its channels, then, for the
  // last worker while the stream is being read, the next block and the
  // block before made ready to write.
  void share(unsigned t) {
    process_channels(t);
    if (t != threads_ - 1 || reading_ == nullptr) return;
    read_frames_ = read_block(reading_, 1 - buffer_);
    make_ready(1 - buffer_, unready_);
  }

  // Thread t's channels of the current block (t, t + threads, ...), each
  // into its own output block: the threads write no memory they share.
  // With more than one channel, piece by piece (PIECE_FRAMES frames), every
  // channel in turn; a processor's results are the same in any pieces.
  // `ready_each_piece`: each piece made ready to write once processed.
  void process_channels(unsigned t, bool ready_each_piece = false) {
    const std::size_t piece = t + threads_ < channels_ ? PIECE_FRAMES : block_;
    for (std::size_t first = 0; first < block_; first += piece) {
      const std::size_t n = std::min(piece, block_ - first);
      for (std::size_t c = t; c < channels_; c += threads_) {
        if constexpr (RAW) {
          process_pcm24(processors_[c].get(), raw_in_[buffer_].data() + (first * channels_ + c) * PCM24_BYTES,
                        channels_ * PCM24_BYTES, out_[buffer_][c].data() + first, n);
        } else {
          process(processors_[c].get(), in_[buffer_][c].data() + first, out_[buffer_][c].data() + first, n);
        }
      }
      if (ready_each_piece) fill_ready(buffer_, first, n);
    }
  }

  // Up to BLOCK_FRAMES frames into the channels' input blocks `buffer`; how
  // many (0 at the end or on a failure).
  sf_count_t read_block(SNDFILE* in, std::size_t buffer) {
    if constexpr (RAW) {
      const auto frame_bytes = static_cast<sf_count_t>(channels_ * PCM24_BYTES);
      return sf_read_raw(in, raw_in_[buffer].data(), BLOCK_FRAMES * frame_bytes) / frame_bytes;
    } else {
      std::vector<std::vector<Sample>>& to = in_[buffer];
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

  // The channels' output blocks `buffer`, `frames` frames (a block as
  // processed, 0 for none), but the start-up ones still to drop, joined (or
  // framed into bytes) into ready_[buffer] for write_ready.
  void make_ready(std::size_t buffer, sf_count_t frames) {
    start_ready(buffer, frames);
    fill_ready(buffer, 0, static_cast<std::size_t>(frames));
  }

  // ready_[buffer] set for a block of `frames` frames: how many of them,
  // and how many of its first ones are start-up frames to drop.
  void start_ready(std::size_t buffer, sf_count_t frames) {
    Ready& ready = ready_[buffer];
    const sf_count_t dropped = std::min(to_drop_, frames);
    to_drop_ -= dropped;
    ready.block_frames = frames;
    ready.frames = frames - dropped;
    ready.dropped = static_cast<std::size_t>(dropped);
  }

  // The block's frames first..first + n - 1, but the dropped ones, joined
  // (or framed into bytes) into their place in ready_[buffer].
  void fill_ready(std::size_t buffer, std::size_t first, std::size_t n) {
    Ready& ready = ready_[buffer];
    const std::size_t from_frame = std::max(first, ready.dropped);
    if (first + n <= from_frame) return;
    const std::size_t count = first + n - from_frame;
    const std::size_t at = from_frame - ready.dropped;  // its frame among those written
    const std::vector<std::vector<Sample>>& from = out_[buffer];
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

  // ready_[buffer]'s frames written.
  bool write_ready(SNDFILE* out, std::size_t buffer) {
    const Ready& ready = ready_[buffer];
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
  unsigned threads_;  // 1 (all on the calling thread) to channels_
  std::vector<Processor>& processors_;
  std::vector<const Sample*> results_;  // where each channel's results to write start (raw files only)
  std::vector<Sample> reading_scratch_;  // a block's frames as read (not for mono or raw files)
  // A processed block made ready to write: its frames joined (not for mono
  // or raw files) or framed into bytes (raw files only), how many of them
  // to write and how many the block had. Two with workers, as ready_[b]
  // is written while ready_[1 - b] is filled.
  struct Ready {
    std::vector<Sample> interleaved;
    std::vector<unsigned char> bytes;
    const Sample* samples = nullptr;  // the frames to write (not for raw files)
    sf_count_t frames = 0;
    sf_count_t block_frames = 0;
    std::size_t dropped = 0;  // the block's first frames, not written
  };
  std::array<Ready, 2> ready_;
  // Each channel's input and output blocks (a raw file's input: the bytes
  // read): two of each with workers (the one they process and the one
  // being filled or written), else one.
  std::array<std::vector<unsigned char>, 2> raw_in_;
  std::array<std::vector<std::vector<Sample>>, 2> in_;
  std::array<std::vector<std::vector<Sample>>, 2> out_;
  std::size_t buffer_ = 0;  // the block being processed, and its frames:
  std::size_t block_ = 0;   // set before the workers start on it
  SNDFILE* reading_ = nullptr;  // while set, the last worker reads the next block
  sf_count_t read_frames_ = 0;  // how many it read
  sf_count_t unready_ = 0;      // the frames of the block before, which it makes ready
  sf_count_t to_drop_;      // start-up frames still to drop
  std::optional<ChannelThreads> pool_;  // last: its threads stop before the buffers go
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
