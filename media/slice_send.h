#pragma once
// Media in slices, the sending half. A picture, video, file or voice note goes
// to one peer as pieces of 12,288 bytes, each a complete, separately sealed
// envelope naming the media, the slice's index and the slice count; the
// receiver joins them and asks again for what did not come, and an ask is
// answered by sending only those slices (a send of `only`).
//
// Up to five workers of one send run as coroutines on the interface thread,
// sharing the send's state without locks (each step between two awaits is
// atomic). A slice is read from the file only when it is taken (a ranged read
// through the file layer, so a sealed file is read in place), so a file is never
// held whole in memory. The picture cleaning and the proof of work run on
// workers behind the ports.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/message_rows.h"
#include "app/db/ports.h"
#include "runtime/files.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::media {

using rt::Task;

inline constexpr std::int64_t kSliceBytes = 12'288;
inline constexpr std::int64_t kMediaStallAfterMs = 240'000;
inline constexpr int kSliceWorkers = 5;
// The receiver's limits: a voice note carried as file data may have 4,800
// slices, anything else 1,300.
inline constexpr std::int64_t kMaxSlices = 1'300;
inline constexpr std::int64_t kMaxVoiceSlices = 4'800;
// Drops: files from one slice up to 50 MiB; a drop that fails for a passing
// reason falls back to slices up to 15 MiB.
inline constexpr std::int64_t kDropMaxBytes = 52'428'800;
inline constexpr std::int64_t kDropFallbackMaxBytes = 15'728'640;

// ---- the slice reader

// (length + 12,287) / 12,288; 0 for an empty file.
std::int64_t sliceCountOfLength(std::int64_t length);
// The slice count of a file; throws when it cannot be read.
std::int64_t mediaSliceCount(const std::string& path);
// The slice as standard base64 with its padding; throws when the file cannot
// be read or the index lies beyond its end.
std::string mediaSlice(const std::string& path, std::int64_t index);

// The slices of one file through one open file (a send's reader): each slice
// is still a ranged read taken when it is asked for, without opening the file
// again. Throws as mediaSlice does.
class SliceReader {
 public:
  explicit SliceReader(std::string path);
  ~SliceReader();
  SliceReader(const SliceReader&) = delete;
  SliceReader& operator=(const SliceReader&) = delete;
  std::string slice(std::int64_t index);

 private:
  std::string path_;
  std::unique_ptr<rt::OpenFile> open_;
};

// ---- the process-wide tables (made at first use, never freed)

std::set<std::string>& mediaInflight();
// Raised when a send starts and when releaseMedia takes an id out of flight.
rt::Notifier& mediaSendsTick();
std::map<std::string, std::set<std::int64_t>>& chunkDone();
std::map<std::string, std::int64_t>& chunkDoneAt();

// A stopped send: every later send of the id answers "cancelled" until the
// message's row is gone or sent (cancelledRowGone). A send of the id still in
// flight then keeps its stop until it is released.
void cancelMediaSend(const std::string& mediaId);
bool mediaCancelled(const std::string& mediaId);
void cancelledRowGone(const std::string& mediaId);
// Completes when the id's send is released (at once when it is not in flight).
Task<void> whenMediaFree(const std::string& mediaId);
void releaseMedia(const std::string& mediaId);

// ---- one slice envelope, as the wire writer takes it

struct SliceEnvelope {
  std::string caption;
  std::int64_t writtenAt = 0;
  std::string uid;
  std::optional<std::string> imageB64;
  std::optional<std::string> fileB64;
  std::optional<std::string> dropWire;  // the drop offer for this peer (JSON object)
  std::optional<std::string> fileName;
  bool voice = false;
  bool voiceDisguised = false;
  std::optional<std::string> mediaId;
  std::optional<std::int64_t> index;
  std::optional<std::int64_t> count;
  bool canResend = false;
  std::optional<std::int64_t> burnSecs;
  bool secure = false;
  std::optional<std::string> replyTo;
  std::optional<db::AlbumTag> album;
  bool gif = false;
  std::optional<std::int64_t> powNonce;
  std::optional<std::int64_t> powBits;
};

// ---- what a send needs of its neighbours

