#pragma once
// The chat model over a real everyday database and the virtual clock, with
// scripted neighbours: seals and proofs of work that wait for the test to
// answer them, a router that answers what the test sets, and the link states.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/db/session.h"
#include "messaging/wire/envelope.h"
#include "screens/chat_screen_model.h"
#include "tests/app/db/db_fixture.h"
#include "ui/navigator.h"

namespace velmo::screens::chat::test {

using db::test::run;

struct ScriptedChat final : ChatNeighbours {
  db::SessionPtr s;
  std::set<std::string> claims;
  bool quiet = false, held = false, card = false;
  bool tor = true, link = true, net = true, readsBlocked = false;
  std::optional<std::string> line;
  std::set<std::string> inflight;
  bool haveSession = false;
  bool blockedAny = false;
  // Seals and proofs wait for the test while hold is set; else they answer at once.
  bool holdSeals = false, holdPows = false;
  std::deque<rt::Completer<SealedText>> seals;
  std::deque<rt::Completer<std::int64_t>> pows;
  std::vector<std::string> envelopes;  // in the order they were sealed
  std::vector<std::string> ground;     // texts whose proof was asked
  std::map<std::string, SealFault> faults;  // error text → kind
  std::string routeAnswer = "ok";
  std::vector<RouteAsk> routed;
  ChatHelloWait hello;
  std::vector<std::string> traces;
  int refreshed = 0, changedChats = 0;
  std::optional<std::int64_t> answered;
  bool awaitsAnswer = false;

  db::SessionPtr session() override { return s; }
  bool claimSend(const std::string& uid) override { return claims.insert(uid).second; }
  void releaseSend(const std::string& uid) override { claims.erase(uid); }
  bool sendClaimed(const std::string& uid) override { return claims.count(uid) > 0; }
  bool waitsForCard(const std::string&) override { return card; }
  bool everydayHeld() override { return held; }
  bool quietContainer() override { return quiet; }
  bool mediaInflight(const std::string& uid) override { return inflight.count(uid) > 0; }
  bool torReady() override { return tor; }
  bool linkUp() override { return link; }
  bool online() override { return net; }
  bool sendReadsBlocked() override { return readsBlocked; }
  std::optional<std::string> sendLine() override { return line; }
  Task<bool> hasSessionWith(std::string) override { co_return haveSession; }
  Task<std::int64_t> grindPow(std::string text) override {
    ground.push_back(text);
    if (!holdPows) return rt::ready<std::int64_t>(7);
    pows.emplace_back();
    return pows.back().task();
  }
  messaging::SenderInfo sender() override { return {.wremId = std::string("me")}; }
  Task<std::optional<std::string>> sharedBadge() override { co_return std::nullopt; }
  Task<SealedText> seal(std::string, std::string envelope) override {
    if (!holdSeals) {
      envelopes.push_back(envelope);
      return rt::ready(SealedText{.cipher = "sealed:" + envelope, .ident = 0});
    }
    seals.emplace_back();
    auto done = seals.back().task();
    // The envelope counts as sealed when its answer comes.
    return done.then([this, envelope](SealedText t) {
      envelopes.push_back(envelope);
      return t;
    });
  }
  SealFault sealFault(std::exception_ptr e) override {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      auto it = faults.find(x.what());
      return it == faults.end() ? SealFault::other : it->second;
    }
  }
  Task<ChatHelloWait> helloWaitOf(std::string) override { co_return hello; }
  Task<bool> blockedAnywhere(std::string) override { co_return blockedAny; }
  Task<std::string> routeText(RouteAsk ask) override {
    routed.push_back(ask);
    co_return routeAnswer;
  }
  std::optional<std::int64_t> waitFrom(const std::string&, std::optional<std::int64_t> oldest) override {
    if (!oldest || awaitsAnswer) return std::nullopt;
    if (!answered) return oldest;
    return std::max(*answered, *oldest);
  }
  std::vector<std::string> frames;  // "react uid emoji", "edit uid text", "unsend uid"
  std::vector<std::string> cancelled, dropsBack;
  Task<void> reactInChat(std::string, std::string uid, std::string emoji) override {
    frames.push_back("react " + uid + " " + emoji);
    co_return;
  }
  Task<void> editInChat(std::string, std::string uid, std::string text) override {
    frames.push_back("edit " + uid + " " + text);
    co_return;
  }
  Task<void> unsendInChat(std::string, std::string uid) override {
    frames.push_back("unsend " + uid);
    co_return;
  }
  Task<void> takeDropBackOf(std::string uid) override {
    dropsBack.push_back(uid);
    co_return;
  }
  void cancelMediaSend(const std::string& uid) override { cancelled.push_back(uid); }
  void refreshContacts() override { ++refreshed; }
  std::vector<std::string> notificationsCleared;
  void clearNotificationsFor(const std::string& peer) override { notificationsCleared.push_back(peer); }
  void chatChanged(const std::string&) override { ++changedChats; }
  void trace(const std::string& l) override { traces.push_back(l); }

