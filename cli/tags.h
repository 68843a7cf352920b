// The string tags libsndfile reads and writes (title, artist, album, ...):
// taken from the input, set on the output, and which of them the output's
// format keeps. Owns no file; the handles are the caller's.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace zp::cli {

struct Tag {
  int type;  // SF_STR_TITLE ... SF_STR_GENRE
  std::string value;
};

// Every string tag of an open file, in the order of SF_STR_*.
std::vector<Tag> read_tags(SNDFILE* file);

// Sets the tags on a file opened for writing, before its first samples (as
// FLAC, Ogg and a WAV header on a pipe need).
void write_tags(SNDFILE* file, const std::vector<Tag>& tags);

// The tags a file in `info`'s format would not give back: found by writing a
// short file with them in memory and reading it again.
std::vector<Tag> tags_lost(const SF_INFO& info, const std::vector<Tag>& tags);

// Lower-case names for messages: "title", "tracknumber".
std::string tag_name(int type);

}  // namespace zp::cli
