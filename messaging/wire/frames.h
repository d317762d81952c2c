#pragma once
// The two small records that ride inside an envelope with wire forms of their
// own: the file offer "bl" (DropFrame), from which the receiver builds the
// fetch job for the core's file service, and the request for missing media
// slices "nd" (NeedFrame).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmo::messaging {

inline constexpr std::int64_t kDropMaxSize = 52'428'800;
inline constexpr std::int64_t kDropChunkBytes = 65'536;

// The chunk count as the file service pads it: n up to 16, else n rounded up to
// a multiple of 2^(bit length of n − 4).
std::int64_t dropPadChunks(std::int64_t n);

struct DropFrame {
  std::string host;                  // "h": "f1"
  std::string id;                    // "i": 32 lower-case hex digits
  std::string key;                   // "k": 64 lower-case hex digits
  std::int64_t size = 0;             // "s": 1 .. 52428800
  std::int64_t chunks = 0;           // "c": the padded chunk count of the size
  std::string sum;                   // "d": 64 lower-case hex digits
  std::optional<std::string> token;  // "t": 64 lower-case hex digits

  // A received offer: every rule holds and the token is there; none otherwise.
  static std::optional<DropFrame> fromWire(const nlohmann::json& v);
  // The same rules; without tokenRequired a missing or malformed "t" only
  // leaves the token absent.
  static std::optional<DropFrame> _parse(const nlohmann::json& v, bool tokenRequired);
  // {"h","i","k","s","c","d"} and "t" when there is a token.
  nlohmann::ordered_json toWire() const;
  DropFrame withToken(std::string t) const;
  // The fetch job text: "host", "id", "key" (not blind), "size", "chunks",
  // "path", "token" ("" without one), "sum" (not blind), "blind".
  std::string fetchJob(const std::string& path, bool blind = false) const;
  bool operator==(const DropFrame&) const = default;
};

inline constexpr std::size_t kNeedMaxId = 128;
inline constexpr std::size_t kNeedMaxIndexes = 200;
inline constexpr std::int64_t kNeedMaxIndex = 99'999;

struct NeedFrame {
  std::string mediaId;                // "u": 1 to 128 characters
  std::vector<std::int64_t> indexes;  // "i": 1 to 200, each 0 .. 99999, ascending, distinct

  // {"u": media id, "i": [indexes]}
  nlohmann::ordered_json toJson() const;
  // None unless the value is such an object; repeats are removed and the
  // indexes sorted.
  static std::optional<NeedFrame> fromJson(const nlohmann::json& v);
  bool operator==(const NeedFrame&) const = default;
};

}  // namespace velmo::messaging
