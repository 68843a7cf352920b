// Tables of libsndfile's containers and sample types, and the output format
// rule: keep what the input has; where a container cannot hold the input's
// sample type, take the nearest one it can.
#include "cli/formats.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace zp::cli {
namespace {

struct Named {
  const char* name;  // the first name is also the extension written
  int format;
};

// Extensions that libsndfile's own tools and common use give each container.
constexpr std::array<Named, 33> CONTAINERS = {{
    {"wav", SF_FORMAT_WAV},     {"wavex", SF_FORMAT_WAVEX}, {"aiff", SF_FORMAT_AIFF},
    {"aif", SF_FORMAT_AIFF},    {"aifc", SF_FORMAT_AIFF},   {"au", SF_FORMAT_AU},
    {"snd", SF_FORMAT_AU},      {"raw", SF_FORMAT_RAW},     {"paf", SF_FORMAT_PAF},
    {"svx", SF_FORMAT_SVX},     {"iff", SF_FORMAT_SVX},     {"nist", SF_FORMAT_NIST},
    {"sph", SF_FORMAT_NIST},    {"voc", SF_FORMAT_VOC},     {"sf", SF_FORMAT_IRCAM},
    {"ircam", SF_FORMAT_IRCAM}, {"w64", SF_FORMAT_W64},     {"mat4", SF_FORMAT_MAT4},
    {"mat5", SF_FORMAT_MAT5},   {"pvf", SF_FORMAT_PVF},     {"xi", SF_FORMAT_XI},
    {"htk", SF_FORMAT_HTK},     {"sds", SF_FORMAT_SDS},     {"avr", SF_FORMAT_AVR},
    {"sd2", SF_FORMAT_SD2},     {"flac", SF_FORMAT_FLAC},   {"caf", SF_FORMAT_CAF},
    {"wve", SF_FORMAT_WVE},     {"ogg", SF_FORMAT_OGG},     {"oga", SF_FORMAT_OGG},
    {"opus", SF_FORMAT_OGG},    {"rf64", SF_FORMAT_RF64},   {"mp3", SF_FORMAT_MPEG},
}};

constexpr std::array<Named, 35> SUBTYPES = {{
    {"PCM_S8", SF_FORMAT_PCM_S8},
    {"PCM_16", SF_FORMAT_PCM_16},
    {"PCM_24", SF_FORMAT_PCM_24},
    {"PCM_32", SF_FORMAT_PCM_32},
    {"PCM_U8", SF_FORMAT_PCM_U8},
    {"FLOAT", SF_FORMAT_FLOAT},
    {"DOUBLE", SF_FORMAT_DOUBLE},
    {"ULAW", SF_FORMAT_ULAW},
    {"ALAW", SF_FORMAT_ALAW},
    {"IMA_ADPCM", SF_FORMAT_IMA_ADPCM},
    {"MS_ADPCM", SF_FORMAT_MS_ADPCM},
    {"GSM610", SF_FORMAT_GSM610},
    {"VOX_ADPCM", SF_FORMAT_VOX_ADPCM},
    {"NMS_ADPCM_16", SF_FORMAT_NMS_ADPCM_16},
    {"NMS_ADPCM_24", SF_FORMAT_NMS_ADPCM_24},
    {"NMS_ADPCM_32", SF_FORMAT_NMS_ADPCM_32},
    {"G721_32", SF_FORMAT_G721_32},
    {"G723_24", SF_FORMAT_G723_24},
    {"G723_40", SF_FORMAT_G723_40},
    {"DWVW_12", SF_FORMAT_DWVW_12},
    {"DWVW_16", SF_FORMAT_DWVW_16},
    {"DWVW_24", SF_FORMAT_DWVW_24},
    {"DWVW_N", SF_FORMAT_DWVW_N},
    {"DPCM_8", SF_FORMAT_DPCM_8},
    {"DPCM_16", SF_FORMAT_DPCM_16},
    {"VORBIS", SF_FORMAT_VORBIS},
    {"OPUS", SF_FORMAT_OPUS},
    {"ALAC_16", SF_FORMAT_ALAC_16},
    {"ALAC_20", SF_FORMAT_ALAC_20},
    {"ALAC_24", SF_FORMAT_ALAC_24},
    {"ALAC_32", SF_FORMAT_ALAC_32},
    {"MPEG_LAYER_I", SF_FORMAT_MPEG_LAYER_I},
    {"MPEG_LAYER_II", SF_FORMAT_MPEG_LAYER_II},
    {"MPEG_LAYER_III", SF_FORMAT_MPEG_LAYER_III},
    {"MP3", SF_FORMAT_MPEG_LAYER_III},
}};

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

template <std::size_t N>
std::optional<int> find_format(const std::array<Named, N>& table, std::string_view name) {
  for (const Named& entry : table) {
    if (same_name(entry.name, name)) return entry.format;
  }
  return std::nullopt;
}

template <std::size_t N>
const char* find_name(const std::array<Named, N>& table, int format) {
  for (const Named& entry : table) {
    if (entry.format == format) return entry.name;
  }
  return nullptr;
}

template <std::size_t N>
std::string list_names(const std::array<Named, N>& table) {
  std::string out;
  for (const Named& entry : table) {
    if (!out.empty()) out += ' ';
    out += entry.name;
  }
  return out;
}

bool writable(int format, int channels, int rate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  return sf_format_check(&info) != 0;
}

// The precision of a sample type, in bits, as far as choosing a
// replacement goes.
int bits_of(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:
    case SF_FORMAT_DPCM_8: return 8;
    case SF_FORMAT_PCM_24: case SF_FORMAT_DWVW_24: case SF_FORMAT_ALAC_24: return 24;
    case SF_FORMAT_PCM_32: case SF_FORMAT_ALAC_32: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE:
      return 32;
    default: return 16;
  }
}

}  // namespace

