#pragma once
// Notifications of arrivals: one notification per chat (a fold, at most 20
// chats at a time), the shared notification of hidden content (the default)
// and the plain one, their clearing at three widths (a message, a chat,
// everything) with generations that make steps overtaken by a clearing drop
// their post, the content settings, the set-up of the platform's facility,
// the way back from a tapped notification to its chat, the support inbox's
// notifications and the permission answers.
//
// All of it lives in memory on the interface thread. Ringing and clearing of
// folds run one at a time on the fold turn, plain posts on the plain turn;
// each step is given at most 10 s before the next starts.
//
// The desktop's facility cannot list the notifications it shows, so wherever
// the shade would be read the read fails: a fold is never found still shown
// (every arrival starts its chat's fold afresh, replacing the notification in
// place under the same id), a cleared message removes its chat's notification
// instead of posting the rest again, and the shared counts start afresh at
// every arrival.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/container.h"
#include "messaging/notify/notify_ports.h"
#include "messaging/ports.h"
#include "runtime/notifier.h"

namespace velmo::messaging::notify {

inline constexpr std::int64_t kFoldPostLimitMs = 10'000;
inline constexpr std::int64_t kPlainPostLimitMs = 10'000;
inline constexpr std::int64_t kCancelRetryMs = 300;
// notifIdFor("s"): the shared notification.
inline constexpr std::int64_t kSharedNoticeId = 1980515714;
inline constexpr std::int64_t kSupportSummaryId = 1511;
// The boot's placeholder notification.
inline constexpr std::int64_t kBootNoticeId = 2147483646;
inline constexpr std::int64_t kLowestHashedId = 65536;
inline constexpr std::size_t kMaxFolds = 20;
inline constexpr std::size_t kMaxFoldLines = 10;
inline constexpr std::size_t kShownFoldLines = 6;
inline constexpr std::size_t kMaxShownMessages = 500;

inline constexpr const char* kChatChannel = "wrem_messages_v2";
inline constexpr const char* kSupportChannel = "wrem_support";
inline constexpr const char* kPlainChannel = "velmo_plain";
inline constexpr const char* kListPayload = "l";
inline constexpr const char* kSupportPayload = "support:";
inline constexpr const char* kPlainTag = "p";
inline constexpr const char* kProductName = "Velmo";

inline constexpr const char* kHideContentKey = "notif_hide_content";
inline constexpr const char* kPlainKey = "notif_plain";
inline constexpr const char* kHintDismissedKey = "notif_blocked_hint_dismissed";

// A notification id for a text: 32-bit FNV-1a over its UTF-16 code units, cut
// to 31 bits, and moved above the fixed low ids (65536 added below 65536).
std::int64_t notifIdFor(std::string_view text);
// A fresh tag: 16 random bytes as 32 lower-case hex digits.
std::string newNotifTag();
// The body of a message without text: voice note, video, the file's name, a
// photo, or nothing.
std::string notifMediaLine(const std::optional<std::string>& fileName, const std::optional<std::string>& media);
// A plain notification's id for a time in microseconds: its low 31 bits, moved
// above the fixed low ids as notifIdFor does, then stepped past every id that
// taken answers true for (the shared id, the fold ids).
std::int64_t plainIdFor(std::int64_t micros, const std::function<bool(std::int64_t)>& taken);

// One message inside a fold.
struct NoticeLine {
  std::optional<std::string> uid;
  std::string title;
  std::string body;
  bool masked = false;
  std::optional<std::int64_t> burnAt;
  std::int64_t at = 0;
};

// The notification of one chat.
struct Fold {
  std::string tag;
  std::string channel;
  std::int64_t id = 0;
  int rings = 0;
  std::vector<NoticeLine> lines;  // oldest first
};

// A notification shown for a chat (id, and its tag or none).
struct ShownNotice {
  std::int64_t id = 0;
  std::optional<std::string> tag;
  bool operator==(const ShownNotice&) const = default;
  auto operator<=>(const ShownNotice&) const = default;
};

struct NotificationParts {
  std::shared_ptr<LocalNotices> shade;
  std::shared_ptr<NoticeSettings> settings;
  std::shared_ptr<NoticeLock> lock;
  std::shared_ptr<NoticeRows> rows;
  std::shared_ptr<NoticeScreens> screens;
};

// Lives as long as the calls made on it (the composition root keeps one for
// the life of the process).
class Notifications final : public NoticePoster {
 public:
  using RingsForget = std::function<Task<void>(std::optional<std::string> chat, std::optional<std::string> msgUid)>;
  using TagsOf = std::function<Task<std::set<std::string>>(std::string chat)>;
  using WremContainer = db::WremContainer;

