#pragma once
// Shared pieces of the fuzz targets: an input read in parts, a local stream
// whose far end already holds given bytes, a temporary folder of the process,
// the seed writer, and access to a private member so that a reader can be
// driven on its own. Nothing here touches the network or the data folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::fuzz {

// Reads an input front to back; every read past the end gives zeros or empty.
class Input {
 public:
  Input(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool empty() const { return at_ >= n_; }
  std::size_t left() const { return empty() ? 0 : n_ - at_; }
  std::uint8_t byte() { return empty() ? 0 : p_[at_++]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::uint32_t u32() { return u16() | static_cast<std::uint32_t>(u16()) << 16; }
  std::uint64_t u64() { return u32() | static_cast<std::uint64_t>(u32()) << 32; }
  std::string take(std::size_t k);
  // A part: a 2-byte little-endian length and its bytes (cut at the end).
  std::string part() { return take(u16()); }
  std::string rest() { return take(left()); }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

// The writing side of Input::part.
std::string part(std::string_view bytes);
std::string bytesOf(const std::vector<std::uint8_t>& v);
std::vector<std::uint8_t> vecOf(std::string_view s);

// A connected pair of local sockets (AF_UNIX, no network). The far end gets
// the bytes (as much as the socket holds) and is shut for writing, so a reader
// of the near end sees them and then the end of the stream.
class Stream {
 public:
  explicit Stream(std::string_view bytes);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  int near() const { return near_; }
  // Hands the near end over (the caller closes it).
  int release();
  // What the reader wrote back, read without waiting.
  std::string answered();

 private:
  int near_ = -1;
  int far_ = -1;
};

// A folder of this process under the system's temporary folder, made at first
// use and removed at exit.
const std::string& tempDir();
// Removes everything inside a folder (the folder stays).
void emptyFolder(const std::string& dir);

// Seeds: the replay program's "--seeds <dir>" calls writeSeeds of its target.
void writeSeed(const std::string& dir, const std::string& name, std::string_view bytes);
void writeSeeds(const std::string& dir);  // defined by each target

// Access to a private member: `template struct Steal<Tag, &Class::member>;`
// then `get(Tag{})` answers the member pointer.
template <class Tag, typename Tag::type M>
struct Steal {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-template-friend"
#endif
  friend typename Tag::type get(Tag) { return M; }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

}  // namespace velmo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
