// libsndfile handles over descriptors, and the sink that lets a WAV file
// stream into a pipe: libsndfile writes a WAV header first and rewrites it
// with the true sizes when it closes, which a pipe cannot take. The sink
// holds the header until the first samples, sets its sizes (the true ones
// when the length is known, else 0xFFFFFFFF, "until the end of the
// stream", as sox and ffmpeg write to pipes) and then passes everything on
// in order, dropping the late rewrite of bytes already sent.
#include "cli/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace zp::cli {

std::mutex& library_error_slot() {
  static std::mutex mutex;
  return mutex;
}

namespace {

constexpr std::uint32_t UNKNOWN_SIZE = 0xFFFFFFFFu;

std::uint32_t read_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void write_le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Bytes per sample of the sample types whose data size follows from the
// frame count; 0 for the others (ADPCM, GSM).
int sample_bytes(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_S8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
  }
}

// A WAV stream's data size for known_frames frames: UNKNOWN_SIZE when the
// length is not known (negative, or libsndfile's SF_COUNT_MAX), the sample
// type has no fixed size, or the size does not fit the 32-bit field.
std::uint64_t streamed_data_bytes(sf_count_t known_frames, int channels, int format) {
  const int bytes = sample_bytes(format);
  if (known_frames < 0 || known_frames == SF_COUNT_MAX || bytes <= 0 || channels <= 0) return UNKNOWN_SIZE;
  const std::uint64_t frame_bytes = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bytes);
  const auto frames = static_cast<std::uint64_t>(known_frames);
  return frames >= UNKNOWN_SIZE / frame_bytes ? UNKNOWN_SIZE : frames * frame_bytes;
}

// libsndfile's account of the file it parsed last (a failed open's, with
// NULL) or of `file`.
std::string parse_log(SNDFILE* file) {
  std::vector<char> log(16384, '\0');
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  return std::string(log.data());
}

// The value after "NAME :" on a line of the parse log, or empty.
std::string log_value(const std::string& log, const std::string& name) {
  for (std::size_t at = log.find(name); at != std::string::npos; at = log.find(name, at + 1)) {
    if (at != 0 && log[at - 1] != '\n' && log[at - 1] != ' ') continue;
    std::size_t colon = at + name.size();
    while (colon < log.size() && log[colon] == ' ') ++colon;
    if (colon >= log.size() || log[colon] != ':') continue;
    const std::size_t end = log.find('\n', colon);
    std::string value = log.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    value.erase(0, value.find_first_not_of(' '));
    return value;
  }
  return {};
}

// libsndfile's reasons that name its own internals, said as what is wrong
// with the file, from what its parse log shows; other reasons pass.
std::string input_failure(const std::string& reason, const std::string& log) {
  if (reason.find("SF_INFO struct incomplete") != std::string::npos) {
    if (log_value(log, "Sample Rate") == "0") return "sample rate is 0 Hz";
    if (log_value(log, "Channels") == "0") return "channel count is 0";
    return "the header gives no sample rate, channel count or sample type";
  }
  if (reason.find("Unspecified internal error") != std::string::npos) {
    if (log.find("ds64") != std::string::npos) return "the RF64 file's ds64 chunk (its 64-bit sizes) is missing or damaged";
    return "the file is damaged (libsndfile gives no reason)";
  }
  return reason;
}

