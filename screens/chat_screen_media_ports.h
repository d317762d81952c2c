#pragma once
// What the one-to-one chat screen asks of the media, metadata, voice and lock
// layers when it sends pictures, files and voice notes: the media sender and
// its progress, stripping a picture in memory and writing the clean copy,
// the file limit and the cleaned copies of files, placing and converting
// voice notes, the app lock's watch and the chat's hold against moves, the
// route and the strict page fetch over Tor of the link preview. The
// composition root implements it over
// the real layers; tests hand in scripted fakes. Interface thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/db/message_rows.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::screens::chat {

using rt::Task;

// One media send, as the media sender takes it.
struct MediaSendAsk {
  std::optional<db::AlbumTag> album;
  bool backPaired = false;
  // Asked by the sender when it needs to know: the peer is blocked here.
  std::function<Task<bool>()> blocked;
  std::optional<std::int64_t> burnSecs;
  std::string caption;
  std::optional<std::string> fileName;  // none for a picture
  std::string uid;
  bool pow = false;  // the first slice carries a proof of work
  std::string path;
  std::string peer;
  std::string onion;
  std::string xpub;
  std::string chatKey;
  std::optional<std::string> replyTo;
  bool secure = false;
  bool voice = false;
  bool voiceDisguised = false;
  std::int64_t writtenAt = 0;
};

// A copy of a file made for a send: its name (a raw camera picture redrawn
// takes the new extension) and its path; no path: nothing was made, and
// `video` says the cleaner refused a video (else the file did not read).
struct SendCopyMade {
  std::string name;
  std::optional<std::string> path;
  bool video = false;
};

// One picked item: a picture's bytes, or a picked file (a video).
struct PickedItem {
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<std::string> path;
};

// The review screen's answer: the items in their order, the trimmed caption
// and whether they go protected from screenshots.
struct PickedSend {
  std::vector<PickedItem> items;
  std::string caption;
  bool secure = false;
};

// What the review screen is opened with.
struct ReviewAsk {
  std::vector<PickedItem> items;
  // Picks more items (none: no pick-more action).
  std::function<Task<std::vector<PickedItem>>()> more;
  bool protect = false;
  int maxItems = 30;
  // Run when Send is pressed: false keeps the screen open.
  std::function<Task<bool>(std::vector<PickedItem>)> sizeCheck;
  // Run with the items when the screen closes without sending.
  std::function<void(std::vector<PickedItem>)> closedUnsent;
};

class ChatMediaNeighbours {
 public:
  virtual ~ChatMediaNeighbours() = default;

  // ---- sending
  // The media sender's verdict: "ok", "busy", "cancelled", "parked",
  // "blocked" or an "error: " text.
  virtual Task<std::string> sendMedia(MediaSendAsk ask) = 0;
  // The progress display of the uid's send ends.
  virtual void mediaProgressEnd(const std::string& uid) = 0;
  // Ticks when media sends start, progress or end.
  virtual rt::Notifier& mediaSendsTick() = 0;
  // The largest file the peer takes: 15 MiB, or 50 MiB with large-file drops.
  virtual Task<std::int64_t> fileLimitFor(std::string peer) = 0;

  // ---- pictures
  // The bytes stripped of their metadata on a worker, or none when the
  // picture is refused (it still reads as carrying metadata, or did not strip).
  virtual Task<std::optional<std::vector<std::uint8_t>>> photoToSend(std::vector<std::uint8_t> bytes) = 0;
  // The bytes stripped by their picture kind (a GIF's), or none.
  virtual Task<std::optional<std::vector<std::uint8_t>>> stripPicture(std::vector<std::uint8_t> bytes) = 0;
  // "png", "gif", "webp" or "heic" by the sniffed kind, else "jpg".
  virtual std::string pictureExt(const std::vector<std::uint8_t>& bytes) = 0;
  // Writes and flushes the bytes; a failure shreds the partial file and answers false.
  virtual Task<bool> writeMadeCopy(std::string path, std::vector<std::uint8_t> bytes) = 0;
  virtual void makeBlurSoon(const std::string& path) = 0;

  // ---- files
  // The file's head says it is a raw camera picture (false when it cannot be read).
  virtual Task<bool> rawPicture(std::string path, std::string name) = 0;
  // Sending cleans the file's metadata (a picture or video kind the cleaners know).
  virtual Task<bool> sendLaneCleans(std::string path, std::string name) = 0;
  // Copies the file to target, cleaned where its kind allows; a partial target is shredded.
  virtual Task<SendCopyMade> copyForSend(std::string source, std::string target, std::string name, bool raw) = 0;
  virtual Task<void> shred(std::string path) = 0;
  // Shreds the picker's copies among the paths (only those in the private temporary folder).
  virtual Task<void> shredPicked(std::vector<std::string> paths) = 0;

