#pragma once
// A recording poster and fakes of the notifications' other neighbours: the
// settings in a map, the lock over a real lock guard with its quiet and decoy
// flags, rows in maps, and screens that record what they open.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/common.h"
#include "messaging/notify/notifications.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "vault/lock_guard.h"

namespace velmo::messaging::notify::test {

struct Posted {
  std::string op;  // "show", "cancel", "cancelAll"
  std::int64_t id = 0;
  std::optional<std::string> title;
  std::string body;
  std::string payload;
};

class RecordingShade final : public LocalNotices {
 public:
  Task<void> show(std::int64_t id, std::optional<std::string> title, std::string body,
                  std::string payload) override {
    calls.push_back({"show", id, std::move(title), std::move(body), std::move(payload)});
    return answer();
  }
  Task<void> cancel(std::int64_t id) override {
    calls.push_back({"cancel", id, std::nullopt, "", ""});
    return answer();
  }
  Task<void> cancelAll() override {
    calls.push_back({"cancelAll", 0, std::nullopt, "", ""});
    return answer();
  }
  Task<void> initialise(std::string defaultActionName, NoticeTap onTap) override {
    actionName = std::move(defaultActionName);
    tap = std::move(onTap);
    return rt::ready();
  }

  std::vector<Posted> shows() const {
    std::vector<Posted> out;
    for (const auto& c : calls)
      if (c.op == "show") out.push_back(c);
    return out;
  }
  std::vector<std::int64_t> cancels() const {
    std::vector<std::int64_t> out;
    for (const auto& c : calls)
      if (c.op == "cancel") out.push_back(c.id);
    return out;
  }

  std::vector<Posted> calls;
  // Answers taken in order by the calls (ok when empty); "fail" fails the
  // call, "hold" keeps it waiting in held.
  std::deque<std::string> script;
  std::vector<rt::Completer<void>> held;
  std::string actionName;
  NoticeTap tap;

 private:
  Task<void> answer() {
    if (script.empty()) return rt::ready();
    const std::string a = script.front();
    script.pop_front();
    if (a == "fail") return rt::failedWith<void>(std::runtime_error("the shade said no"));
    if (a == "hold") {
      rt::Completer<void> c;
      held.push_back(c);
      return c.task();
    }
    return rt::ready();
  }
};

class MapSettings final : public NoticeSettings {
 public:
  Task<std::optional<bool>> readBool(std::string key) override {
    reads.push_back(key);
    auto it = values.find(key);
    if (it == values.end()) return rt::ready(std::optional<bool>());
    return rt::ready(std::optional<bool>(it->second));
  }
  Task<void> writeBool(std::string key, bool value) override {
    values[key] = value;
    return rt::ready();
  }
  Task<void> remove(std::string key) override {
    values.erase(key);
    return rt::ready();
  }
  std::map<std::string, bool> values;
  std::vector<std::string> reads;
};

class TestLock final : public NoticeLock {
 public:
  bool quietNow() override { return quiet; }
  bool decoyInUse() override { return decoy; }
  Task<void> afterUnlock(std::function<Task<void>()> work, std::string key) override {
    return guard.afterUnlock(std::move(work), std::move(key));
  }
  Task<void> anyUnlock() override { return guard.anyUnlock(); }
  void unlock() {
    locked = false;
    guard.lifted();
  }