std::optional<int> container_by_name(std::string_view name) { return find_format(CONTAINERS, name); }

std::optional<int> subtype_by_name(std::string_view name) { return find_format(SUBTYPES, name); }

std::string container_name(int format) {
  const char* name = find_name(CONTAINERS, format & SF_FORMAT_TYPEMASK);
  std::string out = name != nullptr ? name : "unknown";
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string subtype_name(int format) {
  const char* name = find_name(SUBTYPES, format & SF_FORMAT_SUBMASK);
  return name != nullptr ? name : "unknown";
}

std::string container_extension(int format) {
  const char* name = find_name(CONTAINERS, format & SF_FORMAT_TYPEMASK);
  return name != nullptr ? name : "raw";
}

std::optional<int> choose_output_format(int input_format, int channels, int rate, FormatWish wish) {
  const int input_container = input_format & SF_FORMAT_TYPEMASK;
  const int input_subtype = input_format & SF_FORMAT_SUBMASK;
  const int container = wish.container != 0 ? wish.container : input_container;
  // The input's byte order is kept only in its own container.
  const int endian = container == input_container ? input_format & SF_FORMAT_ENDMASK : 0;
  if (wish.subtype != 0) {
    const int format = container | wish.subtype | endian;
    if (writable(format, channels, rate)) return format;
    return std::nullopt;
  }
  if (writable(container | input_subtype | endian, channels, rate)) {
    return container | input_subtype | endian;
  }
  // Sample types to try, in order, when the container cannot hold the
  // input's: the same precision first, then wider, then the lossy codecs.
  const int bits = bits_of(input_subtype);
  std::array<int, 7> candidates = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_PCM_32,
                                   SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III};
  if (bits > 16) candidates = {SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_PCM_32, SF_FORMAT_PCM_16,
                               SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III};
  if (input_subtype == SF_FORMAT_FLOAT || input_subtype == SF_FORMAT_DOUBLE) {
    candidates = {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32,
                  SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_OPUS};
  }
  for (const int subtype : candidates) {
    if (writable(container | subtype | endian, channels, rate)) return container | subtype | endian;
  }
  return std::nullopt;
}

std::string container_names() { return list_names(CONTAINERS); }

std::string subtype_names() { return list_names(SUBTYPES); }

}  // namespace zp::cli
