#pragma once
// A file read piece by piece through the file layer (so a file under a sealed
// folder reads as its plain bytes). The length is taken once, at open.
#include <memory>
#include <string>

#include "meta/byte_source.h"
#include "runtime/files.h"

namespace velmo::meta {

class FileSource : public ByteSource {
 public:
  // Opens the file of the current file layer for reading; FileSystemError when it cannot.
  static std::unique_ptr<FileSource> open(const std::string& path);
  // Over a file already opened for reading.
  explicit FileSource(std::unique_ptr<rt::OpenFile> file);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::int64_t length() const override { return length_; }
  // ByteRangeError "read …" outside the recorded length, "short read at <offset>"
  // when the file gives fewer bytes.
  Block read(std::int64_t offset, std::int64_t count) override;
  // Idempotent; reads fail afterwards.
  void close();

 private:
  std::unique_ptr<rt::OpenFile> file_;
  std::int64_t length_ = 0;
};

}  // namespace velmo::meta
