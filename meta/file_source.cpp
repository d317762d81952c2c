#include "meta/file_source.h"

#include <vector>

namespace velmo::meta {

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
  return std::make_unique<FileSource>(rt::file(path)->open(rt::FileMode::read));
}

FileSource::FileSource(std::unique_ptr<rt::OpenFile> file) : file_(std::move(file)) {
  length_ = file_ ? file_->length() : 0;
}

FileSource::~FileSource() {
  try {
    close();
  } catch (...) {
  }
}

void FileSource::close() {
  if (file_) {
    auto f = std::move(file_);
    f->close();
  }
}

Block FileSource::read(std::int64_t offset, std::int64_t count) {
  checkRange(offset, count, length_);
  if (!file_) throw ByteRangeError("short read at " + std::to_string(offset));
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(count));
  file_->setPosition(offset);
  std::int64_t got = 0;
  while (got < count) {
    const std::int64_t n = file_->readInto(buf.data() + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  if (got < count) {
    Block wipe(std::move(buf));
    throw ByteRangeError("short read at " + std::to_string(offset));
  }
  return Block(std::move(buf));
}

}  // namespace velmo::meta
