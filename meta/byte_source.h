#pragma once
// What the metadata readers read from: a length and exact range reads. A block
// handed out by a source is either a view into the caller's bytes (memory) or
// bytes of its own (a file read piece by piece); either way callers only read it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::meta {

// A read outside the source, or fewer bytes than asked for.
class ByteRangeError : public std::out_of_range {
 public:
  explicit ByteRangeError(const std::string& message) : std::out_of_range(message) {}
};

// "read <count> at <offset> of <length>"
std::string rangeMessage(std::int64_t count, std::int64_t offset, std::int64_t length);

// A block of bytes from a source. Owned bytes are zeroed when the block goes.
class Block {
 public:
  Block() = default;
  explicit Block(std::span<const std::uint8_t> view) : view_(view) {}
  explicit Block(std::vector<std::uint8_t>&& own);
  Block(const Block& other);
  Block(Block&& other) noexcept;
  Block& operator=(const Block& other);
  Block& operator=(Block&& other) noexcept;
  ~Block();

  std::span<const std::uint8_t> span() const { return view_; }
  const std::uint8_t* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  std::uint8_t operator[](std::size_t i) const { return view_[i]; }
  // The bytes as Latin-1 characters, one char per byte (no conversion).
  std::string_view chars() const { return {reinterpret_cast<const char*>(view_.data()), view_.size()}; }

 private:
  void wipe();
  std::vector<std::uint8_t> own_;
  std::span<const std::uint8_t> view_;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::int64_t length() const = 0;
  // Exactly count bytes from offset; ByteRangeError when the range is not inside.
  virtual Block read(std::int64_t offset, std::int64_t count) = 0;
};

// Bytes in memory, read as views without copies. The caller keeps the bytes
// alive (and unchanged) while the source and its blocks are in use.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemorySource(std::string_view bytes)
      : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}
  std::int64_t length() const override { return static_cast<std::int64_t>(bytes_.size()); }
  Block read(std::int64_t offset, std::int64_t count) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Throws ByteRangeError unless 0 <= offset, 0 <= count and offset + count <= length.
void checkRange(std::int64_t offset, std::int64_t count, std::int64_t length);

}  // namespace velmo::meta
