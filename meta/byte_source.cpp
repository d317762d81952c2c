#include "meta/byte_source.h"

#include "runtime/secure.h"

namespace velmo::meta {

std::string rangeMessage(std::int64_t count, std::int64_t offset, std::int64_t length) {
  return "read " + std::to_string(count) + " at " + std::to_string(offset) + " of " + std::to_string(length);
}

void checkRange(std::int64_t offset, std::int64_t count, std::int64_t length) {
  if (offset < 0 || count < 0 || offset > length || count > length - offset)
    throw ByteRangeError(rangeMessage(count, offset, length));
}

Block::Block(std::vector<std::uint8_t>&& own) : own_(std::move(own)), view_(own_.data(), own_.size()) {}

Block::Block(const Block& other) : own_(other.own_) {
  view_ = other.own_.empty() ? other.view_ : std::span<const std::uint8_t>(own_.data(), own_.size());
}

Block::Block(Block&& other) noexcept : own_(std::move(other.own_)), view_(other.view_) {
  other.own_.clear();
  other.view_ = {};
}

Block& Block::operator=(const Block& other) {
  if (this != &other) {
    wipe();
    own_ = other.own_;
    view_ = other.own_.empty() ? other.view_ : std::span<const std::uint8_t>(own_.data(), own_.size());
  }
  return *this;
}

Block& Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    wipe();
    own_ = std::move(other.own_);
    view_ = other.view_;
    other.own_.clear();
    other.view_ = {};
  }
  return *this;
}

Block::~Block() { wipe(); }

void Block::wipe() {
  if (!own_.empty()) rt::secureZero(own_.data(), own_.size());
  own_.clear();
  view_ = {};
}

Block MemorySource::read(std::int64_t offset, std::int64_t count) {
  checkRange(offset, count, length());
  return Block(bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
}

}  // namespace velmo::meta
