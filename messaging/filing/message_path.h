#pragma once
// The message path: an arrival that passed filing's gates and is no frame
// becomes one incoming row of its chat (or is held, ignored, or joined to a
// slice set), and what follows the row: the avatar, the scam shield of a
// message request, the parked frames that waited for it, the delivery
// receipt, the unread and mention marks, the chat list and the notification.
//
// The small operations it shares with other filings of messages (own-device
// messages, notes to self) are public: the stored forms of a link preview and
// a poll, the sticker library, the chat-being-read test and the support ring.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "messaging/chat/frames_out.h"
#include "messaging/filing/context.h"
#include "messaging/filing/early.h"
#include "messaging/filing/message_ports.h"
#include "messaging/filing/taken_back.h"
#include "messaging/outbox/outbox.h"
#include "messaging/receive/app_io.h"

namespace velmo::messaging {

// The request cap: a stranger (not accepted, not vouched for) may leave this
// many incoming rows (files in flight count) before its arrivals are held;
// more in the support inbox.
inline constexpr std::int64_t kStrangerRows = 2;
inline constexpr std::int64_t kSupportStrangerRows = 5;
// Slice sets: at most this many slices, fewer for pictures and files than for voice notes.
inline constexpr std::int64_t kMaxSlices = 100'000;
inline constexpr std::int64_t kMaxVoiceSlices = 4'800;
inline constexpr std::int64_t kMaxOtherSlices = 1'300;
// Album items join within this window of the album's first item.
inline constexpr std::int64_t kAlbumWindowMs = 600'000;
// A stored link preview's title is cut to this many characters (UTF-16 units).
inline constexpr std::size_t kPreviewTitleMax = 120;
// A restore cut counts for this long.
inline constexpr std::int64_t kRestoreCutMs = 1'382'400'000;

// Whether a message from the first-contact path carries a proof of work that
// holds for its text as sent.
bool firstPowHolds(const UnwrappedMessage& message);
// Whether a stranger's media waits: none of the three flags is set and the
// message carries a picture, file, file name, drop or media id.
bool strangerMediaWaits(const UnwrappedMessage& message, bool devChat, bool support, bool vouched);
// Whether the slice of a sliced arrival is within the limits: total at most
// 100,000 (4,800 for a voice note, 1,300 otherwise), index in 0 .. total-1.
bool sliceInLimits(const UnwrappedMessage& message);
// The developers chat and its ids.
bool isDevChat(const std::string& chatKey);
// A room member key: lower-case hex.
bool looksLikeRoomKey(const std::string& id);
// Whether the text mentions the own id ("@" + three lower-case words joined by hyphens).
bool mentionsMe(const std::string& text, const std::string& ownId);
// The stored link preview ({"url", "title", "by": "sender"}): only when
// trusted and with a url and a title that is not blank; the title's white
// space folded and cut to 120 characters.
std::optional<std::string> shippedPreview(const std::optional<StringPairs>& preview, bool trusted);
// The stored poll of an arriving poll object (never closed); none when it does not parse.
std::optional<std::string> arrivingPoll(const std::optional<nlohmann::json>& poll);

class MessageFiling final : public MessagePath {
 public:
  MessageFiling(ArrivalState& state, ArrivalFiling& filing, EarlyFrames& early, TakenBack& takenBack, AppIo& io,
                Outbox& outbox, OpenChats& openChats, FramesOut& frames, MessageFilingPorts ports);

  Task<RouteTo> fileMessage(FilingContext& ctx) override;

  // The loaded sticker library, none when it cannot be loaded.
  Task<std::shared_ptr<const StickerLibrary>> stickers();
  // Whether the chat is open on screen in that container (or in the one it extends).
  bool readingIn(const std::string& chatKey, const db::WremContainer& container);
  // The support inbox's notification of a one-to-one support message; never fails.
  Task<void> ringSupport(std::string peer, DbPtr db, bool fresh, bool accepted, std::string body,
                         std::optional<std::string> uid, std::string title);

  const MessageFilingPorts& ports() const { return ports_; }

 private:
  // What the row step hands to the steps after the save.
  struct Filed {
    bool accepted = false;
    std::string plain;
    std::optional<std::string> mediaPath;
    std::optional<std::string> filePath;
    std::optional<std::string> sticker;
    std::optional<db::AlbumTag> album;
    bool joinedAlbum = false;
    bool albumGone = false;
    std::optional<std::int64_t> notifBurnAt;
    bool burnt = false;
  };

  Task<RouteTo> fileSteps(FilingContext& ctx);
  // The roster step; true when this user was dropped from the group (the filing stops).
  Task<bool> roster(FilingContext& ctx, const std::string& group);
  Task<void> afterFiled(FilingContext& ctx, Filed filed);
  void releaseClaims(FilingContext& ctx);
  void claim(FilingContext& ctx, const std::string& id);
  // A delivery receipt, not awaited.
  void receiptSoon(const FilingContext& ctx, const std::string& peer, const std::string& uid);
  std::string myId() const;

  ArrivalState& state_;
  ArrivalFiling& filing_;
  EarlyFrames& early_;
  TakenBack& takenBack_;
  AppIo& io_;
  Outbox& outbox_;
  OpenChats& openChats_;
  FramesOut& frames_;
  MessageFilingPorts ports_;
};

}  // namespace velmo::messaging
