#pragma once
// The sealed file format. A sealed file is a 24-byte header ("VELM", version 1,
// three zero bytes, a 16-byte file salt) followed by the file's bytes in chunks
// of 64 KiB, each stored as a fresh 16-byte chunk salt and the chunk sealed by
// the core library (+16 bytes). Every chunk has its own key, derived from the
// area key, the file salt, the chunk salt, the chunk's index and whether it is
// the last chunk, so moved, swapped, copied or cut chunks fail to open.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/secure.h"

namespace velmo::desktop {

constexpr std::int64_t kChunkPlain = 65536;
constexpr std::int64_t kChunkStored = 65568;
constexpr std::int64_t kSealedHeader = 24;
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kTagLen = 16;
constexpr std::size_t kKeyLen = 32;
// The domain bytes of the two users of chunk sealing; they must differ.
constexpr std::uint8_t kFileDomain = 0x46;
constexpr std::uint8_t kVaultDomain = 0x56;

using Key32 = std::array<std::uint8_t, kKeyLen>;

// A damaged or foreign sealed file.
class SealedDamaged : public std::runtime_error {
 public:
  SealedDamaged(std::string path, std::string reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// The core library refused to seal, or answered the wrong length.
class SealFailed : public std::logic_error {
 public:
  SealFailed() : std::logic_error("seal failed") {}
};

// The sealing primitive: stateless, safe to share with any worker.
class ChunkCrypto {
 public:
  virtual ~ChunkCrypto() = default;
  // Seals plain into out (plain.size() + 16 bytes); throws SealFailed.
  virtual void sealInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain,
                        std::uint8_t* out) const = 0;
  // Opens sealed into out (sealed.size() - 16 bytes); false when it does not open.
  virtual bool openInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed,
                        std::uint8_t* out) const = 0;

  rt::SecureBytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain) const;
  std::optional<rt::SecureBytes> open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed) const;
};

// The core library's chunk functions (WremChunkKeyOpen, WremChunkKeyDrop,
// WremSealChunk, WremOpenChunk), looked up by name in the process library, one
// binding per thread, made at first use.
class ChunkKeys {
 public:
  static ChunkKeys& forThisThread();
  bool bound() const { return open_ && drop_ && seal_ && openChunk_; }
  // Hands the key to the core library; below 1: refused (or not bound).
  std::int64_t take(std::span<const std::uint8_t> key) const;
  void drop(std::int64_t handle) const;
  std::int32_t sealChunk(std::int64_t h, std::uint64_t index, std::uint8_t domain, const std::uint8_t* in,
                         std::int32_t n, std::uint8_t* out) const;
  std::int32_t openChunk(std::int64_t h, std::uint64_t index, std::uint8_t domain, const std::uint8_t* in,
                         std::int32_t n, std::uint8_t* out) const;

 private:
  void bind();
  void* library_ = nullptr;
  std::int64_t (*open_)(const std::uint8_t*, std::int32_t) = nullptr;
  void (*drop_)(std::int64_t) = nullptr;
  std::int32_t (*seal_)(std::int64_t, std::uint64_t, std::uint8_t, const std::uint8_t*, std::int32_t,
                        std::uint8_t*) = nullptr;
  std::int32_t (*openChunk_)(std::int64_t, std::uint64_t, std::uint8_t, const std::uint8_t*, std::int32_t,
                             std::uint8_t*) = nullptr;
};

// The one chunk crypto of the system, over the core library, with index 0 and
// its domain byte (the sealed files' by default, the vault's for the vault).
class EngineChunkCrypto final : public ChunkCrypto {
 public:
  explicit EngineChunkCrypto(std::uint8_t domain = kFileDomain) : domain_(domain) {}
  void sealInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain,
                std::uint8_t* out) const override;
  bool openInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed,
                std::uint8_t* out) const override;

 private:
  std::uint8_t domain_;
};
std::shared_ptr<const ChunkCrypto> engineChunkCrypto();

// HMAC-SHA-256 over the concatenation of the parts.
void hmacSha256(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> parts,
                std::uint8_t out[32]);

std::array<std::uint8_t, kSealedHeader> newHeader();
bool isSealedHead(std::span<const std::uint8_t> bytes);
// The file key: HMAC-SHA-256 of the area key over the file salt (header bytes 8..24).
Key32 fileKey(std::span<const std::uint8_t> areaKey, std::span<const std::uint8_t> header);
// The chunk key: HMAC-SHA-256 of the file key over salt, index (8 bytes, big-endian), final mark.
void chunkKey(std::span<const std::uint8_t> fileKey, std::span<const std::uint8_t> salt, std::uint64_t index,
              bool final, std::uint8_t out[32]);
// Writes the stored chunk (32 + plain.size() bytes) to out.
void sealChunk(const ChunkCrypto& crypto, std::span<const std::uint8_t> fileKey, std::uint64_t index, bool final,
               std::span<const std::uint8_t> plain, std::uint8_t* out);
// Opens a stored chunk into out (stored.size() - 32 bytes); false when it does not open.
bool openChunk(const ChunkCrypto& crypto, std::span<const std::uint8_t> fileKey, std::uint64_t index, bool final,
               std::span<const std::uint8_t> stored, std::uint8_t* out);
// The plain length of a sealed file of the stored size, or none when it is cut off.
std::optional<std::int64_t> plainLengthOf(std::int64_t storedSize);
// The stored size of a sealed file of the plain length.
std::int64_t storedLengthOf(std::int64_t plainLength);
// Standard base64 of a key kept as text; throws std::invalid_argument
// ("FormatException: ...") for anything else.
rt::SecureBytes keyOfText(std::string_view text);

}  // namespace velmo::desktop
