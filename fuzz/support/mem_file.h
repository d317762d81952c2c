#pragma once
// An open file over bytes in memory, for the file readers' fuzz targets: no
// disk is touched, and each run starts from the bytes it is given.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/files.h"

namespace velmo::fuzz {

class MemFile final : public rt::OpenFile {
 public:
  explicit MemFile(std::shared_ptr<std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  const std::string& path() const override { return path_; }
  std::int64_t readInto(std::uint8_t* buf, std::int64_t count) override {
    live();
    const auto size = static_cast<std::int64_t>(bytes_->size());
    const std::int64_t n = std::max<std::int64_t>(0, std::min(count, size - pos_));
    if (n > 0) std::memcpy(buf, bytes_->data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return n;
  }
  void write(const std::uint8_t* buf, std::int64_t count) override {
    live();
    if (count <= 0) return;
    const auto end = static_cast<std::size_t>(pos_ + count);
    if (bytes_->size() < end) bytes_->resize(end);
    std::memcpy(bytes_->data() + pos_, buf, static_cast<std::size_t>(count));
    pos_ += count;
  }
  using rt::OpenFile::write;
  std::int64_t position() override { return live(), pos_; }
  void setPosition(std::int64_t p) override {
    live();
    if (p < 0) throw rt::FileSystemError("negative position", path_);
    pos_ = p;
  }
  std::int64_t length() override { return live(), static_cast<std::int64_t>(bytes_->size()); }
  void truncate(std::int64_t length) override {
    live();
    if (length < 0) throw rt::FileSystemError("negative length", path_);
    bytes_->resize(static_cast<std::size_t>(length));
  }
  void flush() override { live(); }
  void close() override { closed_ = true; }

 private:
  void live() const {
    if (closed_) throw rt::FileSystemError("file is closed", path_);
  }
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
  std::string path_ = "/memory/file";
  std::int64_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace velmo::fuzz
