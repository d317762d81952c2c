#include "desktop/sealed_file.h"

#include <algorithm>
#include <cstring>

namespace velmo::desktop {

namespace {
std::int64_t offsetOf(std::int64_t i) { return kSealedHeader + i * kChunkStored; }
}  // namespace

SealedRandomAccessFile::SealedRandomAccessFile(std::unique_ptr<rt::OpenFile> raw, std::string path,
                                               std::shared_ptr<const ChunkCrypto> crypto, bool writable)
    : raw_(std::move(raw)), path_(std::move(path)), crypto_(std::move(crypto)), writable_(writable) {
  held_.reset(new std::uint8_t[static_cast<std::size_t>(kChunkPlain)]);
  stored_.resize(static_cast<std::size_t>(kChunkStored));
}

SealedRandomAccessFile::~SealedRandomAccessFile() {
  try {
    close();
  } catch (...) {
    // A destructor must not throw; the held plaintext is zeroed below all the same.
  }
  rt::secureZero(held_.get(), static_cast<std::size_t>(kChunkPlain));
  rt::secureZero(key_.data(), key_.size());
}

std::unique_ptr<SealedRandomAccessFile> SealedRandomAccessFile::over(std::unique_ptr<rt::OpenFile> raw,
                                                                     std::string path,
                                                                     std::span<const std::uint8_t> areaKey,
                                                                     std::shared_ptr<const ChunkCrypto> crypto,
                                                                     bool writable, bool truncate) {
  rt::OpenFile* r = raw.get();
  std::unique_ptr<SealedRandomAccessFile> f(
      new SealedRandomAccessFile(std::move(raw), std::move(path), std::move(crypto), writable));
  try {
    const std::int64_t size = r->length();
    f->start(areaKey, truncate || size == 0);
  } catch (...) {
    f->closed_ = true;
    f->wipeHeld();
    try {
      f->raw_->close();
    } catch (...) {
      // Cleanup on a path that already failed: the first error is the one rethrown.
    }
    throw;
  }
  return f;
}

void SealedRandomAccessFile::start(std::span<const std::uint8_t> areaKey, bool fresh) {
  if (!fresh) {
    const std::int64_t size = raw_->length();
    raw_->setPosition(0);
    auto head = raw_->read(kSealedHeader);
    if (!isSealedHead(head)) throw SealedDamaged(path_, "not a sealed file");
    auto plain = plainLengthOf(size);
    if (!plain) throw SealedDamaged(path_, "cut off");
    key_ = fileKey(areaKey, head);
    length_ = *plain;
    sealedLast_ = lastIndex();
    hold(lastIndex());
    if (length_ == 0) {
      // An empty file's one chunk is checked as well: a file cut down to its
      // first chunk's salt and tag must not read as a healthy empty file.
      readChunk(0);
      heldIndex_ = 0;
    }
    return;
  }
  if (!writable_) throw SealedDamaged(path_, "empty sealed file");
  auto head = newHeader();
  raw_->truncate(0);
  raw_->setPosition(0);
  raw_->write(head);
  key_ = fileKey(areaKey, head);
  length_ = 0;
  heldIndex_ = 0;
  heldSet_ = true;
  heldLen_ = 0;
  dirty_ = true;
  sealedLast_ = -1;
  pendingFinal_ = -1;
  flushChunk();
}

void SealedRandomAccessFile::check() const {
  if (closed_) throw rt::FileSystemError("file is closed", path_);
}

void SealedRandomAccessFile::checkWrite() const {
  check();
  if (!writable_) throw rt::FileSystemError("file is not open to write", path_);
}

std::int64_t SealedRandomAccessFile::plainIn(std::int64_t i) const {
  const std::int64_t last = lastIndex();
  if (i < last) return kChunkPlain;
  if (i == last) return length_ - i * kChunkPlain;
  return 0;
}

void SealedRandomAccessFile::hold(std::int64_t i) {
  if (heldIndex_ == i && heldSet_) return;
  flushChunk();
  wipeHeld();
  if (i > lastIndex() || length_ == 0) {
    heldSet_ = false;
  } else {
    readChunk(i);
  }
  heldIndex_ = i;
}

void SealedRandomAccessFile::readStored(std::int64_t i, std::int64_t n) {
  raw_->setPosition(offsetOf(i));
  const auto got = raw_->readInto(stored_.data(), n + 32);
  if (got != n + 32) throw SealedDamaged(path_, "sealed file does not open");
}

void SealedRandomAccessFile::readChunk(std::int64_t i) {
  const std::int64_t n = plainIn(i);
  readStored(i, n);
  heldLen_ = n;
  const bool ok = openChunk(*crypto_, key_, static_cast<std::uint64_t>(i), i == sealedLast_,
                            {stored_.data(), static_cast<std::size_t>(n + 32)}, held_.get());
  if (!ok) {
    rt::secureZero(held_.get(), static_cast<std::size_t>(n));
    heldLen_ = 0;
    heldSet_ = false;
    throw SealedDamaged(path_, "sealed file does not open");
  }
  heldSet_ = true;
}

void SealedRandomAccessFile::setHeldLen(std::int64_t n) {
  if (n > heldLen_) std::memset(held_.get() + heldLen_, 0, static_cast<std::size_t>(n - heldLen_));
  heldLen_ = n;
}

void SealedRandomAccessFile::wipeHeld() {
  rt::secureZero(held_.get(), static_cast<std::size_t>(heldLen_));
  heldLen_ = 0;
  heldSet_ = false;
  heldIndex_ = -1;
}

void SealedRandomAccessFile::flushChunk() {
  if (!dirty_ || !heldSet_) return;
  const bool final = heldIndex_ == finalIndex();
  const auto n = static_cast<std::size_t>(heldLen_);
  sealChunk(*crypto_, key_, static_cast<std::uint64_t>(heldIndex_), final, {held_.get(), n}, stored_.data());
  raw_->setPosition(offsetOf(heldIndex_));
  raw_->write(stored_.data(), static_cast<std::int64_t>(n + 32));
  if (final) {
    sealedLast_ = heldIndex_;
  } else if (heldIndex_ == sealedLast_) {
    sealedLast_ = -1;
  }
  dirty_ = false;
}

std::int64_t SealedRandomAccessFile::readInto(std::uint8_t* buf, std::int64_t count) {
  check();
  std::int64_t done = 0;
  while (done < count) {
    if (position_ >= length_) break;
    const std::int64_t index = position_ / kChunkPlain;
    hold(index);
    const std::int64_t off = position_ - index * kChunkPlain;
    const std::int64_t have = heldSet_ ? heldLen_ : 0;
    const std::int64_t c = std::min(have - off, count - done);
    if (c < 1) break;
    std::memcpy(buf + done, held_.get() + off, static_cast<std::size_t>(c));
    position_ += c;
    done += c;
  }
  return done;
}

void SealedRandomAccessFile::writeZeros(std::int64_t n) {
  static const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kChunkPlain), 0);
  while (n > 0) {
    const std::int64_t c = std::min<std::int64_t>(n, kChunkPlain);
    write(zeros.data(), c);
    n -= c;
  }
}

