#pragma once
// A fixture for filing: a fresh everyday database, the outbox's fakes, a
// vault router over that database, a message path that records what reaches
// it, and recording fakes of filing's own neighbours.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/schema.h"
#include "messaging/filing/early.h"
#include "messaging/filing/filing.h"
#include "messaging/filing/taken_back.h"
#include "messaging/wire/envelope.h"
#include "tests/messaging/outbox_kit.h"
#include "vault/router.h"
#include "vault/router_card.h"

namespace velmo::messaging::test {

// The message path: records each filing that reached it; `during` runs first
// (it may throw, as a failing save does).
struct FakePath final : MessagePath {
  std::vector<FilingContext> filed;
  std::function<void(FilingContext&)> during;
  Task<RouteTo> fileMessage(FilingContext& ctx) override {
    if (during) during(ctx);
    filed.push_back(ctx);
    co_return ctx.route;
  }
};

struct FilingNotices final : NoticePoster {
  std::vector<std::string> cleared;
  Task<std::optional<std::int64_t>> showMessage(MessageNotice) override { co_return std::nullopt; }
  bool isSharedId(std::int64_t) override { return false; }
  Task<bool> ringIsFirst(std::string) override { co_return false; }
  Task<void> clearFor(std::string, std::set<std::string>) override { co_return; }
  Task<void> clearMessage(std::string uid) override {
    cleared.push_back(uid);
    co_return;
  }
};

// Device words by script: `stripped` maps a wire text with words to the text
// without them; `only` holds wire texts that carry nothing else.
struct FakeDeviceWords final : DeviceWords {
  std::map<std::string, std::string> stripped;
  std::set<std::string> only;
  std::vector<std::string> phoneFrames;  // wire texts handed to devPhoneFrames
  bool hasDeviceWords(const std::string& w) override { return stripped.count(w) || only.count(w); }
  bool deviceWordsOnly(const std::string& w) override { return only.count(w) > 0; }
  std::string withoutDeviceWords(const std::string& w) override {
    auto it = stripped.find(w);
    return it == stripped.end() ? w : it->second;
  }
  Task<bool> devPhoneFrames(std::string, std::string wire, DbPtr, bool) override {
    phoneFrames.push_back(wire);
    co_return only.count(wire) > 0;
  }
  DbPtr vaultDevicesDb() override { return nullptr; }
};

// Records the calls of the neighbours whose answers the tests do not script.
struct Calls {
  std::vector<std::string> lines;
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::size_t count(const std::string& prefix) const {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

struct FakeContactArrivals final : ContactArrivals {
  explicit FakeContactArrivals(Calls& c) : calls(c) {}
  Calls& calls;
  Task<void> applyIntro(std::string peer, IntroFrame, DbPtr, std::optional<std::int64_t>) override {
    calls.lines.push_back("intro " + peer);
    co_return;
  }
  Task<void> forgetPeerFc(std::string peer) override {
    calls.lines.push_back("forgetFc " + peer);
    co_return;
  }
  Task<void> resendTo(DbPtr, std::string peer, std::int64_t floor) override {
    calls.lines.push_back("resend " + peer + " " + std::to_string(floor));
    co_return;
  }
};

struct FakeMediaArrivals final : MediaArrivals {
  explicit FakeMediaArrivals(Calls& c) : calls(c) {}
  Calls& calls;
  Task<void> takePhoto(std::string peer, UnwrappedMessage, DbPtr) override {
    calls.lines.push_back("photo " + peer);
    co_return;
  }
  Task<void> photoSweep() override {
    calls.lines.push_back("photoSweep");
    co_return;
  }
  Task<void> dropFetchTakenBack(std::string peer, std::string uid, DbPtr) override {
    calls.lines.push_back("dropFetch " + peer + " " + uid);
    co_return;
  }
};

struct FakeVaultArrivals final : VaultArrivals {
  explicit FakeVaultArrivals(Calls& c) : calls(c) {}
  Calls& calls;
  Task<void> sealArrival(std::string peer, UnwrappedMessage m, std::string, bool, bool, std::optional<Reached>,
                         std::optional<std::int64_t>) override {
    calls.lines.push_back("seal " + peer + " " + m.msgUid.value_or(""));
    co_return;
  }
  Task<void> afterClose() override { co_return; }
  Task<void> afterMove(std::string, std::optional<std::string>) override { co_return; }
};

struct FakeOwnPassOn final : OwnPassOn {
  explicit FakeOwnPassOn(Calls& c) : calls(c) {}
  Calls& calls;
  Task<void> ownPassOn(std::string peer, UnwrappedMessage, std::string, RouteTo) override {
    calls.lines.push_back("passOn " + peer);
    co_return;
  }
};

struct FakeDevArrivals final : DevArrivals {
  std::set<std::string> seats;
  std::function<std::optional<std::string>(const std::string&)> filter = [](const std::string& w) {
    return std::optional<std::string>(w);
  };
  Task<bool> hasSeat(std::string peer) override { co_return seats.count(peer) > 0; }
  std::optional<std::string> inFrame(const std::string&, const std::string& wire) override { return filter(wire); }
};

struct FakeWords final : ChatWords {
  explicit FakeWords(Calls& c) : calls(c) {}
  Calls& calls;
  Task<void> takeShots(std::string, UnwrappedMessage, DbPtr) override { co_return; }
  void shotsHeard(const std::string& peer, const db::ShotsWord&) override { calls.lines.push_back("shotsHeard " + peer); }
  Task<bool> takeCaps(std::string, UnwrappedMessage, DbPtr) override { co_return false; }
  Task<void> memberCaps(std::string, UnwrappedMessage, DbPtr, bool) override { co_return; }
  void typingAnswered(const std::string& peer, const UnwrappedMessage&) override {
    calls.lines.push_back("typingAnswered " + peer);
  }
};

class FilingTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    notices = std::make_shared<FilingNotices>();
    extra.notices = notices;
    devWords = std::make_shared<FakeDeviceWords>();
    dev = std::make_shared<FakeDevArrivals>();
    fports.devices = devWords;
    fports.dev = dev;
    fports.words = std::make_shared<FakeWords>(calls);
    fports.contacts = std::make_shared<FakeContactArrivals>(calls);
    fports.media = std::make_shared<FakeMediaArrivals>(calls);
    fports.vault = std::make_shared<FakeVaultArrivals>(calls);
    fports.own = std::make_shared<FakeOwnPassOn>(calls);
    current = everyday;
    auto d = everyday;
    router = std::make_unique<vault::VaultRouter>(vault::SqlRouterStore([d] { return d->open(); }), nullptr);
  }
  void TearDown() override {
    early_.reset();
    filing_.reset();
    OutboxTest::TearDown();
  }


