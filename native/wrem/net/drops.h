#pragma once
// The core's file service ("f1"): a sender offers a file from its own onion
// service, sealed in chunks with the offer's key, with a download token for
// every member; a fetcher finds the host through the relays, fetches the
// sealed chunks (resuming where a part file ends), opens them and checks the
// sum, and tells the host when it has the file.
//
// Offers. A file of 1 to 52,428,800 bytes is cut into chunks of 65,536 bytes;
// the count is padded (padChunks) and every chunk, padding included, is sealed
// at full length with XChaCha20-Poly1305: key = the offer's random key, nonce
// = id (16 bytes) || be64(index), data = "velmo/drop/v1" || id || be32(index)
// || be32(chunks). A sealed chunk is 65,552 bytes. The host keeps the sealed
// copy and, per token, only its SHA-256, under <engine folder>/drops/<id>/.
// The offer's id and its owner's proof follow from the message uid, so the
// sender can name them again later (values, take-back):
//   drop secret = kdf("wrem/drops/v1", identity 0's X25519 private key, "")
//   id  = kdf("wrem/drop-id/v1", drop secret, uid)[0..16]
//   own = kdf("wrem/drop-own/v1", drop secret, id)
//
// Where the host is. The host publishes on the relays a frame tagged
// hex(SHA-256("velmo/drop-host/v1" || id)) whose content is base64 of
// nonce (24) || secretbox(onion address, kdf("wrem/drop-host-seal/v1", id,
// "")); the relays learn neither the id nor the address.
//
// The stream. On the host's onion service a stream opens with "VLD1" and one
// JSON line (at most 1024 bytes, ended by "\n"): {"op":"get","id","t","from"}
// or {"op":"got","id","t"}. The host answers one byte (0 ok, 1 gone, 2 denied,
// 3 busy, 4 bad request); a "get" that is ok is followed by the sealed chunks
// from index "from" to the last, back to back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/wrem/net/sock.h"

namespace velmo::wrem::net {

constexpr std::size_t kDropChunk = 65536;
constexpr std::size_t kDropSealed = kDropChunk + 16;
constexpr std::uint64_t kDropMaxSize = 52428800;
constexpr char kDropMagic[4] = {'V', 'L', 'D', '1'};

// The padded chunk count of n chunks: n itself up to 16, else n rounded up to
// the next multiple of 2^(b - 4), b being the number of binary digits of n.
std::uint64_t padChunks(std::uint64_t n);

// What the service needs around it; the core wires the network, tests fakes.
struct DropEnv {
  // The engine folder ("" when the network has not started).
  std::function<std::string()> folder;
  // The 32-byte drop secret (false without an identity).
  std::function<bool(std::array<unsigned char, 32>& out)> secret;
  // The own onion address ("" when none runs).
  std::function<std::string()> onion;
  // Publishes the host frame of an offer; "ok" or an error.
  std::function<std::string(const std::string& tag, const std::string& content)> publish;
  // Looks up the host frames of a tag; their contents (newest first).
  std::function<std::vector<std::string>(const std::string& tag, int waitMs)> lookup;
  // Opens a stream to an onion address's port 80.
  std::function<Fd(const std::string& onion, Deadline until, std::string* why)> connect;
};

class DropService {
 public:
  explicit DropService(DropEnv env);

  // The exports' work (texts as the exports answer them).
  std::string send(const std::string& jobJson);
  std::string values(const std::string& jobJson);
  std::string drop(const std::string& jobJson);
  std::string fetch(const std::string& jobJson);
  std::string got(const std::string& host, const std::string& id, const std::string& token);
  std::string progress(const std::string& key);
  std::string cancel(const std::string& key);

  // Serves one stream that opened with kDropMagic (the magic already read).
  void serve(int fd);
  // Publishes the host frames that could not be published before.
  void publishPending();

  // The host frame's tag and sealed content of an id (exposed for tests).
  static std::string hostTag(const std::string& idHex);
  static std::string sealHost(const std::string& idHex, const std::string& onion);
  static std::optional<std::string> openHost(const std::string& idHex, const std::string& content);

 private:
  struct Transfer {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> preparing{false};
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<Transfer> begin(const std::string& key);
  void end(const std::string& key, const std::shared_ptr<Transfer>& t);
  std::shared_ptr<std::mutex> keyLock(const std::string& key);
  std::string dropsDir();
  bool derive(const std::string& uid, std::string* idHex, std::string* ownHex);
  std::string ownOf(const std::string& idHex);
  std::optional<std::string> locate(const std::string& idHex);
  void prune(const std::string& dir);

  DropEnv env_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Transfer>> transfers_;
  std::map<std::string, std::weak_ptr<std::mutex>> keyLocks_;
  std::map<std::string, std::string> hosts_;  // id -> onion address found
  std::mutex diskMu_;                          // offer files of the host
  std::atomic<int> preparing_{0};
  std::atomic<int> serving_{0};
};

}  // namespace velmo::wrem::net