// The warning for an input whose data chunk ("data", AIFF's "SSND")
// declares more bytes than the file holds; libsndfile reads what is there.
std::string cut_data_warning(const std::string& log) {
  for (const char* chunk : {"data", "SSND"}) {
    const std::string value = log_value(log, chunk);
    const std::size_t should = value.find(" (should be ");
    if (should == std::string::npos) continue;
    const std::string declared = value.substr(0, should);
    const std::size_t held_from = should + 12;
    const std::string held = value.substr(held_from, value.find(')', held_from) - held_from);
    return "the data chunk declares " + declared + " bytes, the file holds " + held +
           "; what it holds is processed";
  }
  return {};
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

class StreamSink {
 public:
  StreamSink(int fd, std::uint64_t data_bytes) : fd_(fd), data_bytes_(data_bytes) {}

  // Called once libsndfile has written the header: sends it with its sizes set.
  bool start() {
    set_sizes();
    streaming_ = true;
    sent_ = static_cast<sf_count_t>(head_.size());
    return send(head_.data(), head_.size());
  }

  sf_count_t write(const void* data, sf_count_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!streaming_) {
      const auto end = static_cast<std::size_t>(position_ + count);
      if (head_.size() < end) head_.resize(end);
      std::memcpy(head_.data() + position_, bytes, static_cast<std::size_t>(count));
    } else {
      // Bytes before `sent_` went out already (the header rewrite on close).
      const sf_count_t skip = position_ < sent_ ? std::min(count, sent_ - position_) : 0;
      if (position_ + skip != sent_ && skip < count) {
        failed_ = true;  // a jump forward: a pipe cannot take it
        return 0;
      }
      if (skip < count) {
        if (!send(bytes + skip, static_cast<std::size_t>(count - skip))) return 0;
        sent_ += count - skip;
      }
    }
    position_ += count;
    length_ = std::max(length_, position_);
    return count;
  }

  sf_count_t seek(sf_count_t offset, int whence) {
    if (whence == SEEK_CUR) offset += position_;
    if (whence == SEEK_END) offset += length_;
    position_ = offset;
    return position_;
  }

  sf_count_t length() const { return length_; }
  sf_count_t tell() const { return position_; }
  bool failed() const { return failed_; }

 private:
  // RIFF (and WAVE_FORMAT_EXTENSIBLE) layout: "RIFF" size "WAVE", then
  // chunks of id, little-endian size, data; the samples are the "data" chunk.
  void set_sizes() {
    if (head_.size() < 12) return;
    std::size_t offset = 12;
    while (offset + 8 <= head_.size()) {
      if (std::memcmp(&head_[offset], "data", 4) == 0) {
        const std::uint64_t riff = head_.size() - 8 + data_bytes_;
        const bool fits = data_bytes_ != UNKNOWN_SIZE && riff < UNKNOWN_SIZE;
        write_le32(&head_[4], fits ? static_cast<std::uint32_t>(riff) : UNKNOWN_SIZE);
        write_le32(&head_[offset + 4], fits ? static_cast<std::uint32_t>(data_bytes_) : UNKNOWN_SIZE);
        return;
      }
      offset += 8 + read_le32(&head_[offset + 4]);
    }
  }

  bool send(const unsigned char* data, std::size_t size) {
    if (!write_all(fd_, data, size)) failed_ = true;
    return !failed_;
  }

  int fd_;
  std::uint64_t data_bytes_;  // UNKNOWN_SIZE when the length is not known
  std::vector<unsigned char> head_;
  bool streaming_ = false;
  bool failed_ = false;
  sf_count_t position_ = 0;
  sf_count_t length_ = 0;
  sf_count_t sent_ = 0;
};

// A regular output file written through a buffer: libsndfile hands over a
// few kilobytes at a time, the system gets them WRITE_BUFFER_BYTES at a
// time. The buffer holds the bytes from start_ on, in order; any seek or read
// sends it first. The first failure is kept (its errno) and fails every
// later call.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd), buffer_(WRITE_BUFFER_BYTES) {}

  sf_count_t write(const void* data, sf_count_t count) {
    const auto size = static_cast<std::size_t>(count);
    if (used_ + size > buffer_.size() && !flush()) return 0;
    if (size >= buffer_.size()) {
      if (!put(static_cast<const unsigned char*>(data), size)) return 0;
    } else {
      std::memcpy(buffer_.data() + used_, data, size);
      used_ += size;
    }
    return count;
  }

  sf_count_t read(void* data, sf_count_t count) {
    if (!flush()) return 0;
    const ssize_t n = ::pread(fd_, data, static_cast<std::size_t>(count), start_);
    if (n <= 0) return 0;
    start_ += n;
    return n;
  }

  sf_count_t seek(sf_count_t offset, int whence) {
    if (whence == SEEK_CUR) offset += tell();
    if (whence == SEEK_END) offset += length();
    if (offset < 0 || !flush()) return -1;
    start_ = offset;
    return start_;
  }

  sf_count_t tell() const { return start_ + static_cast<sf_count_t>(used_); }

  sf_count_t length() const {
    struct stat st {};
    const sf_count_t on_disk = ::fstat(fd_, &st) == 0 ? static_cast<sf_count_t>(st.st_size) : 0;
    return std::max(on_disk, tell());
  }

  // Sends what the buffer holds; false once a write has failed.
  bool flush() {
    if (error_ == 0 && used_ > 0 && put(buffer_.data(), used_)) used_ = 0;
    return error_ == 0;
  }

  int error() const { return error_; }

  // From now on, each WRITE_BEHIND_BYTES sent are handed to the system to
  // write out (where it can).
  void write_behind() { write_behind_ = true; }

 private:
  static constexpr std::size_t WRITE_BUFFER_BYTES = 1 << 17;
  static constexpr sf_count_t WRITE_BEHIND_BYTES = 2 << 20;

  // Writes bytes at start_ and moves it past them.
  bool put(const unsigned char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_, data, size, start_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 && errno != 0 ? errno : EIO;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      start_ += n;
    }
    if (write_behind_ && start_ - behind_ >= WRITE_BEHIND_BYTES) {
#if defined(SYNC_FILE_RANGE_WRITE)
      ::sync_file_range(fd_, behind_, start_ - behind_, SYNC_FILE_RANGE_WRITE);  // only started: no wait
#endif
      behind_ = start_;
    }
    return true;
  }

  int fd_;
  std::vector<unsigned char> buffer_;
  std::size_t used_ = 0;
  sf_count_t start_ = 0;  // the file offset of the buffer's first byte
  int error_ = 0;
  bool write_behind_ = false;
  sf_count_t behind_ = 0;  // the bytes before it are handed to the system to write out
};

