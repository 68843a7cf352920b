// One processor per channel; each block is split into channels, processed
// (on up to one thread per channel), and put together again. The first
// zp_latency() output frames are the processors' start-up and are dropped; after the last input frame as many
// frames of silence push the held-back tail out. Every channel's processor
// is made with the same settings at the same rate, so all have one latency.
#include "cli/denoise.h"

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "cli/sound_file.h"

namespace zp::cli {
namespace {

// The two sample paths, 16-bit integers and floats, as libsndfile reads and
// writes them and the library processes them.
sf_count_t read_frames(SNDFILE* f, short* s, sf_count_t n) { return sf_readf_short(f, s, n); }
sf_count_t read_frames(SNDFILE* f, float* s, sf_count_t n) { return sf_readf_float(f, s, n); }
sf_count_t write_frames(SNDFILE* f, const short* s, sf_count_t n) { return sf_writef_short(f, s, n); }
sf_count_t write_frames(SNDFILE* f, const float* s, sf_count_t n) { return sf_writef_float(f, s, n); }
void process(zp_processor* p, const short* in, short* out, std::size_t n) { zp_process_int16(p, in, out, n); }
void process(zp_processor* p, const float* in, float* out, std::size_t n) { zp_process_float(p, in, out, n); }

// The threads that share one file's channels: made once per file, they wait
// at a barrier for each block, process their channels (thread t takes
// channels t, t + threads, ...), and meet again once all are done. The
// calling thread is thread 0. No allocation after construction.
class ChannelThreads {
 public:
  ChannelThreads(unsigned threads, std::function<void(unsigned)> work)
      : work_(std::move(work)), start_(threads), end_(threads) {
    for (unsigned t = 1; t < threads; ++t) threads_.emplace_back([this, t] { serve(t); });
  }
  ~ChannelThreads() {
    stopping_ = true;
    start_.arrive_and_wait();
    for (std::thread& thread : threads_) thread.join();
  }
  ChannelThreads(const ChannelThreads&) = delete;
  ChannelThreads& operator=(const ChannelThreads&) = delete;

  // One block: every thread's work, the calling thread's among them.
  void run_block() {
    start_.arrive_and_wait();
    work_(0);
    end_.arrive_and_wait();
  }

 private:
  void serve(unsigned t) {
    for (;;) {
      start_.arrive_and_wait();
      if (stopping_) return;
      work_(t);
      end_.arrive_and_wait();
    }
  }

  std::function<void(unsigned)> work_;
  std::barrier<> start_;
  std::barrier<> end_;
  bool stopping_ = false;  // written before the start barrier that the threads then pass
  std::vector<std::thread> threads_;
};

// The whole stream, every channel through its own processor, block by block.
template <class Sample>
class StreamRun {
 public:
  StreamRun(std::vector<Processor>& processors, unsigned threads)
      : channels_(processors.size()),
        threads_(static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, channels_))),
        processors_(processors),
        interleaved_in_(channels_ * BLOCK_FRAMES),
        interleaved_out_(channels_ * BLOCK_FRAMES),
        channel_in_(threads_, std::vector<Sample>(BLOCK_FRAMES)),
        channel_out_(channels_, std::vector<Sample>(BLOCK_FRAMES)),
        to_drop_(zp_latency(processors.front().get())) {
    if (threads_ > 1) pool_.emplace(threads_, [this](unsigned t) { process_channels(t); });
  }

  std::string run(SNDFILE* in, SNDFILE* out, const ProgressCallback& progress) {
    sf_count_t done = 0;
    for (;;) {
      const sf_count_t n = read_frames(in, interleaved_in_.data(), BLOCK_FRAMES);
      if (n <= 0) break;
      if (!process_and_write(out, n)) return "writing: " + write_failure(sf_strerror(out), errno);
      done += n;
      if (progress) progress(done);
    }
    if (sf_error(in) != SF_ERR_NO_ERROR) return std::string("reading: ") + sf_strerror(in);
    return flush(out);
  }

 private:
  // Silence after the end, as much as the processors hold back.
  std::string flush(SNDFILE* out) {
    sf_count_t tail = static_cast<sf_count_t>(zp_latency(processors_.front().get()));
    while (tail > 0) {
      const sf_count_t n = std::min(tail, BLOCK_FRAMES);
      std::fill(interleaved_in_.begin(), interleaved_in_.end(), Sample{});
      if (!process_and_write(out, n)) return "writing: " + write_failure(sf_strerror(out), errno);
      tail -= n;
    }
    return {};
  }

  // Thread t's channels of the current block: each split out of the
  // interleaved input and processed into its own output block (the threads
  // write no memory they share).
  void process_channels(unsigned t) {
    std::vector<Sample>& in = channel_in_[t];
    for (std::size_t c = t; c < channels_; c += threads_) {
      for (std::size_t i = 0; i < block_; ++i) in[i] = interleaved_in_[i * channels_ + c];
      process(processors_[c].get(), in.data(), channel_out_[c].data(), block_);
    }
  }

  bool process_and_write(SNDFILE* out, sf_count_t frames) {
    block_ = static_cast<std::size_t>(frames);
    if (pool_) {
      pool_->run_block();
    } else {
      process_channels(0);
    }
    for (std::size_t c = 0; c < channels_; ++c) {
      const Sample* channel = channel_out_[c].data();
      for (std::size_t i = 0; i < block_; ++i) interleaved_out_[i * channels_ + c] = channel[i];
    }
    const sf_count_t dropped = std::min(to_drop_, frames);
    to_drop_ -= dropped;
    const sf_count_t kept = frames - dropped;
    if (kept == 0) return true;
    const Sample* first = interleaved_out_.data() + static_cast<std::size_t>(dropped) * channels_;
    errno = 0;  // the system's reason, when libsndfile's is its own internal error
    return write_frames(out, first, kept) == kept;
  }

  std::size_t channels_;
  unsigned threads_;  // 1 to channels_
  std::vector<Processor>& processors_;
  std::vector<Sample> interleaved_in_;
  std::vector<Sample> interleaved_out_;
  std::vector<std::vector<Sample>> channel_in_;   // one block per thread
  std::vector<std::vector<Sample>> channel_out_;  // one block per channel
  std::size_t block_ = 0;  // frames in the current block, set before the threads start on it
  sf_count_t to_drop_;     // start-up frames still to drop
  std::optional<ChannelThreads> pool_;  // last: its threads stop before the buffers go
};

}  // namespace

bool uses_int16_path(int input_format) { return (input_format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16; }

std::vector<Processor> make_processors(int rate, int channels, const ProcessorSettings& settings,
                                       std::string& reason) {
  std::vector<Processor> processors;
  for (int c = 0; c < channels; ++c) {
    int error = ZP_OK;
    Processor p(zp_create_with(rate, settings.rule, settings.mode, &error));
    if (!p) {
      reason = zp_strerror(error);
      return {};
    }
    zp_set_noise_shaping(p.get(), settings.noise_shaping ? 1 : 0);
    zp_set_attenuation_limit(p.get(), settings.attenuation_limit_db);
    zp_set_strength(p.get(), settings.strength);
    processors.push_back(std::move(p));
  }
  return processors;
}

std::string denoise(SNDFILE* in, const SF_INFO& in_info, SNDFILE* out, std::vector<Processor>& processors,
                    unsigned threads, const ProgressCallback& progress) {
  if (uses_int16_path(in_info.format)) return StreamRun<short>(processors, threads).run(in, out, progress);
  return StreamRun<float>(processors, threads).run(in, out, progress);
}

}  // namespace zp::cli
