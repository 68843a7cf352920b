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

// A container's names and extensions; a few also name the sample type
// (opus: Ogg Opus; mp3: MPEG layer III), 0 where the input's is kept.
struct NamedContainer {
  const char* name;  // the first name of a container is also the extension written
  int container;
  int subtype;
};

// Extensions that libsndfile's own tools and common use give each container.
constexpr std::array<NamedContainer, 33> CONTAINERS = {{
    {"wav", SF_FORMAT_WAV, 0},     {"wavex", SF_FORMAT_WAVEX, 0}, {"aiff", SF_FORMAT_AIFF, 0},
    {"aif", SF_FORMAT_AIFF, 0},    {"aifc", SF_FORMAT_AIFF, 0},   {"au", SF_FORMAT_AU, 0},
    {"snd", SF_FORMAT_AU, 0},      {"raw", SF_FORMAT_RAW, 0},     {"paf", SF_FORMAT_PAF, 0},
    {"svx", SF_FORMAT_SVX, 0},     {"iff", SF_FORMAT_SVX, 0},     {"nist", SF_FORMAT_NIST, 0},
    {"sph", SF_FORMAT_NIST, 0},    {"voc", SF_FORMAT_VOC, 0},     {"sf", SF_FORMAT_IRCAM, 0},
    {"ircam", SF_FORMAT_IRCAM, 0}, {"w64", SF_FORMAT_W64, 0},     {"mat4", SF_FORMAT_MAT4, 0},
    {"mat5", SF_FORMAT_MAT5, 0},   {"pvf", SF_FORMAT_PVF, 0},     {"xi", SF_FORMAT_XI, 0},
    {"htk", SF_FORMAT_HTK, 0},     {"sds", SF_FORMAT_SDS, 0},     {"avr", SF_FORMAT_AVR, 0},
    {"sd2", SF_FORMAT_SD2, 0},     {"flac", SF_FORMAT_FLAC, 0},   {"caf", SF_FORMAT_CAF, 0},
    {"wve", SF_FORMAT_WVE, 0},     {"ogg", SF_FORMAT_OGG, 0},     {"oga", SF_FORMAT_OGG, 0},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS}, {"rf64", SF_FORMAT_RF64, 0},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
}};

// The rates Opus encodes at, in Hz.
constexpr std::array<int, 5> OPUS_RATES = {8000, 12000, 16000, 24000, 48000};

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

std::optional<int> find_format(const std::array<Named, 35>& table, std::string_view name) {
  for (const Named& entry : table) {
    if (same_name(entry.name, name)) return entry.format;
  }
  return std::nullopt;
}

const char* find_name(const std::array<Named, 35>& table, int format) {
  for (const Named& entry : table) {
    if (entry.format == format) return entry.name;
  }
  return nullptr;
}

// The first name of a container, or of a container with the sample type it names.
const char* container_entry_name(int container, int subtype) {
  for (const NamedContainer& entry : CONTAINERS) {
    if (entry.container == container && entry.subtype == subtype) return entry.name;
  }
  return nullptr;
}

template <class Table>
std::string list_names(const Table& table) {
  std::string out;
  for (const auto& entry : table) {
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

std::optional<FormatWish> format_by_name(std::string_view name) {
  for (const NamedContainer& entry : CONTAINERS) {
    if (same_name(entry.name, name)) return FormatWish{entry.container, entry.subtype};
  }
  return std::nullopt;
}

bool is_lossy(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS: case SF_FORMAT_MPEG_LAYER_I: case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return true;
    default: return false;
  }
}

std::optional<int> subtype_by_name(std::string_view name) { return find_format(SUBTYPES, name); }

std::string container_name(int format) {
  const char* name = container_entry_name(format & SF_FORMAT_TYPEMASK, 0);
  if (name == nullptr) name = container_entry_name(format & SF_FORMAT_TYPEMASK, format & SF_FORMAT_SUBMASK);
  std::string out = name != nullptr ? name : "unknown";
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string subtype_name(int format) {
  const char* name = find_name(SUBTYPES, format & SF_FORMAT_SUBMASK);
  return name != nullptr ? name : "unknown";
}

std::string container_extension(int format) {
  const char* name = container_entry_name(format & SF_FORMAT_TYPEMASK, format & SF_FORMAT_SUBMASK);
  if (name == nullptr) name = container_entry_name(format & SF_FORMAT_TYPEMASK, 0);
  if (name == nullptr) name = container_entry_name(format & SF_FORMAT_TYPEMASK, SF_FORMAT_MPEG_LAYER_III);
  return name != nullptr ? name : "raw";
}

std::string rate_refusal(int format, int rate) {
  if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_OPUS) return {};
  if (std::find(OPUS_RATES.begin(), OPUS_RATES.end(), rate) != OPUS_RATES.end()) return {};
  return "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, not " + std::to_string(rate) +
         " Hz; resample first (sox in.wav -r 48000 out.wav) or choose another --format";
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
  // A lossy codec is kept in its own container only: libsndfile's format
  // check accepts MP3 data in WAV, for one, but it has no such encoder.
  const bool keep_codec = !is_lossy(input_subtype) || container == input_container;
  if (keep_codec && writable(container | input_subtype | endian, channels, rate)) {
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
