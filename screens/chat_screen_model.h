#pragma once
// The decisions of one open one-to-one chat, without drawing: its rows and how
// they are loaded, appended, paged and brought in line with storage; the text
// send road from the shown row to the wire, its retries and status words; and
// the read-burn clock of its rows. The page builds from this state and hears
// `changed` once per change. Every step after an await checks that the chat is
// still open; storage and network steps of a started send finish even when it
// has closed. Interface thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/chat/clocks.h"
#include "messaging/chat/earlier.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/chat_screen_ports.h"
#include "screens/chat_screen_rows.h"

namespace velmo::screens::chat {

// What a chat is opened with.
struct ChatOpen {
  std::string peerId;
  std::string onion;
  std::string xpub;
  std::optional<std::string> jumpToUid;
  // The largest row id loaded when a screen of this chat last closed.
  std::optional<std::int64_t> lastSeenRowid;
  bool support = false;
};

// What the model asks of the list on the page (the page fills these in).
struct ChatListView {
  // The list stands at the newest row / within 240 px of it.
  std::function<bool()> atNewest = [] { return true; };
  std::function<bool()> nearNewest = [] { return true; };
  std::function<void(bool animate)> scrollToEnd = [](bool) {};
  std::function<void(const std::string& uid)> jumpTo = [](const std::string&) {};
  // Keeps the row in view where it is while rows are added below it.
  std::function<void()> holdRowsInView = [] {};
};

// The named values of one text send.
struct SendText {
  bool fromComposer = true;
  std::optional<std::string> sticker;
  std::function<void(const MsgPtr&)> onRow;
};

class ChatModel : public std::enable_shared_from_this<ChatModel> {
 public:
  static constexpr std::int64_t kPage = 60;
  static constexpr std::int64_t kStallMs = 60'000;
  static constexpr std::int64_t kLateMs = 120'000;
  static constexpr std::int64_t kLeaveMs = 800;
  static constexpr std::int64_t kSealLimitMs = 60'000;
  static constexpr std::int64_t kTorWaitMs = 300'000;
  static constexpr std::int64_t kTorPollMs = 400;
  static constexpr int kAutoTries = 6;
  static constexpr std::int64_t kUnreadBurnMs = 86'400'000;

  // `keep` holds the neighbours (when the caller owns them by a shared
  // pointer) for as long as the model lives: a send still running after its
  // page closed keeps the model, and so its neighbours, alive.
  static std::shared_ptr<ChatModel> make(ChatNeighbours& n, ChatOpen open, std::shared_ptr<void> keep = nullptr);
  ChatModel(ChatNeighbours& n, ChatOpen open, std::shared_ptr<void> keep = nullptr);
  ~ChatModel();
  ChatModel(const ChatModel&) = delete;
  ChatModel& operator=(const ChatModel&) = delete;

  const ChatOpen& open() const { return open_; }
  bool mounted() const { return mounted_; }
  // The chat closed: no more drawing, no more timers.
  void dispose();
  ChatListView list;
  // One rebuild of the page.
  rt::Notifier changed;
  // Shows a refusal the user must know about (one toast).
  std::function<void(const std::string&)> toast;

  // ---- rows ------------------------------------------------------------------------------------
  MsgList messages;  // oldest first
  std::map<std::string, MsgPtr> byUid;
  bool loaded = false;
  bool loading = false;
  bool loadAgain = false;
  bool hasOlder = false;
  bool loadingOlder = false;
  bool wholeHistory = false;
  bool searching = false;
  bool jumpDone = false;
  bool dividerPlaced = false;
  std::set<std::string> knownKeys;
  std::optional<std::string> newSinceKey;
  messaging::chat::EarlierArrivals earlier;
  int newBelow = 0;
  bool landing = false;
  bool backPaired = false;
  bool blocked = false;
  bool muted = false;
  // Full loads applied so far (for the page's diagnostics).
  int fullLoads() const { return fullLoads_; }

  // The one entry for a full load; loads never overlap (a call during a load
  // causes exactly one more).
  Task<void> loadMessages();
  // Appends rows stored after the newest one held; a check that finds none reloads.
  Task<void> tryAppendNew();
  // Reads the next older page (at most one at a time).
  Task<void> loadOlder();
  // The list scrolled: an older page is read 600 px before the oldest row.
  void onScrollPage(double offset, double maxOffset);
  // The oldest stored row held (not the welcome row), or none.
  MsgPtr oldestHeld() const;
  // The 1 s inbox check.
  Task<void> checkInbox();

  // ---- reconciliation --------------------------------------------------------------------------
  Task<void> reconcileSending();
  Task<void> refreshDelivered();
  Task<void> followMediaSends();
  Task<void> takeBurn(MsgPtr row);
  // The chat was read: its unread count is cleared (and the user's own
  // devices told), the chat list refreshed and its notifications removed.
  void markRead();

