// Proves that nothing after zp_create allocates: the global operator new is
// replaced by one that counts, and the count must not move while processors
// run, switch bypass and reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "capi/pcm24_processing.h"
#include "capi/zerophase.h"
#include "tools/allocation_counter.h"


namespace {

// Creation and buffer setup come first, then one counter reading brackets every processing and
// control call, so a single allocation in any of them fails the final comparison.
TEST(CapiNoAllocationTest, NothingAfterCreateAllocates) {
  std::vector<std::int16_t> samples(20000);
  std::vector<float> floats(20000);
  std::vector<unsigned char> pcm24(2 * 3 * samples.size() + 1);  // stereo, and the byte past the last sample
  std::vector<std::int32_t> pcm24_out(samples.size());
  for (std::size_t i = 0; i < pcm24.size(); ++i) pcm24[i] = static_cast<unsigned char>(i * 131);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Spreads the input over -10000..9999: i = 1 gives 7919 - 10000 = -2081.
    samples[i] = static_cast<std::int16_t>(static_cast<int>((i * 7919) % 20000) - 10000);
    floats[i] = static_cast<float>(samples[i]) / 32768.0f;
  }
  zp_processor* lag1 = zp_create(16000, ZP_RULE_LAG1);
  zp_processor* pitch = zp_create(44100, ZP_RULE_PITCH);
  ASSERT_NE(lag1, nullptr);
  ASSERT_NE(pitch, nullptr);
  // At 48 kHz denoise mode also runs the long-frame stage, which starts at 24 kHz, so both stages
  // are counted.
  zp_processor* denoise = zp_create_with(48000, ZP_RULE_LAG1, ZP_MODE_DENOISE, nullptr);
  ASSERT_NE(denoise, nullptr);

  // The test's own vectors must exist by here, because the counter would include them too.
  const std::size_t before = zp::testing::allocation_count();
  zp_set_noise_shaping(lag1, 1);
  zp_process_int16(lag1, samples.data(), samples.data(), samples.size());
  zp_process_float(pitch, floats.data(), floats.data(), floats.size());
  zp_set_bypass(pitch, 1);
  // 777 samples outlast the 5 ms fade after the switch (about 220 at 44.1 kHz), so both the fade
  // and plain bypass run.
  zp_process_float(pitch, floats.data(), floats.data(), 777);
  zp_process_int16(pitch, samples.data(), samples.data(), 3);
  zp_reset(lag1);
  zp_reset(pitch);
  zp_process_int16(lag1, samples.data(), samples.data(), 5000);
  zp_set_attenuation_limit(denoise, 12.0);
  zp_set_strength(denoise, 1.5);
  zp_process_int16(denoise, samples.data(), samples.data(), samples.size());
  zp_process_float(denoise, floats.data(), floats.data(), floats.size());
  zp_reset(denoise);
  zp_process_float(denoise, floats.data(), floats.data(), 3000);
  // Right channel: the last sample starts at 3 + 6 x 19999 = 119997, and the extra byte read after
  // it is 120000, the buffer's last.
  zp::process_pcm24(denoise, pcm24.data() + 3, 6, pcm24_out.data(), samples.size());
  zp_set_bypass(denoise, 1);
  zp::process_pcm24(denoise, pcm24.data(), 6, pcm24_out.data(), 4000);
  EXPECT_EQ(zp_latency(lag1), 512);
  EXPECT_NE(zp_version(), nullptr);
  EXPECT_EQ(zp::testing::allocation_count(), before);

  zp_destroy(lag1);
  zp_destroy(pitch);
  zp_destroy(denoise);
}

}  // namespace