 public:
  Filing& filing() {
    if (!filing_) {
      make();
      filing_ = std::make_unique<Filing>(
          state, portsNow(), fports, outbox(), frames(), takenBack, [this] { return current; },
          [this]() -> const vault::VaultRouter& { return *router; });
      early_ = std::make_unique<EarlyFrames>(
          state, *filing_, [this] { return current; }, [] { return rt::ready(); }, [] {});
      filing_->bind(path, *early_);
    }
    return *filing_;
  }

  // Hides a peer in the vault (a card in the router), or drops it ("gone").
  void hide(const std::string& peer) {
    vault::RouterCard card;
    card.id = peer;
    card.onion = std::string(56, 'h') + ".onion";
    card.xpub = std::string(64, 'c');
    run(router->store().putHidden(peer, "peer", vault::peerCard(card), now()));
    run(router->load());
  }
  void dropInRouter(const std::string& peer) {
    run(router->store().putHidden(peer, "gone", "{}", now()));
    run(router->load());
  }

  // An arrival from peer of the envelope built from text and args.
  static Incoming arrival(const std::string& peer, const std::string& text, WrapArgs args = {}) {
    Incoming in;
    in.peer = peer;
    in.wire = wrapMessage(text, args);
    in.message = unwrapMessage(in.wire);
    return in;
  }
  RouteTo apply(Incoming in) { return run(filing().applyIncomingPayload(std::move(in))); }

  // Rows.
  void accepted(const std::string& peer, const std::string& onion = "") {
    run(everyday->upsertContact(peer, onion, "x" + peer, 1));
  }
  void stranger(const std::string& peer) { run(everyday->upsertContact(peer, "", "x" + peer, 0)); }
  void incoming(const std::string& peer, const std::string& uid, const std::string& text = "hello",
                std::optional<std::string> group = std::nullopt) {
    db::SaveMessage opts;
    opts.groupId = std::move(group);
    run(everyday->saveMessage(peer, "in", text, uid, now(), opts));
  }
  void outgoing(const std::string& peer, const std::string& uid, std::int64_t sentAt) {
    db::SaveMessage opts;
    opts.sentAt = sentAt;
    run(everyday->saveMessage(peer, "out", "out text", uid, sentAt, opts));
  }
  std::optional<db::Row> row(const std::string& uid) {
    db::Db d = run(everyday->open());
    auto rows = run(d->query("SELECT * FROM messages WHERE msg_uid = ?", db::Args{uid}));
    if (rows.empty()) return std::nullopt;
    return rows[0];
  }
  std::vector<db::Reaction> reactionsOf(const std::string& uid) {
    auto all = run(everyday->loadReactionsFor({uid}));
    return all.count(uid) ? all[uid] : std::vector<db::Reaction>{};
  }
  void sql(const std::string& text, db::Args args = {}) {
    db::Db d = run(everyday->open());
    run(d->execute(text, args));
  }

  ArrivalState state;
  TakenBack takenBack;
  FakePath path;
  FilingPorts fports;
  Calls calls;
  std::shared_ptr<FilingNotices> notices;
  std::shared_ptr<FakeDeviceWords> devWords;
  std::shared_ptr<FakeDevArrivals> dev;
  DbPtr current;  // the session's current database
  std::unique_ptr<vault::VaultRouter> router;
  std::unique_ptr<Filing> filing_;
  std::unique_ptr<EarlyFrames> early_;
};

}  // namespace velmo::messaging::test