  // ---- writing ---------------------------------------------------------------------------------
  bool requestLocked = false;
  bool engaged = false;
  std::int64_t gotCount = 0;
  int sentCount = 0;
  int inFlight = 0;
  std::string statusLine;
  bool burnOn = false;
  std::int64_t burnSecs = 30;
  MsgPtr quote;
  std::optional<std::string> draftReplyTo;
  std::optional<std::map<std::string, std::string>> previewCard;
  ChatHelloWait helloWait;
  bool devKeyFailed = false;
  std::optional<std::string> peerXPub;

  // Sends one trimmed text; completes when it is stored and sealed (or stopped).
  Task<void> sendBody(std::string text, SendText opts = {});
  // The reply target of a new message; clears the draft's.
  std::optional<std::string> takeQuote();
  // Draws a send's result on the row (and its stored twins).
  Task<void> finishTextSend(MsgPtr row, std::string result);
  // The text retry; claimed says the caller holds the uid's claim.
  Task<void> retry(MsgPtr row, bool claimed = false);
  // The retry action of a failed row.
  Task<void> tapRetry(MsgPtr row);
  // The 30 s retry of failed rows (at most kAutoTries each).
  Task<void> autoRetryTick();
  // Retries failed rows when the link has just come up.
  Task<void> retryFailedOnReconnect();
  Task<bool> stillHeld(MsgPtr row);
  bool sendLooksFailed(const Msg& row);
  bool fileIdle(const Msg& row);
  std::optional<std::int64_t> waitingSince();
  // The words the page shows for a status text ("" shows nothing).
  std::string friendlyStatus(const std::string& status);

  // ---- acting on one message ------------------------------------------------------------------
  // The quick reactions, in order.
  static const std::vector<std::string>& quickReactions();
  // The user may react: not blocked and not an incoming request.
  bool canReact() const { return !blocked && !incomingRequest; }
  bool incomingRequest = false;
  // One reaction per message: another emoji replaces it, the same one removes it.
  Task<void> toggleReaction(MsgPtr row, std::string emoji);
  // The held row becomes the quote of the next message.
  void replyWith(MsgPtr row);
  // A new text for an own text row (the sheet's answer).
  Task<void> editMessage(MsgPtr row, std::string text);
  // Removes an own row on both sides (after the user confirmed).
  Task<void> unsendMessage(MsgPtr row);
  // Cancels an own upload and withdraws it.
  Task<void> stopSending(MsgPtr row);

  // ---- read-burn -------------------------------------------------------------------------------
  void startWaited(std::int64_t now);
  messaging::chat::SeenWait burnWait();
  void burnTick(bool back);
  Task<std::map<std::string, std::int64_t>> lightRead(std::vector<std::string> uids);

 private:
  Task<void> loadInner();
  Task<void> readStanding();
  Task<void> earlierSince(std::int64_t lastSeen, MsgPtr seenRow, MsgList rows);
  Task<void> pruneEarlier();
  void keepLeaving(const MsgList& old);
  void leaveLater(const MsgPtr& row);
  void normalise() { normaliseRows(messages, byUid); }
  MsgPtr welcomeBefore(const MsgList& rows);
  void rebuild();
  // Puts an older page in front of the rows when it fits there as it is,
  // without sorting the whole history again; false: nothing was changed.
  bool prependOlder(MsgList& rows);
  Task<SealedText> sealWithin(std::string envelope);
  Task<std::string> wireText(std::optional<std::string> uid, SealedText sealed);
  Task<std::string> routeSealed(SealedText sealed, std::optional<std::string> uid);
  Task<void> wireAndFinish(MsgPtr row, std::optional<std::string> uid, SealedText sealed, bool releaseClaim);
  Task<void> retryAny(MsgPtr row, bool claimed);
  void forgetBurnt(const MsgPtr& row);
  std::vector<MsgPtr> rowsOf(const MsgPtr& row);
  void drawSent(const MsgPtr& row, std::optional<std::int64_t> burnAt);
  Task<std::string> uidOf(MsgPtr row);
  Task<void> withdraw(MsgPtr row, bool awaitFrame);
  // A change drawn before it was stored did not store: the rows are read again.
  void reloadAfterFailedStore(const char* what, const std::exception& e);

  std::shared_ptr<void> keep_;
  ChatNeighbours& n_;
  ChatOpen open_;
  bool mounted_ = true;
  int fullLoads_ = 0;
  std::int64_t burnTickSec_ = -1;
  Task<void> sendTailA_ = rt::ready();
  Task<void> sendTailB_ = rt::ready();
  std::vector<rt::Timer> timers_;
  bool linkWasUp_ = false;
};

// The burn time in words: seconds below a minute, then minutes, hours, days.
std::string humanBurn(std::int64_t secs);

}  // namespace velmo::screens::chat