// Why sealing refused.
enum class SealFault { deviceSent, deviceCannotReach, keyHeld, devKey, other };
class SealRefused : public std::runtime_error {
 public:
  explicit SealRefused(SealFault f) : std::runtime_error("seal refused"), fault(f) {}
  SealFault fault;
};

struct SliceSealed {
  std::string cipher;
  int ident = 0;
};

// A drop answer: made (with this peer's offer), or the error text.
struct DropAnswer {
  bool made = false;
  std::string error;
  std::string offerWire;
  std::int64_t size = 0;
};

class SliceSendPorts {
 public:
  virtual ~SliceSendPorts() = default;
  // The envelope text of one slice (the writer adds the own sender block and badge).
  virtual std::string wrap(const SliceEnvelope& e) = 0;
  // Throws SealRefused (or anything else: "error: encrypt").
  virtual Task<SliceSealed> seal(std::string peer, std::string envelope) = 0;
  // The route is "private" / Tor is on in the bootstrapped, publishing or
  // reachable state / the route is ready for sends.
  virtual bool routePrivate() = 0;
  virtual bool torOn() = 0;
  virtual bool torReady() = 0;
  // Cleans a picture in place on a worker: none when it gave no answer, else
  // whether the file changed. By default the metadata layer's in-place cleaner.
  virtual Task<std::optional<bool>> cleanPicture(std::string path);
  // The proof-of-work nonce over a text (20 leading zero bits), on a worker.
  virtual Task<std::int64_t> grindPow(std::string text) = 0;
  // The quiet container is active or sending is held.
  virtual bool everydayHeld() = 0;
  virtual Task<bool> blockedAnywhere(std::string peer) = 0;
  // Deliveries: "ok" or an error text.
  virtual Task<std::string> sendOnion(std::string onion, std::string cipher) = 0;
  virtual Task<std::string> peerXPub(std::string peer) = 0;
  // The peer's first-contact address, empty when none.
  virtual Task<std::string> firstContactAddress(std::string peer) = 0;
  virtual Task<std::string> sendFirstContact(int ident, std::string key, std::string address,
                                             std::string cipher) = 0;
  virtual Task<std::string> sendRelay(int ident, std::string key, std::string cipher) = 0;
  // Whether the peer reads its pair address.
  virtual Task<bool> pairRead(std::string peer) = 0;
  // Starts an outbox pass.
  virtual void drainOutbox() = 0;
  // Drops: the neutral default takes none, so media go as slices.
  virtual Task<bool> dropsFor(std::string /*peer*/) { return rt::ready(false); }
  virtual Task<DropAnswer> sendDrop(std::string /*peer*/, std::string /*path*/, std::string /*mediaId*/) {
    return rt::ready(DropAnswer{false, "error: no drops", "", 0});
  }
  // A diagnostic line (never content).
  virtual void note(const std::string& /*line*/) {}
};

// One media send, as sendChunkedMediaTo takes it.
struct ChunkedSend {
  std::optional<db::AlbumTag> album;
  bool backPaired = false;
  std::function<Task<bool>()> blocked;  // blocked in the chat's own database
  std::optional<std::int64_t> burnSecs;
  std::string caption;
  std::optional<std::string> fileName;  // none for a picture
  std::string mediaId;
  bool pow = false;
  std::string path;
  std::string peer;
  std::string onion;
  std::string xpub;
  std::string chatKey;
  std::optional<std::string> replyTo;
  bool secure = false;
  bool voice = false;
  bool voiceDisguised = false;
  std::optional<std::int64_t> writtenAt;
  std::optional<std::set<std::int64_t>> only;
};

// "ok", "cancelled", "busy", "blocked", "parked" or an "error: " text.
Task<std::string> sendChunkedMediaTo(SliceSendPorts& ports, ChunkedSend send);

// Whether a drop error lets the file go as slices.
bool dropFallsBack(const std::string& error);

// Forgets every table (tests).
void resetSliceTablesForTest();

// The data layer's media port with the stopped sends served here: a deleted
// message's send stops (cancelMediaSend), a row that is gone or sent forgets
// its stop (cancelledRowGone), and the incoming progress of a chat whose
// incoming media were dropped ends; the names at open go to `rest`.
std::shared_ptr<db::MediaFiles> sliceDataMedia(std::shared_ptr<db::MediaFiles> rest);

}  // namespace velmo::media
