// Proves that neither the frame processor nor any reference engine operation
// allocates once made: the global operator new is replaced by one that
// counts, and the count must not move while the processors run many frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "frame/frame_processor.h"
#include "frame/reference/frame_processor.h"
#include "tools/allocation_counter.h"


namespace zp {
namespace {

// Without this the other cases would pass on a counter that never counts.
TEST(NoAllocationTest, CounterSeesAnAllocation) {
  const std::size_t before = zp::testing::allocation_count();
  auto probe = std::make_unique<std::vector<double>>(16);
  EXPECT_GT(zp::testing::allocation_count(), before);
}

// An over-aligned type takes operator new's aligned forms, which are counted too.
TEST(NoAllocationTest, CounterSeesAnAlignedAllocation) {
  struct alignas(64) Wide {
    double lanes[8];
  };
  const std::size_t before = zp::testing::allocation_count();
  auto one = std::make_unique<Wide>();
  EXPECT_EQ(zp::testing::allocation_count(), before + 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one.get()) % 64, 0U);
  auto several = std::make_unique<Wide[]>(3);
  EXPECT_EQ(zp::testing::allocation_count(), before + 2);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(several.get()) % 64, 0U);
  auto spare = std::unique_ptr<Wide>(new (std::nothrow) Wide);
  EXPECT_EQ(zp::testing::allocation_count(), before + 3);
}

TEST(NoAllocationTest, FrameProcessorAllocatesNothingPerSampleOrFrame) {
  for (const SimdPath path : SIMD_SETS) {
    auto offline = std::make_unique<FrameProcessor>(511, offline_pitch_rule(44100), path);
    auto live = std::make_unique<FrameProcessor>(512, OriginRule::adjacent(), path);
    auto shaped = std::make_unique<FrameProcessor>(511, OriginRule::adjacent(), path);
    std::vector<double> block(1000, 0.0);

    const std::size_t before = zp::testing::allocation_count();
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
    EXPECT_EQ(zp::testing::allocation_count(), before);
  }
}

TEST(NoAllocationTest, ReferenceEngineOperationsAllocateNothing) {
  auto workspace = std::make_unique<TransformWorkspace>();
  auto offline =
      std::make_unique<ReferenceFrameProcessor>(*workspace, 511, offline_pitch_rule(44100));
  auto live = std::make_unique<ReferenceFrameProcessor>(*workspace, 512, OriginRule::adjacent());

  const std::size_t before = zp::testing::allocation_count();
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
  EXPECT_EQ(zp::testing::allocation_count(), before);
}

}  // namespace
}  // namespace zp
