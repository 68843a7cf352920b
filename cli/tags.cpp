// Which tags a format keeps differs by container and by libsndfile's
// version (WAV has no track number, AU no tags at all), so it is asked of
// libsndfile itself: a few frames of silence with the tags go into a file in
// memory, which is read back.
#include "cli/tags.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "cli/sound_file.h"

namespace zp::cli {
namespace {

struct TagName {
  int type;
  const char* name;
};

constexpr std::array<TagName, 10> TAG_TYPES = {{
    {SF_STR_TITLE, "title"},
    {SF_STR_COPYRIGHT, "copyright"},
    {SF_STR_SOFTWARE, "software"},
    {SF_STR_ARTIST, "artist"},
    {SF_STR_COMMENT, "comment"},
    {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},
    {SF_STR_LICENSE, "license"},
    {SF_STR_TRACKNUMBER, "tracknumber"},
    {SF_STR_GENRE, "genre"},
}};

constexpr sf_count_t PROBE_FRAMES = 1024;

// A growing file in memory, for libsndfile's virtual I/O.
struct MemoryFile {
  std::vector<unsigned char> bytes;
  sf_count_t position = 0;
};

MemoryFile& memory_of(void* user) { return *static_cast<MemoryFile*>(user); }

SF_VIRTUAL_IO memory_io() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) { return static_cast<sf_count_t>(memory_of(user).bytes.size()); };
  io.seek = [](sf_count_t offset, int whence, void* user) {
    MemoryFile& m = memory_of(user);
    if (whence == SEEK_CUR) offset += m.position;
    if (whence == SEEK_END) offset += static_cast<sf_count_t>(m.bytes.size());
    m.position = std::max<sf_count_t>(offset, 0);
    return m.position;
  };
  io.read = [](void* data, sf_count_t count, void* user) {
    MemoryFile& m = memory_of(user);
    const auto size = static_cast<sf_count_t>(m.bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(size - m.position, 0, count);
    if (n > 0) std::memcpy(data, m.bytes.data() + m.position, static_cast<std::size_t>(n));
    m.position += n;
    return n;
  };
  io.write = [](const void* data, sf_count_t count, void* user) {
    MemoryFile& m = memory_of(user);
    const auto end = static_cast<std::size_t>(m.position + count);
    if (m.bytes.size() < end) m.bytes.resize(end);
    std::memcpy(m.bytes.data() + m.position, data, static_cast<std::size_t>(count));
    m.position += count;
    return count;
  };
  io.tell = [](void* user) { return memory_of(user).position; };
  return io;
}

}  // namespace

std::vector<Tag> read_tags(SNDFILE* file) {
  std::vector<Tag> tags;
  for (const TagName& t : TAG_TYPES) {
    const char* value = sf_get_string(file, t.type);
    if (value != nullptr && *value != '\0') tags.push_back({t.type, value});
  }
  return tags;
}

void write_tags(SNDFILE* file, const std::vector<Tag>& tags) {
  for (const Tag& tag : tags) sf_set_string(file, tag.type, tag.value.c_str());
}

std::vector<Tag> tags_lost(const SF_INFO& info, const std::vector<Tag>& tags) {
  if (tags.empty()) return {};
  MemoryFile memory;
  SF_VIRTUAL_IO io = memory_io();
  SF_INFO write_info = info;
  std::unique_lock lock(library_error_slot());
  SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &write_info, &memory);
  lock.unlock();
  if (out == nullptr) return tags;
  write_tags(out, tags);
  const std::vector<float> silence(static_cast<std::size_t>(PROBE_FRAMES * info.channels), 0.0f);
  sf_writef_float(out, silence.data(), PROBE_FRAMES);
  lock.lock();
  sf_close(out);
  memory.position = 0;
  SF_INFO read_info = info;  // used for headerless (RAW) files only
  SNDFILE* in = sf_open_virtual(&io, SFM_READ, &read_info, &memory);
  lock.unlock();
  const std::vector<Tag> kept = in != nullptr ? read_tags(in) : std::vector<Tag>{};
  lock.lock();
  if (in != nullptr) sf_close(in);
  // libsndfile adds its own name to the software tag: kept is what begins
  // with the value given.
  std::vector<Tag> lost;
  for (const Tag& tag : tags) {
    const bool found = std::any_of(kept.begin(), kept.end(), [&](const Tag& k) {
      return k.type == tag.type && k.value.compare(0, tag.value.size(), tag.value) == 0;
    });
    if (!found) lost.push_back(tag);
  }
  return lost;
}

std::string tag_name(int type) {
  for (const TagName& t : TAG_TYPES) {
    if (t.type == type) return t.name;
  }
  return "unknown";
}

}  // namespace zp::cli