void SealedRandomAccessFile::write(const std::uint8_t* buf, std::int64_t count) {
  checkWrite();
  if (count <= 0) return;
  if (position_ > length_) {
    const std::int64_t at = position_;
    position_ = length_;
    writeZeros(at - length_);
    position_ = at;
  }
  pendingFinal_ = (position_ + count - 1) / kChunkPlain;
  try {
    unmarkLast();
    std::int64_t done = 0;
    while (done < count) {
      const std::int64_t index = position_ / kChunkPlain;
      hold(index);
      const std::int64_t off = position_ - index * kChunkPlain;
      const std::int64_t take = std::min(kChunkPlain - off, count - done);
      if (!heldSet_) {
        heldLen_ = 0;
        heldSet_ = true;
      }
      if (heldLen_ < off + take) {
        // Zero only the gap before the written bytes; the rest is written now.
        setHeldLen(off);
        heldLen_ = off + take;
      }
      std::memcpy(held_.get() + off, buf + done, static_cast<std::size_t>(take));
      dirty_ = true;
      position_ += take;
      done += take;
      length_ = std::max(length_, position_);
    }
  } catch (...) {
    pendingFinal_ = -1;
    throw;
  }
  pendingFinal_ = -1;
}

void SealedRandomAccessFile::unmarkLast() {
  const std::int64_t s = sealedLast_;
  if (s < 0 || s >= finalIndex()) return;
  if (s == heldIndex_ && heldSet_) {
    dirty_ = true;
    return;
  }
  const std::int64_t n = plainIn(s);
  readStored(s, n);
  // An empty last chunk still opens into real memory: the chunk opener refuses
  // a null buffer, and a vector of no bytes may have none.
  std::vector<std::uint8_t> plain(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)));
  const bool ok = openChunk(*crypto_, key_, static_cast<std::uint64_t>(s), true,
                            {stored_.data(), static_cast<std::size_t>(n + 32)}, plain.data());
  if (!ok) {
    rt::secureZero(plain);
    throw SealedDamaged(path_, "sealed file does not open");
  }
  try {
    sealChunk(*crypto_, key_, static_cast<std::uint64_t>(s), false, {plain.data(), static_cast<std::size_t>(n)},
              stored_.data());
    raw_->setPosition(offsetOf(s));
    raw_->write(stored_.data(), n + 32);
  } catch (...) {
    rt::secureZero(plain);
    throw;
  }
  rt::secureZero(plain);
  sealedLast_ = -1;
}

