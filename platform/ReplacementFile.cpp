#include "platform/ReplacementFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

// The mode a newly created file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplacementFile::ReplacementFile(fs::path target) : target_(std::move(target)) {
  // A symbolic link keeps pointing at the file it names: the file is
  // replaced beside itself, not the link.
  std::error_code ec;
  if (fs::is_symlink(target_, ec)) {
    const fs::path resolved = fs::weakly_canonical(target_, ec);
    if (!ec) target_ = resolved;
  }
}

ReplacementFile::~ReplacementFile() { Discard(); }

std::FILE* ReplacementFile::Open() {
  Discard();
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    inPlace_ = true;
    stream_ = std::fopen(target_.c_str(), "wb");
    return stream_;
  }
  // A file we may not write stays so: renaming over it would get round its
  // permissions.
  if (exists && ::access(target_.c_str(), W_OK) != 0) return nullptr;
  inPlace_ = false;
  fs::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  std::string templ = (folder / ("." + target_.filename().string() + ".vx8-XXXXXX")).string();
  const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  temporary_ = templ;
  onSignal_ = RemoveOnSignal(temporary_);
  ::fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode());
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    ::close(fd);
    Discard();
  }
  return stream_;
}

bool ReplacementFile::Commit() {
  if (!stream_) return false;
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (ok && !inPlace_) ok = ::fsync(::fileno(stream_)) == 0;
  ok = std::fclose(stream_) == 0 && ok;
  stream_ = nullptr;
  if (inPlace_ || !ok) {
    Discard();
    return ok;
  }
  ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
  if (ok) {
    onSignal_.Release();
    temporary_.clear();
  }
  Discard();
  return ok;
}

void ReplacementFile::Discard() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  onSignal_.Release();
  inPlace_ = false;
}

}  // namespace platform