namespace {

StreamSink& sink_of(void* user) { return *static_cast<StreamSink*>(user); }

SF_VIRTUAL_IO stream_io() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) { return sink_of(user).length(); };
  io.seek = [](sf_count_t offset, int whence, void* user) { return sink_of(user).seek(offset, whence); };
  io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.write = [](const void* data, sf_count_t count, void* user) { return sink_of(user).write(data, count); };
  io.tell = [](void* user) { return sink_of(user).tell(); };
  return io;
}

FileWriter& writer_of(void* user) { return *static_cast<FileWriter*>(user); }

SF_VIRTUAL_IO file_io() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) { return writer_of(user).length(); };
  io.seek = [](sf_count_t offset, int whence, void* user) { return writer_of(user).seek(offset, whence); };
  io.read = [](void* data, sf_count_t count, void* user) { return writer_of(user).read(data, count); };
  io.write = [](const void* data, sf_count_t count, void* user) { return writer_of(user).write(data, count); };
  io.tell = [](void* user) { return writer_of(user).tell(); };
  return io;
}

// libsndfile closes the descriptor it was given when an open fails, even
// when told to leave it open; our own close would then hit a number another
// thread may have opened since. So it gets a duplicate, its own to close
// (on a failed open, or in sf_close), and ours is closed once, by us.
SNDFILE* open_duplicate(int fd, int mode, SF_INFO& info) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  return sf_open_fd(copy, mode, &info, SF_TRUE);
}

bool is_wav(int format) {
  const int container = format & SF_FORMAT_TYPEMASK;
  return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
}

// How long a pipe may take to hold its first few bytes.
constexpr int PEEK_TRIES = 100;
constexpr auto PEEK_WAIT = std::chrono::milliseconds(10);

// The first `count` bytes waiting in a pipe (fewer at its end), left in it:
// tee copies them into a pipe of our own without taking them.
std::string peek_pipe(int fd, std::size_t count) {
  int copy[2];
  if (::pipe2(copy, O_CLOEXEC) != 0) return {};
  std::string bytes;
  for (int tries = 0; tries < PEEK_TRIES; ++tries) {
    const ssize_t n = ::tee(fd, copy[1], count, 0);  // waits for data; 0 at the end
    if (n <= 0) break;
    bytes.resize(static_cast<std::size_t>(n));
    if (::read(copy[0], bytes.data(), bytes.size()) != n) bytes.clear();
    if (bytes.size() >= count) break;
    std::this_thread::sleep_for(PEEK_WAIT);
  }
  ::close(copy[0]);
  ::close(copy[1]);
  return bytes;
}

// The formats libsndfile reads only from a file it can seek in (from a pipe
// it fails, or reads nothing, or loses the last frames), by their first bytes.
std::string unreadable_from_pipe(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return {};
  const std::string head = peek_pipe(fd, 4);
  const char* format = head == "fLaC" ? "FLAC" : head == "caff" ? "CAF" : head == "RF64" || head == "BW64" ? "RF64" : nullptr;
  if (format == nullptr) return {};
  std::string extension = format;
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::string(format) + " cannot be read from a pipe (libsndfile needs to seek in it); name the file, "
         "or decode it on the way: ffmpeg -i x." + extension + " -f wav - | zerophase - ...";
}

}  // namespace

SoundFile::SoundFile() = default;

SoundFile::~SoundFile() { close(); }