  // ---- voice notes
  // Moves (or disguises, then moves) the take to target; every leftover is shredded.
  virtual Task<bool> placeVoice(std::string take, std::string target, bool disguise,
                                std::optional<std::string> copy) = 0;
  virtual Task<bool> roomForVoice(std::int64_t ms) = 0;
  virtual Task<void> dropTake(std::string take, std::optional<std::string> copy) = 0;
  // The peer plays Ogg Opus notes (a read error answers false).
  virtual Task<bool> opusFor(std::string peer) = 0;
  // The wire form of a placed WAV: the Ogg file and "voice.ogg" when the peer
  // plays Opus and the encoding gave one, else the WAV and "voice.wav".
  virtual Task<std::pair<std::string, std::string>> voiceForWire(std::string wav, bool opus,
                                                                  std::function<bool()> stop) = 0;
  virtual std::optional<std::int64_t> voiceFileMs(const std::string& path) = 0;

  // ---- the lock and the chat's container
  virtual bool locked() = 0;
  // Runs closer when the app locks (at once, posted, while locked); the answer removes it.
  virtual std::function<void()> closeOnLock(std::function<void()> closer) = 0;
  // Runs the store while no move of the chat between containers runs (and holds moves off).
  virtual Task<bool> keepOwn(std::string peer, std::function<Task<bool>()> store) = 0;
  // Runs the work (a system picker) while the app lock is kept from striking;
  // false when the lock struck anyway (what was picked is then given up).
  virtual Task<bool> lockHold(std::function<Task<void>()> work) = 0;

  // ---- the route and the link preview
  virtual bool privateRoute() = 0;
  // The page's text fetched strictly over Tor on a worker, or an "error:" text.
  virtual Task<std::string> torStrictGet(std::string url) = 0;
};

// Stands in until the media layers are wired: nothing is sent ("error: no
// transport"), no picture strips (every picture is refused), no file is
// copied, no voice note is placed, the lock counts as shut and the review
// screen answers none.
class NotYetChatMediaNeighbours : public ChatMediaNeighbours, public rt::NotYet {
 public:
  NotYetChatMediaNeighbours() : rt::NotYet("ChatMediaNeighbours") {}
  Task<std::string> sendMedia(MediaSendAsk) override;
  void mediaProgressEnd(const std::string&) override { asked("mediaProgressEnd"); }
  rt::Notifier& mediaSendsTick() override { return tick_; }
  Task<std::int64_t> fileLimitFor(std::string) override;
  Task<std::optional<std::vector<std::uint8_t>>> photoToSend(std::vector<std::uint8_t>) override;
  Task<std::optional<std::vector<std::uint8_t>>> stripPicture(std::vector<std::uint8_t>) override;
  std::string pictureExt(const std::vector<std::uint8_t>&) override { return "jpg"; }
  Task<bool> writeMadeCopy(std::string, std::vector<std::uint8_t>) override;
  void makeBlurSoon(const std::string&) override { asked("makeBlurSoon"); }
  Task<bool> rawPicture(std::string, std::string) override;
  Task<bool> sendLaneCleans(std::string, std::string) override;
  Task<SendCopyMade> copyForSend(std::string, std::string, std::string name, bool) override;
  Task<void> shred(std::string) override;
  Task<void> shredPicked(std::vector<std::string>) override;
  Task<bool> placeVoice(std::string, std::string, bool, std::optional<std::string>) override;
  Task<bool> roomForVoice(std::int64_t) override;
  Task<void> dropTake(std::string, std::optional<std::string>) override;
  Task<bool> opusFor(std::string) override;
  Task<std::pair<std::string, std::string>> voiceForWire(std::string wav, bool, std::function<bool()>) override;
  std::optional<std::int64_t> voiceFileMs(const std::string&) override { return std::nullopt; }
  bool locked() override;
  std::function<void()> closeOnLock(std::function<void()>) override;
  Task<bool> keepOwn(std::string, std::function<Task<bool>()> store) override;
  Task<bool> lockHold(std::function<Task<void>()> work) override;
  bool privateRoute() override { return true; }
  Task<std::string> torStrictGet(std::string) override;

 private:
  rt::Notifier tick_;
};

// The process's stand-in (what ChatNeighbours::media answers until wired).
std::shared_ptr<ChatMediaNeighbours> notYetChatMedia();

}  // namespace velmo::screens::chat
