// The per-channel loop. A channel is processed in blocks of BLOCK_FRAMES
// samples on the stack, so nothing is allocated however long the signal; the
// library gives the samples of one call for pieces of any size.
#include "python/src/channel_set.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace zp::python {
namespace {

constexpr std::size_t BLOCK_FRAMES = 4096;

// The library's sample type for each numpy one: 16-bit integers keep the
// int16 path, every float type takes the float path.
template <class Sample>
using LibrarySample = std::conditional_t<std::is_same_v<Sample, std::int16_t>, std::int16_t, float>;

void process_block(zp_processor* p, std::int16_t* samples, std::size_t n) {
  zp_process_int16(p, samples, samples, n);
}
void process_block(zp_processor* p, float* samples, std::size_t n) {
  zp_process_float(p, samples, samples, n);
}

// n samples of one channel into an interleaved buffer from out on.
template <class Work, class Sample>
void scatter(const Work* block, std::size_t n, Sample* out, std::size_t stride) {
  if (stride == 1) {
    std::transform(block, block + n, out, [](Work w) { return static_cast<Sample>(w); });
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i * stride] = static_cast<Sample>(block[i]);
  }
}

}  // namespace

ChannelSet::ChannelSet(int sample_rate, std::size_t channels, const ProcessorSettings& options) {
  processors_.reserve(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    int error = ZP_OK;
    processors_.push_back(make_processor(sample_rate, options, &error));
    if (!processors_.back()) {
      if (error == ZP_ERR_NO_MEMORY) throw std::bad_alloc();
      throw std::invalid_argument(zp_strerror(error));
    }
  }
  if (!processors_.empty()) latency_ = static_cast<std::size_t>(zp_latency(processors_.front().get()));
}

void ChannelSet::apply(const ProcessorSettings& options) {
  for (const auto& p : processors_) apply_settings(p.get(), options);
}

void ChannelSet::reset(const ProcessorSettings& options) {
  for (const auto& p : processors_) zp_reset(p.get());
  apply(options);
}

// Channel c of frames interleaved frames of in (nullptr: silence) through its
// processor; emit(block, n) receives each processed block in order.
template <class Sample, class Emit>
void ChannelSet::run_channel(std::size_t c, const Sample* in, std::size_t frames, Emit&& emit) {
  using Work = LibrarySample<Sample>;
  const std::size_t stride = processors_.size();
  std::array<Work, BLOCK_FRAMES> block;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(BLOCK_FRAMES, frames - done);
    if (in == nullptr) {
      std::fill_n(block.begin(), n, Work{});
    } else if (stride == 1) {
      std::transform(in + done, in + done + n, block.begin(), [](Sample s) { return static_cast<Work>(s); });
    } else {
      for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<Work>(in[(done + i) * stride + c]);
    }
    process_block(processors_[c].get(), block.data(), n);
    emit(block.data(), n);
    done += n;
  }
}

template <class Sample>
void ChannelSet::process(const Sample* in, Sample* out, std::size_t frames) {
  const std::size_t stride = processors_.size();
  for (std::size_t c = 0; c < stride; ++c) {
    std::size_t position = 0;
    run_channel(c, in, frames, [&](const LibrarySample<Sample>* block, std::size_t n) {
      scatter(block, n, out + position * stride + c, stride);
      position += n;
    });
  }
}

template <class Sample>
void ChannelSet::flush(Sample* out) {
  process<Sample>(nullptr, out, latency_);
}

template <class Sample>
void ChannelSet::process_in_step(const Sample* in, Sample* out, std::size_t frames) {
  const std::size_t stride = processors_.size();
  for (std::size_t c = 0; c < stride; ++c) {
    std::size_t to_drop = latency_;
    std::size_t position = 0;
    const auto emit = [&](const LibrarySample<Sample>* block, std::size_t n) {
      const std::size_t dropped = std::min(to_drop, n);
      to_drop -= dropped;
      scatter(block + dropped, n - dropped, out + position * stride + c, stride);
      position += n - dropped;
    };
    run_channel(c, in, frames, emit);
    run_channel<Sample>(c, nullptr, latency_, emit);
  }
}

template void ChannelSet::process(const std::int16_t*, std::int16_t*, std::size_t);
template void ChannelSet::process(const float*, float*, std::size_t);
template void ChannelSet::process(const double*, double*, std::size_t);
template void ChannelSet::flush(std::int16_t*);
template void ChannelSet::flush(float*);
template void ChannelSet::flush(double*);
template void ChannelSet::process_in_step(const std::int16_t*, std::int16_t*, std::size_t);
template void ChannelSet::process_in_step(const float*, float*, std::size_t);
template void ChannelSet::process_in_step(const double*, double*, std::size_t);

}  // namespace zp::python