  // Empty parts take their stand-ins.
  explicit Notifications(NotificationParts parts);

  // ---- the receive side's poster
  Task<std::optional<std::int64_t>> showMessage(MessageNotice notice) override;
  bool isSharedId(std::int64_t id) override { return id == kSharedNoticeId; }
  Task<bool> ringIsFirst(std::string chat) override;
  Task<void> clearFor(std::string chat, std::set<std::string> tags) override;
  Task<void> clearMessage(std::string uid) override { return clearMessageNotification(std::move(uid)); }

  // ---- posting
  // The id of what was posted, none when nothing was; never fails.
  Task<std::optional<std::int64_t>> showMessageNotification(std::string body, std::optional<std::int64_t> burnAt,
                                                            std::string chat, bool masked,
                                                            std::optional<std::string> uid, std::string tag,
                                                            std::string title);

  // ---- clearing (none of them fails)
  Task<void> clearMessageNotification(std::string uid);
  // Raises the chat's generation and clears it at once. Tags none: the
  // chat's tags are asked of the tags hook.
  Task<void> clearNotificationsFor(std::string chat, std::optional<std::set<std::string>> tags = std::nullopt);
  Task<void> clearAllNotifications(std::string area);
  void forgetFolds();
  // Runs the cancel; when it fails, once more 300 ms later; a second failure
  // is noted under the area.
  Task<void> cancelWithRetry(std::function<Task<void>()> cancel, std::string area);
  Task<void> clearUntaggedShade();
  // Cancels one notification by its id (with the retry); never fails.
  Task<void> cancelNotification(std::int64_t id) { return cancelIn(id, "shade"); }

  // ---- content settings
  Task<bool> loadHideNotifContent(const WremContainer& container = WremContainer::everyday());
  std::optional<bool> hideNotifContentKnown(const WremContainer& container) const;
  Task<void> setHideNotifContent(bool value, const WremContainer& container = WremContainer::everyday());
  Task<bool> loadNotifPlain();
  Task<void> setNotifPlain(bool value);
  Task<std::string> messageChannelId();
  Task<void> nameNotificationChannel();
  // Raised by one on every write of either setting.
  rt::ValueNotifier<int>& hideNotifRevision() { return revision_; }

  // ---- set-up, once at boot
  Task<void> initNotifications(RingsForget ringsForget, TagsOf notifTagsOf);

  // ---- taps
  Task<void> openChatForNotif(std::optional<std::string> payload, std::optional<std::int64_t> id = std::nullopt);
  Task<std::optional<std::string>> notifChatFor(std::string payload);
  Task<std::optional<NotifTarget>> notifTargetFor(std::string chat);

  // ---- the support inbox
  Task<void> showSupportMessage(std::string body, std::string chat, std::optional<std::string> uid, std::string tag,
                                std::string title);
  Task<void> showSupportSummary(bool alert, std::int64_t newChats, std::int64_t newMessages);
  Task<void> clearSupportSummary();

  // ---- permission answers and the home card's hint
  Task<bool> notificationsEnabled();
  Task<bool> openNotificationSettings(std::optional<std::string> channel = std::nullopt);
  Task<bool> notifHintDismissed();
  Task<void> dismissNotifHint();
  Task<void> clearNotifHintDismissal();

  // ---- plain notifications
  Task<void> clearPlainNotification();
  // The user is back in the app: plain notifications go (not for the decoy).
  Task<void> plainSeen();

  // ---- what is kept (for the settings screens and the tests)
  std::vector<std::string> foldChats() const;  // least recently rung first
  const Fold* foldOf(const std::string& chat) const;
  std::map<std::string, int> sharedChats() const { return sharedChats_; }
  std::optional<std::int64_t> sharedBurnAt() const { return sharedBurnAt_; }
  bool sharedLasting() const { return sharedLasting_; }
  std::set<ShownNotice> plainUp() const { return plainUp_; }
  std::int64_t shadeGen() const { return shadeGen_; }
  std::optional<std::int64_t> chatGen(const std::string& chat) const;

