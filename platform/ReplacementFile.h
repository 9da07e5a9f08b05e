#pragma once
// A file written under a unique temporary name in its target's folder and
// renamed over the target only when every byte is written, so a failed
// write (disk full, file-size limit), a second writer of the same file or
// a signal never leaves a cut or mixed target behind. Targets that are not
// regular files (devices, pipes) are written in place: there is no old file
// to keep.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/RemoveOnSignal.h"

namespace platform {

class ReplacementFile {
 public:
  explicit ReplacementFile(std::filesystem::path target);
  // Removes the temporary file unless Commit renamed it.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file (permissions of the file it replaces, else
  // those a new file gets) and opens it for binary writing; null when it
  // cannot be created or the file it would replace may not be written.
  std::FILE* Open();
  // Closes the stream, makes its bytes durable and renames it over the
  // target; false (and the target untouched) when any step fails.
  bool Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

  const std::filesystem::path& Target() const { return target_; }
  // The temporary name while the file is open (empty otherwise).
  const std::filesystem::path& TemporaryPath() const { return temporary_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  bool inPlace_ = false;
  RemoveOnSignal onSignal_;
};

}  // namespace platform
