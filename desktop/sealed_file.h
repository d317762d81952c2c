#pragma once
// SealedRandomAccessFile: an open file over the plain bytes of a sealed file.
// It keeps the file in the sealed format on an open raw file and holds the
// plaintext of at most one chunk; a chunk is sealed and written back only when
// the file moves to another chunk, flushes, truncates or closes, and the plain
// bytes it held are then zeroed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/sealed_format.h"
#include "runtime/files.h"

namespace velmo::desktop {

class SealedRandomAccessFile final : public rt::OpenFile {
 public:
  // Opens over a raw file (read, or read-write without truncation). With
  // truncate, or for an empty raw file, a new sealed file is started (writable
  // only). On failure the raw file is closed.
  static std::unique_ptr<SealedRandomAccessFile> over(std::unique_ptr<rt::OpenFile> raw, std::string path,
                                                      std::span<const std::uint8_t> areaKey,
                                                      std::shared_ptr<const ChunkCrypto> crypto, bool writable,
                                                      bool truncate = false);
  ~SealedRandomAccessFile() override;

  const std::string& path() const override { return path_; }
  std::int64_t readInto(std::uint8_t* buf, std::int64_t count) override;
  void write(const std::uint8_t* buf, std::int64_t count) override;
  using rt::OpenFile::write;
  std::int64_t position() override;
  void setPosition(std::int64_t p) override;
  std::int64_t length() override;
  void truncate(std::int64_t length) override;
  void flush() override;
  void close() override;
  std::string describe() const override { return "SealedRandomAccessFile: '" + path_ + "'"; }

 private:
  SealedRandomAccessFile(std::unique_ptr<rt::OpenFile> raw, std::string path,
                         std::shared_ptr<const ChunkCrypto> crypto, bool writable);
  void start(std::span<const std::uint8_t> areaKey, bool fresh);
  void check() const;
  void checkWrite() const;
  std::int64_t lastIndex() const { return length_ == 0 ? 0 : (length_ - 1) / kChunkPlain; }
  std::int64_t finalIndex() const { return std::max(pendingFinal_, lastIndex()); }
  std::int64_t plainIn(std::int64_t i) const;
  void hold(std::int64_t i);
  void readChunk(std::int64_t i);
  void wipeHeld();
  void flushChunk();
  void unmarkLast();
  void writeZeros(std::int64_t n);
  void readStored(std::int64_t i, std::int64_t n);

  std::unique_ptr<rt::OpenFile> raw_;
  std::string path_;
  std::shared_ptr<const ChunkCrypto> crypto_;
  Key32 key_{};
  bool writable_;
  std::int64_t length_ = 0;
  std::int64_t position_ = 0;
  bool closed_ = false;
  std::int64_t heldIndex_ = -1;
  bool heldSet_ = false;
  // The held chunk's plaintext: one chunk's room, never reallocated; heldLen_
  // bytes are in use.
  std::unique_ptr<std::uint8_t[]> held_;
  std::int64_t heldLen_ = 0;
  void setHeldLen(std::int64_t n);  // new bytes up to n are zero
  bool dirty_ = false;
  std::int64_t sealedLast_ = -1;
  std::int64_t pendingFinal_ = -1;
  std::vector<std::uint8_t> stored_;  // one stored chunk, zeroed after use
};

}  // namespace velmo::desktop
