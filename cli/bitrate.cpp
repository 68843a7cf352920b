// libsndfile takes a compression level from 0 (best) to 1 (smallest) for
// every lossy codec and maps it to each encoder's own setting; the level for
// a bitrate inverts that mapping. MP3 runs at a constant bitrate and Opus at
// its target, so both come out at the bitrate asked for; Vorbis encodes at a
// quality, whose bitrate depends on the sound: its table holds what mono
// speech gives at 16 and 48 kHz, so speech comes out near the target.
#include "cli/bitrate.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cli/formats.h"

namespace zp::cli {
namespace {

// kb/s of mono speech in Vorbis at compression levels 0, 0.1, ..., 1.
constexpr std::size_t VORBIS_LEVELS = 11;
constexpr std::array<double, VORBIS_LEVELS> VORBIS_MONO_16K = {85.1, 78.6, 72.2, 65.9, 59.6, 53.7,
                                                               49.0, 43.5, 38.5, 33.8, 27.7};
constexpr std::array<double, VORBIS_LEVELS> VORBIS_MONO_48K = {228.8, 185.0, 155.9, 135.6, 113.3, 91.5,
                                                               79.4,  76.5,  68.7,  62.0,  49.4};
// Each channel past the first adds this share of the first's bitrate.
constexpr double VORBIS_EXTRA_CHANNEL = 0.4;
// Opus: libsndfile's target is (1 - level) x 250 + 6 kb/s per channel.
constexpr double OPUS_SPAN_KBPS = 250.0;
constexpr double OPUS_FLOOR_KBPS = 6.0;

double vorbis_kbps(double level, int channels, int rate) {
  const double position = std::clamp(level, 0.0, 1.0) * (VORBIS_LEVELS - 1);
  const auto below = std::min(static_cast<std::size_t>(position), VORBIS_LEVELS - 2);
  const double part = position - static_cast<double>(below);
  const auto at = [&](const std::array<double, VORBIS_LEVELS>& table) {
    return table[below] + part * (table[below + 1] - table[below]);
  };
  const double t = std::clamp(std::log(rate / 16000.0) / std::log(3.0), 0.0, 1.0);
  const double mono = at(VORBIS_MONO_16K) + t * (at(VORBIS_MONO_48K) - at(VORBIS_MONO_16K));
  return mono * (1.0 + VORBIS_EXTRA_CHANNEL * (channels - 1));
}

// MP3's bitrates at a rate: MPEG-1 from 32 kHz, MPEG-2 from 16, MPEG-2.5 below.
void mp3_range(int rate, double& low, double& high) {
  low = rate >= 32000 ? 32.0 : 8.0;
  high = rate >= 32000 ? 320.0 : rate >= 16000 ? 160.0 : 64.0;
}

}  // namespace

std::optional<double> estimated_bitrate(int format, std::int64_t bytes, sf_count_t frames, int rate) {
  if (!is_lossy(format) || bytes <= 0 || frames <= 0 || frames == SF_COUNT_MAX || rate <= 0) return std::nullopt;
  return static_cast<double>(bytes) * 8.0 / 1000.0 / (static_cast<double>(frames) / rate);
}

std::optional<double> set_bitrate(SNDFILE* out, const SF_INFO& info, double kbps) {
  double level = 0.0;
  double target = kbps;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_MPEG_LAYER_III: {
      double low = 0.0;
      double high = 0.0;
      mp3_range(info.samplerate, low, high);
      target = std::clamp(kbps, low, high);
      level = (high - target) / (high - low);
      break;
    }
    case SF_FORMAT_OPUS: {
      const double per_channel = std::clamp(kbps / info.channels, OPUS_FLOOR_KBPS, OPUS_FLOOR_KBPS + OPUS_SPAN_KBPS);
      level = 1.0 - (per_channel - OPUS_FLOOR_KBPS) / OPUS_SPAN_KBPS;
      target = per_channel * info.channels;
      break;
    }
    case SF_FORMAT_VORBIS: {
      // The level, in steps of 0.01, whose bitrate is nearest.
      double best = 1.0e9;
      for (int step = 0; step <= 100; ++step) {
        const double candidate = vorbis_kbps(step / 100.0, info.channels, info.samplerate);
        if (std::fabs(candidate - kbps) < best) {
          best = std::fabs(candidate - kbps);
          level = step / 100.0;
          target = candidate;
        }
      }
      break;
    }
    default: return std::nullopt;
  }
  if (sf_command(out, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) return std::nullopt;
  // MP3 at a constant bitrate (the level is read again for the new mode).
  int mode = SF_BITRATE_MODE_CONSTANT;
  if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_MPEG_LAYER_III &&
      sf_command(out, SFC_SET_BITRATE_MODE, &mode, sizeof mode) != SF_TRUE) {
    return std::nullopt;
  }
  return target;
}

}  // namespace zp::cli
