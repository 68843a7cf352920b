// One processor per channel; each block is split into channels, processed,
// and put together again. The first zp_latency() output frames are the
// processors' start-up and are dropped; after the last input frame as many
// frames of silence push the held-back tail out. Every channel's processor
// is made with the same settings at the same rate, so all have one latency.
#include "cli/denoise.h"

#include <algorithm>
#include <cerrno>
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

// The whole stream, every channel through its own processor, block by block.
template <class Sample>
class StreamRun {
 public:
  explicit StreamRun(std::vector<Processor>& processors)
      : channels_(processors.size()),
        processors_(processors),
        interleaved_in_(channels_ * BLOCK_FRAMES),
        interleaved_out_(channels_ * BLOCK_FRAMES),
        channel_in_(BLOCK_FRAMES),
        channel_out_(BLOCK_FRAMES),
        to_drop_(zp_latency(processors.front().get())) {}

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

  bool process_and_write(SNDFILE* out, sf_count_t frames) {
    const auto n = static_cast<std::size_t>(frames);
    for (std::size_t c = 0; c < channels_; ++c) {
      for (std::size_t i = 0; i < n; ++i) channel_in_[i] = interleaved_in_[i * channels_ + c];
      process(processors_[c].get(), channel_in_.data(), channel_out_.data(), n);
      for (std::size_t i = 0; i < n; ++i) interleaved_out_[i * channels_ + c] = channel_out_[i];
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
  std::vector<Processor>& processors_;
  std::vector<Sample> interleaved_in_;
  std::vector<Sample> interleaved_out_;
  std::vector<Sample> channel_in_;
  std::vector<Sample> channel_out_;
  sf_count_t to_drop_;  // start-up frames still to drop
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
                    const ProgressCallback& progress) {
  if (uses_int16_path(in_info.format)) return StreamRun<short>(processors).run(in, out, progress);
  return StreamRun<float>(processors).run(in, out, progress);
}

}  // namespace zp::cli
