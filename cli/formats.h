// Names of the containers and sample types libsndfile knows, and the choice
// of the output's format from the input's and the user's wishes. Owns no
// file: it only computes SF_FORMAT_* values and names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zp::cli {

// What the user asked for; 0 means "as the input".
struct FormatWish {
  int container = 0;
  int subtype = 0;
};

// The container (SF_FORMAT_TYPEMASK part) for a name or a file extension
// such as "flac", "wav", "aif" (case-insensitive), with the sample type for
// the names that say one ("opus": Ogg Opus, "mp3"); nothing if unknown.
std::optional<FormatWish> format_by_name(std::string_view name);

// The sample type (SF_FORMAT_SUBMASK part) for a name such as "PCM_24" or
// "float" (case-insensitive); nothing if unknown.
std::optional<int> subtype_by_name(std::string_view name);

// Short names for messages: "WAV", "FLAC", "PCM_16", "FLOAT".
std::string container_name(int format);
std::string subtype_name(int format);

// The file extension written for a format, without the dot: "wav", "opus".
std::string container_extension(int format);

// True for the sample types encoded with loss: Vorbis, Opus, MPEG.
bool is_lossy(int format);

// Why libsndfile cannot write `format` at `rate` Hz though its format check
// passes (Opus takes five rates), naming the rates; empty when it can.
std::string rate_refusal(int format, int rate);

// The output's full SF_FORMAT_* value for an input of `input_format` with
// `channels` channels at `rate` Hz: the input's container and sample type
// unless wished otherwise; a sample type the chosen container cannot hold
// is replaced by one it can, keeping the input's precision where possible
// (a lossy codec stays only in its own container).
// Nothing when no sample type fits (for example too many channels).
std::optional<int> choose_output_format(int input_format, int channels, int rate, FormatWish wish);

// The names accepted by --format and --subtype, for --help and the man page.
std::string container_names();
std::string subtype_names();

}  // namespace zp::cli
