#pragma once
// Composer drafts: what was typed into a chat and not sent, kept per chat in
// the chat's container database. A change is written 400 ms after the last
// one; a chat being moved between containers holds its writes until the move
// ends; a draft typed under a disappearing time vanishes after that time; a
// wipe forgets everything without writing. A write that fails is tried again
// while the chat's database stays open. Interface thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/draft_rows.h"
#include "app/db/ports.h"
#include "messaging/ports.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::messaging {

using db::Draft;

// Equal body, reply and disappearing time (the change time is not compared).
bool sameAs(const Draft& a, const Draft& b);
// The draft has a disappearing time and it ran out by now.
bool burnt(const Draft& d, std::int64_t nowMs);

struct KeptDraft {
  std::optional<Draft> draft;
  bool read = false;  // false: the read failed (the composer stays as it is)
};

class DraftKeeper {
 public:
  // The debounce of writes and the first wait before a failed write is tried again.
  static constexpr std::int64_t kDebounceMs = 400;
  static constexpr std::int64_t kRetryFirstMs = 1'000;
  static constexpr std::int64_t kRetryMostMs = 60'000;

  DraftKeeper() = default;
  DraftKeeper(const DraftKeeper&) = delete;
  DraftKeeper& operator=(const DraftKeeper&) = delete;

  // "p" or "g", the container id, "|" and the chat id.
  static std::string key(const std::string& containerId, const std::string& id, bool group);

  // The composer changed (clock: the chat's disappearing time changed; burnKnown:
  // the screen has read that time).
  void typedDraft(DbPtr db, std::string id, Draft draft, bool clock, bool group, bool burnKnown);
  Task<void> dropDraft(DbPtr db, std::string id, bool group);
  // Writes the chat's waiting draft at once.
  Task<void> writeDraftNow(DbPtr db, std::string id, bool group);
  std::optional<Draft> heldDraft(const std::string& containerId, const std::string& id, bool group);
  Task<KeptDraft> readKeptDraft(DbPtr db, std::string id, bool group);
  // Writes every waiting draft at once (of that container only, when given).
  Task<void> flushDrafts(std::optional<std::string> only = std::nullopt);
  Task<void> restartKeepingDrafts(std::function<Task<void>()> restart);
  // Holds the chats' drafts during a move; the release works once.
  std::function<void()> holdDraftsOf(const std::vector<std::string>& ids);
  void forgetAllDrafts();
  void forgetDrafts(const std::string& containerId);
  Task<void> settleDrafts(std::string containerId);
  // The older copy of typed texts in the secure store, taken into the everyday
  // database once.
  Task<void> restoreKeptDrafts(DbPtr db);
  using ChatTest = std::function<bool(const std::string& id, bool group)>;
  using ChatGone = std::function<void(const std::string& containerId, const std::string& id, bool group)>;
  Task<void> sweepDrafts(DbPtr db, ChatGone gone = nullptr, ChatTest onScreen = nullptr,
                         std::optional<std::vector<db::SpentDraft>> spent = std::nullopt);

  // Increased after each stored write or drop.
  rt::ValueNotifier<std::int64_t> draftsRevision{0};
  bool forgotten() const { return forgotten_; }
  bool waiting(const std::string& key) const { return waiting_.count(key) > 0; }

 private:
  struct Waiting {
    DbPtr db;
    std::string id;
    bool group = false;
    Draft draft;
    rt::Timer timer;
    int tries = 0;  // failed writes so far
  };
  Task<void> write(std::string key);
  void startWrite(const std::string& key);
  void bump() { draftsRevision.setValue(draftsRevision.value() + 1); }
  bool heldForMove(const std::string& id) const { return moving_.count(id) > 0; }

  std::map<std::string, Draft> held_;
  std::map<std::string, Waiting> waiting_;
  std::map<std::string, int> moving_;
  std::set<std::string> putOff_;
  bool forgotten_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The process's keeper.
DraftKeeper& drafts();

// The data layer's draft keeper: the burn sweep's drafts part and a chat's draft
// dropped with its group, over a keeper. onScreen and gone are the app's chat
// on screen and composer emptying (none: no chat counts as on screen).
class KeeperDataDrafts final : public db::Drafts {
 public:
  KeeperDataDrafts(std::function<DraftKeeper&()> keeper, DraftKeeper::ChatTest onScreen = nullptr,
                   DraftKeeper::ChatGone gone = nullptr);
  Task<void> sweep(db::WremDb& db, std::int64_t now) override;
  Task<void> drop(db::WremDb& db, const std::string& chatId, bool group) override;

 private:
  std::function<DraftKeeper&()> keeper_;
  DraftKeeper::ChatTest onScreen_;
  DraftKeeper::ChatGone gone_;
};

}  // namespace velmo::messaging