std::string SoundFile::close() {
  std::string reason;
  if (handle_ != nullptr) {
    std::lock_guard lock(library_error_slot());
    errno = 0;
    if (sf_close(handle_) != 0) reason = write_failure(sf_strerror(nullptr), errno);
    handle_ = nullptr;
  }
  if (sink_ && sink_->failed() && reason.empty()) reason = std::strerror(EPIPE);
  sink_.reset();
  if (writer_ && !writer_->flush() && reason.empty()) reason = std::strerror(writer_->error());
  writer_.reset();
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && reason.empty()) reason = std::strerror(errno);
    fd_ = -1;
  }
  return reason;
}

std::string write_failure(const std::string& reason, int error) {
  // A short write through a buffered file leaves libsndfile's error unset.
  const bool no_reason = reason == sf_error_number(SF_ERR_NO_ERROR);
  if (!no_reason && reason.find("Unspecified internal error") == std::string::npos) return reason;
  return error != 0 ? std::strerror(error) : "the write failed (libsndfile gives no reason)";
}

void SoundFile::write_behind() {
  if (writer_) writer_->write_behind();
}

void SoundFile::write_header_now() {
  if (handle_ != nullptr && sink_ == nullptr && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    sf_command(handle_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  }
}

std::string reopen_check(const std::string& path, sf_count_t frames) {
  SF_INFO info{};
  std::lock_guard lock(library_error_slot());
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    const std::string reason = input_failure(sf_strerror(nullptr), parse_log(nullptr));
    if (frames == 0) {
      return "the input holds no frames, and libsndfile writes no empty file of this format that opens "
             "again (" + reason + "); choose another --format";
    }
    return "the file written does not open again: " + reason;
  }
  sf_close(file);
  if (info.frames < frames) {
    return "the file written holds " + std::to_string(info.frames) + " of the " + std::to_string(frames) +
           " frames written";
  }
  return {};
}

std::string open_input(const std::string& path, SoundFile& out) {
  out.close();
  int fd = STDIN_FILENO;
  if (path == "-") {
    if (std::string problem = unreadable_from_pipe(fd); !problem.empty()) return problem;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return std::strerror(EISDIR);
    }
    out.fd_ = fd;
  }
  out.info_ = SF_INFO{};
  std::string reason;
  {
    std::lock_guard lock(library_error_slot());
    out.handle_ = open_duplicate(fd, SFM_READ, out.info_);
    if (out.handle_ == nullptr) reason = input_failure(sf_strerror(nullptr), parse_log(nullptr));
  }
  if (out.handle_ == nullptr) {
    out.close();
    return reason;
  }
  out.warning_ = cut_data_warning(parse_log(out.handle_));
  return reason;
}

std::string open_output(int fd, bool is_stdout, const SF_INFO& info, sf_count_t known_frames,
                        const std::vector<Tag>& tags, SoundFile& out) {
  out.close();
  if (!is_stdout) out.fd_ = fd;
  out.info_ = info;
  struct stat st {};
  const bool seekable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::unique_lock lock(library_error_slot());
  if (!seekable && is_wav(info.format)) {
    out.sink_ = std::make_unique<StreamSink>(fd, streamed_data_bytes(known_frames, info.channels, info.format));
    SF_VIRTUAL_IO io = stream_io();
    out.handle_ = sf_open_virtual(&io, SFM_WRITE, &out.info_, out.sink_.get());
  } else if (seekable && !is_stdout) {  // a fresh temporary file
    out.writer_ = std::make_unique<FileWriter>(fd);
    SF_VIRTUAL_IO io = file_io();
    out.handle_ = sf_open_virtual(&io, SFM_WRITE, &out.info_, out.writer_.get());
  } else {
    out.handle_ = open_duplicate(fd, SFM_WRITE, out.info_);
  }
  if (out.handle_ == nullptr) {
    std::string reason = sf_strerror(nullptr);
    lock.unlock();
    out.close();
    return reason;
  }
  lock.unlock();
  // Peaks are known only at the end, too late for a header already sent.
  sf_command(out.handle_, SFC_SET_ADD_PEAK_CHUNK, nullptr, out.sink_ ? SF_FALSE : SF_TRUE);
  sf_command(out.handle_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  write_tags(out.handle_, tags);
  // The header with the tags in it, before the sink sends the header on.
  if (out.sink_ && !tags.empty()) sf_command(out.handle_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  if (out.sink_ && !out.sink_->start()) {
    out.close();
    return std::strerror(errno != 0 ? errno : EPIPE);
  }
  return {};
}

}  // namespace zp::cli