  bool quiet = false;
  bool decoy = false;
  bool locked = false;
  vault::LockGuard guard{[this] { return locked; }};
};

class MapRows final : public NoticeRows {
 public:
  Task<std::optional<std::string>> chatOfTag(std::string tag) override {
    auto it = chats.find(tag);
    if (it == chats.end()) return rt::ready(std::optional<std::string>());
    return rt::ready(std::optional<std::string>(it->second));
  }
  Task<std::optional<std::string>> ringOf(std::int64_t id, std::string chat) override {
    auto it = rings.find({id, chat});
    if (it == rings.end()) return rt::ready(std::optional<std::string>());
    return rt::ready(std::optional<std::string>(it->second));
  }
  Task<bool> groupExists(std::string group) override { return rt::ready(groups.count(group) > 0); }
  Task<std::optional<Row>> listedContact(std::string peer) override {
    auto it = listed.find(peer);
    if (it == listed.end()) return rt::ready(std::optional<Row>());
    return rt::ready(std::optional<Row>(it->second));
  }
  Task<std::optional<Row>> contactRow(std::string peer) override {
    auto it = contacts.find(peer);
    if (it == contacts.end()) return rt::ready(std::optional<Row>());
    return rt::ready(std::optional<Row>(it->second));
  }
  std::map<std::string, std::string> chats;
  std::map<std::pair<std::int64_t, std::string>, std::string> rings;
  std::set<std::string> groups;
  std::map<std::string, Row> listed;
  std::map<std::string, Row> contacts;
};

class RecordingScreens final : public NoticeScreens {
 public:
  bool hasNavigator() override { return navigator; }
  std::optional<std::string> currentChatPeer() override { return onScreen; }
  void openChatList() override { opened.push_back("list"); }
  Task<void> openChat(std::string chat, NotifTarget target, std::optional<std::string> uid) override {
    const char* kind = target.kind == NotifTarget::Kind::chat    ? "chat"
                       : target.kind == NotifTarget::Kind::group ? "group"
                                                                 : "requests";
    opened.push_back(std::string(kind) + " " + chat + " @" + uid.value_or("-"));
    return rt::ready();
  }
  Task<void> openSupport(std::string rest) override {
    opened.push_back("support " + rest);
    return rt::ready();
  }
  Task<void> openDevChat(std::string chat, std::optional<std::string> uid) override {
    opened.push_back("dev " + chat + " @" + uid.value_or("-"));
    return rt::ready();
  }
  bool navigator = true;
  std::optional<std::string> onScreen;
  std::vector<std::string> opened;
};

// A chat's tag in the tests: its key and a dot, padded to 32 characters.
inline std::string testTag(const std::string& chat) {
  std::string t = chat + ".";
  while (t.size() < 32) t += "0";
  return t.substr(0, 32);
}

class NoticesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::setNoteSink([this](const std::string& line) { notes.push_back(line); });
  }
  void TearDown() override { db::setNoteSink(nullptr); }

  Notifications& notices() {
    if (!made) {
      made = std::make_unique<Notifications>(NotificationParts{shade, settings, lock, rows, screens});
      auto init = made->initNotifications(
          [this](std::optional<std::string> chat, std::optional<std::string> uid) {
            forgotten.push_back(chat.value_or("-") + "/" + uid.value_or("-"));
            return rt::ready();
          },
          [this](std::string chat) {
            tagAsks.push_back(chat);
            return rt::ready(tagsOf[chat]);
          });
      EXPECT_TRUE(init.done());
    }
    return *made;
  }
  // Content shown (hidden content off, plain off).
  void showContent() { settings->values[kHideContentKey] = false; }

  // A chat message through the poster; its answer.
  std::optional<std::int64_t> ring(const std::string& chat, const std::string& uid, bool vault = false,
                                   std::optional<std::int64_t> burnAt = std::nullopt) {
    auto t = post(chat, uid, vault, burnAt);
    EXPECT_TRUE(t.done());
    return t.get();
  }
  Task<std::optional<std::int64_t>> post(const std::string& chat, const std::string& uid, bool vault = false,
                                         std::optional<std::int64_t> burnAt = std::nullopt) {
    MessageNotice n;
    n.body = "text of " + uid;
    n.burnAt = burnAt;
    n.chat = chat;
    n.vault = vault;
    n.uid = uid;
    n.tag = tagOf(chat);
    n.title = "name of " + chat;
    return notices().showMessage(std::move(n));
  }
  static std::string tagOf(const std::string& chat) { return testTag(chat); }
  int noted(const std::string& line) const { return int(std::count(notes.begin(), notes.end(), line)); }

  rt::ScopedVirtualClock clock;
  std::shared_ptr<RecordingShade> shade = std::make_shared<RecordingShade>();
  std::shared_ptr<MapSettings> settings = std::make_shared<MapSettings>();
  std::shared_ptr<TestLock> lock = std::make_shared<TestLock>();
  std::shared_ptr<MapRows> rows = std::make_shared<MapRows>();
  std::shared_ptr<RecordingScreens> screens = std::make_shared<RecordingScreens>();
  std::unique_ptr<Notifications> made;
  std::vector<std::string> notes;
  std::vector<std::string> forgotten;
  std::vector<std::string> tagAsks;
  std::map<std::string, std::set<std::string>> tagsOf;
};

}  // namespace velmo::messaging::notify::test