  // The chat on screen, as the messaging layer would hold it ("" while none).
  std::string claimed;
  std::vector<std::string> claimsMade;  // "claim peer" / "release peer", in order
  bool shut = false;
  void claimChat(const std::string& peer) override {
    claimed = peer;
    claimsMade.push_back("claim " + peer);
  }
  void releaseChat(const std::string& peer) override {
    if (claimed == peer) claimed.clear();
    claimsMade.push_back("release " + peer);
  }
  bool lockShut() override { return shut; }
  // The lifecycle the test moves (in front at first).
  struct Life final : messaging::chat::ScreenLife {
    std::optional<bool> front = true;
    rt::Subject<bool> moved;
    std::optional<bool> inFront() const override { return front; }
    rt::Subscription listen(std::function<void(bool)> fn) override {
      return moved.listen([fn = std::move(fn)](const bool& f) { fn(f); });
    }
    void set(bool f) {
      front = f;
      moved.add(f);
    }
  };
  std::shared_ptr<Life> lifeNow = std::make_shared<Life>();
  messaging::chat::ScreenLife& life() override { return *lifeNow; }
  std::shared_ptr<rt::Notifier> state = std::make_shared<rt::Notifier>();
  rt::Subscription listenState(std::function<void()> changed) override {
    auto handle = std::make_shared<rt::ListenerHandle>(rt::listen(*state, std::move(changed)));
    return rt::Subscription([handle] { handle->reset(); });
  }
  // The chat's revision: a test moves it with the state when it stores behind the page.
  std::int64_t rev = 0;
  std::int64_t chatRev(const std::string&) override { return rev; }
  // In front: the top route of its navigator (a page without one counts as in front).
  bool pageInFront(ui::BuildContext& ctx) override {
    const ui::Route* route = ui::routeOf(ctx);
    return !route || route->isCurrent();
  }

  // The standing's answers, in order: "accept peer", "block peer",
  // "unblock peer", "ack peer". Blocking writes the row as the app does.
  std::vector<std::string> answers;
  Task<void> afterAccept(std::string peer) override {
    answers.push_back("accept " + peer);
    co_return;
  }
  Task<void> block(std::string peer) override {
    answers.push_back("block " + peer);
    co_await s->setBlocked(peer, true);
  }
  Task<void> unblock(std::string peer) override {
    answers.push_back("unblock " + peer);
    co_await s->setBlocked(peer, false);
  }
  // Set: the acknowledgement's retry waits until the test completes it.
  std::optional<rt::Completer<void>> ackHeld;
  Task<void> retryAck(std::string peer) override {
    answers.push_back("ack " + peer);
    if (ackHeld) co_await ackHeld->task();
  }
  std::string vouchNames(const std::vector<std::string>& names) override {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
  }
  std::shared_ptr<TrustNeighbours> trustNow;
  std::shared_ptr<TrustNeighbours> trust() override {
    if (!trustNow) trustNow = std::make_shared<NotYetTrustNeighbours>();
    return trustNow;
  }

