#pragma once
// Plaintext copies for native code that opens files by path: an anonymous
// memory file ("/proc/self/fd/N") where possible, else a file with a random
// 32-hex-digit name in a private folder. Inputs are filled from the sealed
// files before the step; outputs are sealed into their real places after it
// succeeded. Every copy is zero-filled when it closes; a disk copy is deleted.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/sealed_io.h"
#include "runtime/sealed_layer.h"

namespace velmo::desktop {

using NativeStep = rt::SealedLayer::NativeStep;

class NativeCopy {
 public:
  virtual ~NativeCopy() = default;
  virtual const std::string& path() const = 0;
  // Zeroes and releases; never fails; idempotent.
  virtual void close() = 0;
};

class MemFile final : public NativeCopy {
 public:
  // Fails with the file-system error "no memfd" (empty path).
  static std::unique_ptr<MemFile> create();
  ~MemFile() override { close(); }
  const std::string& path() const override { return path_; }
  int descriptor() const { return fd_; }
  void close() override;
  // Tests make memory files unavailable.
  static void failForTesting(bool fail);

 private:
  explicit MemFile(int fd);
  int fd_;
  std::string path_;
  bool closed_ = false;
};

class DiskCopy final : public NativeCopy {
 public:
  static std::unique_ptr<DiskCopy> create(const std::string& folder);
  ~DiskCopy() override { close(); }
  const std::string& path() const override { return path_; }
  void close() override;

 private:
  explicit DiskCopy(std::string path) : path_(std::move(path)) {}
  std::string path_;
  bool closed_ = false;
};

// A memory file holding the plain bytes of the file (read through the layer).
std::unique_ptr<MemFile> memCopyOf(const std::string& path);

// Runs step with plain places for the sealed ones (see above) and completes
// with it; when ok is given and answers false nothing is sealed back.
rt::Task<void> nativeFilesSealed(std::shared_ptr<SealedAreas> areas, std::vector<std::string> reads,
                                 std::vector<std::string> writes, NativeStep step, std::function<bool()> ok,
                                 std::optional<std::string> copyFolder);

}  // namespace velmo::desktop
