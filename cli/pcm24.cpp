#include "cli/pcm24.h"

#include <bit>

namespace zp::cli {

bool is_raw_pcm24(SNDFILE* file, int format) {
  if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_24) return false;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64: case SF_FORMAT_W64: break;
    default: return false;
  }
  // RIFX (a big-endian WAV) reads as WAV: the bytes as stored decide.
  return std::endian::native == std::endian::little &&
         sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_FALSE;
}

}  // namespace zp::cli