  // The contact pages opened ("peer key name"), and what the page changes before it closes.
  std::vector<std::string> contactPages;
  std::function<void()> whileContactPageOpen;
  // The media layers: a scripted one where the test sets it, else the stand-in.
  std::shared_ptr<ChatMediaNeighbours> mediaNow;
  std::shared_ptr<ChatMediaNeighbours> media() override { return mediaNow ? mediaNow : notYetChatMedia(); }
  // Pins and words targets: a scripted one where the test sets it, else the stand-in.
  std::shared_ptr<ChatToolNeighbours> toolsNow;
  std::shared_ptr<ChatToolNeighbours> tools() override { return toolsNow ? toolsNow : notYetChatTools(); }
  Task<void> openContactPage(ui::BuildContext&, std::string peer, std::string theirKey,
                             std::optional<std::string> nickname) override {
    contactPages.push_back(peer + " " + theirKey + " " + nickname.value_or("-"));
    if (whileContactPageOpen) whileContactPageOpen();
    co_return;
  }
};

class ChatTest : public db::test::DbTest {
 protected:
  static constexpr const char* kPeer = "peer1";
  void SetUp() override {
    DbTest::SetUp();
    // The everyday container keeps its own key item: a raw key there opens
    // without a key derivation.
    const std::string raw = "x'" + std::string(64, 'b') + "'";
    run(store_->write(db::WremContainer::everyday().keyItem, rt::SecureString(raw)));
    dbp = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    dbs_.push_back(dbp);
    run(dbp->open());
    n.s = db::Session::plain(dbp);
    run(dbp->upsertContact(kPeer, "peer.onion", "xk", 1));
  }
  void TearDown() override {
    // Sends still running hold the model: they end before the neighbours
    // and the database they use go.
    for (int i = 0; i < 5000 && model && model.use_count() > 1; ++i) {
      rt::pumpFor(std::chrono::milliseconds(1));
      clock_->advance(0);
    }
    if (model) model->dispose();
    model.reset();
    DbTest::TearDown();
  }
  std::int64_t now() { return clock_->nowMs(); }
  std::shared_ptr<ChatModel> open(ChatOpen o = {}) {
    if (o.peerId.empty()) o.peerId = kPeer;
    model = ChatModel::make(n, o);
    return model;
  }
  // Stores one message of the chat; answers its row id.
  std::int64_t store(const std::string& dir, const std::string& text, std::optional<std::string> uid,
                     std::int64_t writtenAt, db::SaveMessage o = {}) {
    return run(dbp->saveMessage(kPeer, dir, text, uid, writtenAt, o));
  }
  // Stores n messages "m0".."m<n-1>", one second apart, the last one a minute ago.
  void storeMany(int count, const std::string& dir = "in") {
    const std::int64_t first = now() - 60'000 - std::int64_t(count) * 1000;
    std::vector<db::Stmt> rows;
    for (int i = 0; i < count; ++i) {
      const std::int64_t at = first + std::int64_t(i) * 1000;
      rows.push_back({"INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at, msg_uid) "
                      "VALUES (?, ?, ?, ?, ?, ?)",
                      db::Args{kPeer, dir, "m" + std::to_string(i), at, at, "u" + std::to_string(i)}});
    }
    db::Db d = run(dbp->open());
    run(d->batch(rows));
  }
  void exec(const std::string& sql, db::Args args = {}) {
    db::Db d = run(dbp->open());
    run(d->execute(sql, args));
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& r : model->messages) out.push_back(r->text);
    return out;
  }
  MsgPtr row(const std::string& uid) const {
    auto it = model->byUid.find(uid);
    return it == model->byUid.end() ? nullptr : it->second;
  }
  // The neighbours as a new chat finds them (the same database).
  void resetNeighbours() {
    ScriptedChat fresh;
    fresh.s = n.s;
    n = fresh;
  }

  std::shared_ptr<db::WremDb> dbp;
  ScriptedChat n;
  std::shared_ptr<ChatModel> model;
};

}  // namespace velmo::screens::chat::test
