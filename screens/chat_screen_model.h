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

#include "controls/desk_attach.h"
#include "controls/voice_mic.h"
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

// A prepared media file waiting to be sent: from the moment it exists the
// send pipeline owns its copy and shreds it on every way that gives the send up.
struct ReadyMedia {
  std::string uid;
  std::string path;                     // the copy in the chat's media folder
  std::optional<std::string> fileName;  // none for a picture
};

// The named values of one media send.
struct MediaOpts {
  std::optional<db::AlbumTag> album;
  std::string caption;
  std::optional<std::string> fileName;
  bool secure = false;
  bool voice = false;
  bool voiceDisguised = false;
};

// What the media steps ask of the page (the page fills these in).
struct ChatMediaView {
  // The size question with its figure and line: whether to send.
  std::function<Task<bool>(std::string figure, std::string line)> confirmBig = [](std::string, std::string) {
    return rt::ready(false);
  };
  // The review screen of picked media (none: closed without sending).
  std::function<Task<std::optional<PickedSend>>(ReviewAsk)> review = [](ReviewAsk) {
    return rt::ready(std::optional<PickedSend>());
  };
  // The composer's text; clearing it stores the emptied draft.
  std::function<std::string()> composerText = [] { return std::string(); };
  std::function<void()> clearComposer = [] {};
  // Stores the composer's text again as the draft (after a media row was shown).
  std::function<void()> keepDraft = [] {};
  // The focused field lets the focus go (the keyboard does not come back by itself).
  std::function<void()> unfocus = [] {};
  // A toast that waits for the app to be unlocked and shows only while still answers true.
  std::function<void(std::string, std::function<bool()>)> sayAnywhere;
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
  // Each full load of the rows, once applied (the search and the pin count follow it).
  rt::Notifier reloaded;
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
  // The application's state moved: when the chat's revision moved since the
  // last look, the rows catch up (new rows appended, else a reload that takes
  // in edits, reactions and withdrawn rows) and the delivery marks follow.
  Task<void> catchUpWithRev();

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

  // ---- pictures, files and voice notes --------------------------------------------------------
  ChatMediaView mediaView;
  std::shared_ptr<ChatMediaNeighbours> media() { return n_.media(); }
  // The chat's attach tray on the desktop (an empty stand-in elsewhere).
  std::shared_ptr<controls::StagedTray> tray;
  // The standing as the media steps read it (the page sets it with the bars).
  bool mediaWaits = false;
  int roomLeft = 30;
  bool composerShown = true;
  bool plainLinks = false;
  bool voiceDisguise = false;
  // The protect-from-screenshots choice carried into the next picture send.
  bool mediaChoice = false;
  // This screen's own media sends in flight per uid; the list's following
  // leaves their uids alone.
  std::map<std::string, int> mediaProgress;
  // Background media sends the list follows.
  std::set<std::string> mediaVerdicts;
  bool traySending = false;
  bool previewBusy = false;

  // Shows the row (or fills the shown placeholder), stores it unsent and
  // starts its send; returns without waiting for the verdict.
  Task<void> sendReady(ReadyMedia ready, std::string caption, MsgPtr shown = nullptr);
  // One send through the media sender: its verdict.
  Task<std::string> sendChunkedMedia(std::optional<std::int64_t> burnSecs, std::string uid, std::string path,
                                     std::optional<std::string> replyTo, std::int64_t writtenAt, MediaOpts opts = {});
  void ownSendDone(const std::optional<std::string>& uid);
  // Media must wait for the peer's acceptance: says so once and answers true.
  bool sayMediaLater();
  Task<void> finishMediaSend(MsgPtr row, std::string verdict);
  Task<void> drawMediaVerdict(MsgPtr row, std::string verdict);
  // Resends a failed file (video, voice note, any file) / picture from its stored copy.
  Task<void> retryMedia(MsgPtr row);
  Task<void> retryImage(MsgPtr row);

  // A finished take of the microphone into a voice note.
  Task<void> sendVoice(controls::VoiceTake take);

  // Picked media: the review, its size check, and the send of its answer.
  Task<std::optional<PickedSend>> preview(std::vector<PickedItem> items,
                                          std::function<Task<std::vector<PickedItem>>()> more = nullptr);
  Task<bool> askBig(std::vector<PickedItem> items);
  Task<void> sendPicked(PickedSend picked);
  Task<std::optional<ReadyMedia>> readyPhoto(std::vector<std::uint8_t> bytes, std::optional<std::string> uid = {});
  Task<std::optional<ReadyMedia>> readyFile(std::string path, std::string name, bool asked = false,
                                            std::optional<std::string> uid = {});
  Task<bool> confirmBigSend(std::int64_t size, bool asItIs = false);
  // One file or one picture, shown only once it is ready.
  Task<void> sendFileFrom(std::string path, std::string name);
  Task<void> sendOneImage(std::vector<std::uint8_t> bytes);
  // A GIF picked from the computer: at most 8 MiB (checked before it is read), stripped, sent.
  Task<void> sendGifFile(std::string path);

  // The desktop tray: staging drops and pastes, and sending what it holds.
  Task<void> stage(std::vector<std::string> paths);
  Task<void> stagePicture(rt::SecureBytes bytes);
  Task<void> sendTray();
  // The composer's link preview of the first web address it holds.
  Task<void> addPreview();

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
  // The row held now for the message a menu or sheet was opened on: the rows
  // may have been read again since, leaving that one behind.
  MsgPtr heldNow(const MsgPtr& row, const std::string& uid) const;
  Task<void> withdraw(MsgPtr row, bool awaitFrame);
  // A change drawn before it was stored did not store: the rows are read again.
  void reloadAfterFailedStore(const char* what, const std::exception& e);
  Task<void> sendTrayNow();
  Task<void> dropVoice(controls::VoiceTake take, std::optional<std::string> companion);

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
  std::int64_t seenRev_ = -1;  // the chat's revision last caught up with
};

// The burn time in words: seconds below a minute, then minutes, hours, days.
std::string humanBurn(std::int64_t secs);
// The time a file of n bytes takes over Tor, in words (slices of 12,288 bytes
// in base64, five at once, 2.2 s a round).
std::string wireEstimate(std::int64_t bytes);
// A short size text: bytes below 1,024, whole kilobytes below 1 MiB, else
// megabytes with one decimal.
std::string humanBytes(std::int64_t bytes);
// The largest GIF picked from the computer: 8 MiB.
inline constexpr std::int64_t kGifMaxBytes = 8'388'608;
// Files from this size on are asked about before they are sent: 512 KiB.
inline constexpr std::int64_t kAskFromBytes = 524'288;

}  // namespace velmo::screens::chat