 private:
  struct ShownMsg {
    std::string chat;
    std::int64_t id = 0;
    std::optional<std::string> tag;
  };
  struct Snapshot {
    std::int64_t shade = 0;
    std::optional<std::int64_t> chat;
  };

  // The turns.
  Task<std::optional<std::int64_t>> foldTurnOf(std::function<Task<std::optional<std::int64_t>>()> step);
  Task<std::optional<std::int64_t>> plainTurnOf(std::function<Task<std::optional<std::int64_t>>()> step);
  Task<std::optional<std::int64_t>> onTurn(Task<void>& tail, std::function<Task<std::optional<std::int64_t>>()> step,
                                           std::int64_t limitMs, std::string failLine);

  // Folds.
  Task<std::optional<std::int64_t>> ringFold(std::string chat, NoticeLine line, std::string tag, bool support);
  Task<std::optional<std::int64_t>> ringFoldNow(std::string chat, NoticeLine line, bool support, std::string tag);
  Task<void> makeRoom();
  bool foldUp(const Fold& fold);
  Task<bool> postFold(std::shared_ptr<Fold> fold, bool alert, std::function<bool()> stale);
  void dropFold(const std::string& chat);
  void dropFoldOf(const std::shared_ptr<Fold>& fold);
  void noteShownMsg(const std::string& uid, ShownMsg shown);
  Snapshot snapshot(const std::string& chat) const;
  bool staleSince(const Snapshot& s, const std::string& chat) const;
  bool quiet() const;

  // Clearing.
  Task<std::optional<std::int64_t>> clearMessageNow(std::string uid);
  Task<void> clearChatNow(std::string chat, std::optional<std::set<std::string>> tags);
  void leaveShared(const std::set<std::string>& keys);
  void forgetRings(std::optional<std::string> chat, std::optional<std::string> msgUid);
  bool mayRepost(const Fold& fold);
  Task<void> cancelIn(std::int64_t id, std::string area);

  // Shared and plain.
  Task<std::optional<std::int64_t>> ringShared(std::optional<std::int64_t> burnAt, std::string chat,
                                               std::optional<std::string> uid);
  Task<std::optional<std::int64_t>> ringSharedNow(std::optional<std::int64_t> burnAt, std::string chat,
                                                  std::optional<std::string> uid);
  Task<void> postShared(bool alert);
  bool isUp(std::int64_t id);
  void sharedReset();
  void sharedOverNamed(bool post);
  void plainOverNamed();
  void forgetChatFolds();
  Task<std::optional<std::int64_t>> showPlain(std::string chat, std::optional<std::string> uid);
  Task<std::optional<std::int64_t>> postPlain(std::string chat, std::optional<std::string> uid);
  void noteShown(const std::string& chat, ShownNotice shown, const std::optional<std::string>& uid);

  // Settings.
  bool hideKnownEveryday() const;
  bool plainKnown() const { return plainOn_.value_or(false); }
  void maskFolds();

  // Taps.
  Task<void> openTapped(std::string payload, std::optional<std::int64_t> id);
  Task<void> openChatFor(std::string chat, std::optional<std::string> uid);

  NotificationParts parts_;
  RingsForget ringsForget_;
  TagsOf notifTagsOf_;

  // Chat key to fold, least recently rung first.
  std::vector<std::pair<std::string, std::shared_ptr<Fold>>> folds_;
  // Message uid to where it is shown, oldest first (at most 500).
  std::vector<std::pair<std::string, ShownMsg>> shownForMsg_;
  std::map<std::string, std::vector<ShownNotice>> shownFor_;
  std::map<std::string, std::int64_t> chatGen_;
  std::int64_t shadeGen_ = 0;
  Task<void> foldTurn_ = rt::ready();

  std::map<std::string, int> sharedChats_;
  std::vector<std::pair<std::string, std::string>> sharedUids_;  // uid to chat, oldest first
  std::optional<std::int64_t> sharedBurnAt_;
  bool sharedLasting_ = false;

  std::set<ShownNotice> plainUp_;
  Task<void> plainTurn_ = rt::ready();
  std::int64_t lastPlainMicros_ = 0;

  std::map<std::string, bool> hideKnown_;
  std::optional<bool> plainOn_;
  rt::ValueNotifier<int> revision_{0};
  bool supportChannelMade_ = false;
};

}  // namespace velmo::messaging::notify
