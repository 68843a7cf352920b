// File identities and binary standard streams: fstat/stat on POSIX; on
// Windows GetFileInformationByHandle, whose volume serial number and file
// index name a file whatever path or hard link reached it.
#include "offline/platform_files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#endif

namespace zp {

#ifdef _WIN32

namespace {

FileIdentity identity_of_handle(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) {
    return identity;
  }
  identity.known = true;
  identity.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return identity;
}

}  // namespace

FileIdentity identity_of_stream(std::FILE* stream) {
  return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

// Opened for no access at all, sharing everything: it disturbs no other user
// of the file. FILE_FLAG_BACKUP_SEMANTICS lets it open a directory too.
FileIdentity identity_of_path(const std::string& name) {
  const HANDLE handle =
      CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileIdentity identity = identity_of_handle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return identity;
}

bool stream_extent(std::FILE* stream, std::uint64_t& size, std::uint64_t& position) {
  struct _stat64 status {};
  const __int64 at = _ftelli64(stream);
  if (_fstat64(_fileno(stream), &status) != 0 || at < 0 || status.st_size < 0) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  position = static_cast<std::uint64_t>(at);
  return true;
}

void use_binary_standard_streams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

#else

namespace {

FileIdentity identity_of_stat(const struct stat& status) {
  FileIdentity identity;
  identity.known = true;
  identity.regular = S_ISREG(status.st_mode);
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  return identity;
}

}  // namespace

FileIdentity identity_of_stream(std::FILE* stream) {
  struct stat status {};
  return ::fstat(::fileno(stream), &status) == 0 ? identity_of_stat(status) : FileIdentity{};
}

FileIdentity identity_of_path(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 ? identity_of_stat(status) : FileIdentity{};
}

bool stream_extent(std::FILE* stream, std::uint64_t& size, std::uint64_t& position) {
  struct stat status {};
  const off_t at = ::ftello(stream);
  if (::fstat(::fileno(stream), &status) != 0 || at < 0 || status.st_size < 0) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  position = static_cast<std::uint64_t>(at);
  return true;
}

void use_binary_standard_streams() {}  // POSIX streams never translate line ends

#endif

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.index == b.index;
}

}  // namespace zp