std::int64_t SealedRandomAccessFile::position() {
  check();
  return position_;
}

void SealedRandomAccessFile::setPosition(std::int64_t p) {
  check();
  if (p < 0) throw rt::FileSystemError("negative position", path_);
  position_ = p;
}

std::int64_t SealedRandomAccessFile::length() {
  check();
  return length_;
}

void SealedRandomAccessFile::truncate(std::int64_t newLength) {
  checkWrite();
  if (newLength < 0) throw rt::FileSystemError("negative length", path_);
  if (newLength < length_) {
    const std::int64_t a = newLength == 0 ? 0 : (newLength - 1) / kChunkPlain;
    hold(a);
    const std::int64_t have = heldSet_ ? heldLen_ : 0;
    const std::int64_t keep = std::min(newLength - a * kChunkPlain, have);
    if (!heldSet_) heldLen_ = 0;
    rt::secureZero(held_.get() + keep, static_cast<std::size_t>(heldLen_ - keep));
    heldLen_ = keep;
    heldSet_ = true;
    heldIndex_ = a;
    length_ = newLength;
    dirty_ = true;
    flushChunk();
    raw_->truncate(a * kChunkStored + keep + 56);
  } else if (newLength > length_) {
    const std::int64_t at = position_;
    position_ = length_;
    writeZeros(newLength - length_);
    position_ = at;
  }
}

void SealedRandomAccessFile::flush() {
  check();
  flushChunk();
  raw_->flush();
}

void SealedRandomAccessFile::close() {
  if (closed_) return;
  std::exception_ptr err;
  if (writable_) {
    try {
      flushChunk();
    } catch (...) {
      err = std::current_exception();
    }
  }
  wipeHeld();
  rt::secureZero(key_.data(), key_.size());
  closed_ = true;
  try {
    raw_->close();
  } catch (...) {
    if (!err) err = std::current_exception();
  }
  if (err) std::rethrow_exception(err);
}

}  // namespace velmo::desktop
