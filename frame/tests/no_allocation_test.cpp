// Proves that neither the frame processor nor any reference engine operation
// allocates once made: the global operator new is replaced by one that
// counts, and the count must not move while the processors run many frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "frame/frame_processor.h"
#include "frame/reference_frame_processor.h"

namespace {
// Test-only counter; every allocation of this executable passes through it.
std::size_t allocation_count = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocation_count;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zp {
namespace {

TEST(NoAllocationTest, FrameProcessorAllocatesNothingPerSampleOrFrame) {
  for (const SimdPath path : {SimdPath::baseline, SimdPath::avx2}) {
    auto offline = std::make_unique<FrameProcessor>(511, OriginRule::pitch(147, 441), path);
    auto live = std::make_unique<FrameProcessor>(512, OriginRule::adjacent(), path);
    auto shaped = std::make_unique<FrameProcessor>(511, OriginRule::adjacent(), path);
    std::vector<double> block(1000, 0.0);

    const std::size_t before = allocation_count;
    shaped->set_noise_shaping(true, 16000);  // switching on allocates nothing either
    double x = 0.1;
    for (int n = 0; n < 5000; ++n) {
      x = x * 1.7 - static_cast<int>(x * 1.7);  // cheap deterministic signal in (-1, 1)
      offline->push_sample(x);
      live->push_sample(-x);
      shaped->push_sample(x);
      block[static_cast<std::size_t>(n) % block.size()] = x;
    }
    for (int round = 0; round < 5; ++round) {
      offline->process_block(block.data(), block.data(), block.size());
      live->process_block(block.data(), block.data(), block.size());
      shaped->process_block(block.data(), block.data(), block.size());
    }
    EXPECT_EQ(allocation_count, before);
  }
}

TEST(NoAllocationTest, ReferenceEngineOperationsAllocateNothing) {
  auto workspace = std::make_unique<TransformWorkspace>();
  auto offline =
      std::make_unique<ReferenceFrameProcessor>(*workspace, 511, OriginRule::pitch(147, 441));
  auto live = std::make_unique<ReferenceFrameProcessor>(*workspace, 512, OriginRule::adjacent());

  const std::size_t before = allocation_count;
  workspace->transform_init();
  double x = 0.1;
  for (int n = 0; n < 5000; ++n) {
    x = x * 1.7 - static_cast<int>(x * 1.7);
    offline->push_sample(x);
    live->push_sample(-x);
  }
  workspace->forward_transform();
  workspace->inverse_transform();
  workspace->zero_phase_analyze();
  workspace->replace_origin_adjacent();
  workspace->replace_origin_pitch(53, 160);
  workspace->zero_phase_synthesize();
  EXPECT_EQ(allocation_count, before);
}

}  // namespace
}  // namespace zp
