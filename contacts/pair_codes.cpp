#include "contacts/pair_codes.h"

#include <utility>

#include "contacts/invites.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/not_yet.h"
#include "ui/pair_code_input.h"

namespace velmo::contacts {

// ---- The own invite of an exchange ---------------------------------------------------------------------------------

const db::InviteRow* pairRowOf(const engine::PairMine& mine) { return std::any_cast<db::InviteRow>(&mine.row); }

engine::PairMine pairMineOf(const db::InviteRow& row) { return engine::PairMine{row.link, row}; }

db::Row pairOutRow(const db::InviteRow& row) {
  db::Row r;
  r.set("ident", row.ident);
  r.set("id", row.id);
  r.set("kind", row.kind);
  r.set("issued", row.issued);
  r.set("expires", row.expires);
  r.set("used_at", row.usedAt);
  r.set("retired_at", row.retiredAt);
  r.set("spk_id", row.spkId);
  r.set("kyber_id", row.kyberId);
  r.set("ec_id", row.ecId);
  r.set("link", row.link);
  r.set("qr", row.qr);
  r.set("never_expires", row.neverExpires ? 1 : 0);
  return r;
}

// ---- PairContacts ------------------------------------------------------------------------------------------------

PairContacts::PairContacts(std::shared_ptr<PairKeeper> keeper, PairLinkAdd add,
                           std::function<rt::Task<void>()> refresh, std::shared_ptr<IntakeNeeds> readers)
    : keeper_(std::move(keeper)), add_(std::move(add)), refresh_(std::move(refresh)), readers_(std::move(readers)) {}

rt::Task<std::optional<engine::PairMine>> PairContacts::pairInvite() { return keeper_->pairInvite(); }

rt::Task<void> PairContacts::pairHold(const engine::PairMine& mine, const engine::PairPeer& peer) {
  return keeper_->pairHold(mine, peer);
}

rt::Task<engine::PairAdded> PairContacts::addByLink(const std::string& link, const engine::PairMine* pairing) {
  IntakeOptions options;
  if (pairing) {
    // Only a stored one-time invite lends itself to the pair-code add; without
    // one the peer is added as from any v4 link.
    if (const db::InviteRow* row = pairRowOf(*pairing)) options.pairOut = pairOutRow(*row);
  }
  return [](PairLinkAdd add, std::string text, IntakeOptions how) -> rt::Task<engine::PairAdded> {
    auto adding = add(std::move(text), std::move(how));
    LinkAnswer answer = co_await adding;
    co_return engine::PairAdded{answer.message, answer.added};
  }(add_, link, std::move(options));
}

rt::Task<void> PairContacts::refreshContacts() { return refresh_ ? refresh_() : rt::ready(); }

rt::Task<void> PairContacts::pairDrop(const engine::PairMine& mine) { return keeper_->pairDrop(mine); }

std::optional<engine::ReadInvite> PairContacts::readInvite(const std::string& link) {
  auto read = v4OfLink(link, *readers_);
  const auto* invite = std::get_if<signal::LsInvite>(&read);
  if (!invite) return std::nullopt;
  engine::ReadInvite out;
  out.oneTime = (invite->flags & 1u) != 0;
  out.hasBundle = invite->block.has_value();
  if (auto fields = v4Parsed(*invite, *readers_, true)) out.id = fields->at("id");
  out.invite = *invite;
  return out;
}

// ---- The decoy container's calls ---------------------------------------------------------------------------------

namespace {

class QuietPairCalls final : public engine::PairCodeCalls {
 public:
  QuietPairCalls(DecoyPairLook look, PairDigitDraw draw) : look_(std::move(look)), draw_(std::move(draw)) {}

  rt::Task<std::optional<engine::PairMine>> ownInvite() override {
    return rt::ready(std::optional<engine::PairMine>(engine::PairMine{}));
  }
  rt::Task<std::string> shareCode(std::vector<std::uint8_t>) override {
    std::string digits;
    for (std::size_t i = 0; i < ui::kPairCodeDigits; ++i) digits.push_back(char('0' + draw_(10) % 10));
    state_->prefix = digits.substr(0, 2);
    state_->sharing = true;
    return [](DecoyPairLook look, std::string prefix, std::string shown) -> rt::Task<std::string> {
      auto looking = look(std::move(prefix));
      const std::string answer = co_await looking;
      if (answer != "look") co_return std::string("error: unreached");
      co_return "ok 0 " + shown;
    }(look_, state_->prefix, ui::pairCodeShown(digits));
  }
  rt::Task<std::string> joinCode(std::string code, std::vector<std::uint8_t>) override {
    state_->prefix = code.substr(0, std::min<std::size_t>(2, code.size()));
    return rt::ready(std::string("ok 0"));
  }
  rt::Task<std::string> stepRun(std::int64_t) override {
    return [](DecoyPairLook look, std::shared_ptr<State> state) -> rt::Task<std::string> {
      auto looking = look(state->prefix);
      std::string answer = co_await looking;
      if (state->sharing && answer == "look") co_return std::string("wait 0");
      co_return answer;
    }(look_, state_);
  }
  void closeRun(std::int64_t) override {}
  std::optional<engine::PairPeer> peerOfBytes(const std::vector<std::uint8_t>&) override { return std::nullopt; }
  rt::Task<void> holdMatch(const engine::PairMine&, const engine::PairPeer&) override { return rt::ready(); }
  rt::Task<engine::PairAdded> addPeer(const engine::PairPeer&, const engine::PairMine&, bool) override {
    return rt::ready(engine::PairAdded{"", false});
  }
  rt::Task<void> dropInvite(const engine::PairMine&) override { return rt::ready(); }

 private:
  struct State {
    std::string prefix;
    bool sharing = false;
  };
  DecoyPairLook look_;
  PairDigitDraw draw_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

std::shared_ptr<engine::PairCodeCalls> quietPairHooks(DecoyPairLook look, PairDigitDraw draw) {
  if (!look) look = [](std::string prefix) { return engine::decoyPairLook(std::move(prefix)); };
  if (!draw) draw = InviteRandom::secure().below;
  return std::make_shared<QuietPairCalls>(std::move(look), std::move(draw));
}

std::shared_ptr<engine::PairCodeCalls> pairHooks(bool decoyServing,
                                                 const std::function<std::shared_ptr<engine::PairCodeCalls>()>& working,
                                                 DecoyPairLook look) {
  if (decoyServing) return quietPairHooks(std::move(look));
  return working();
}

// ---- The sharer's add --------------------------------------------------------------------------------------------

rt::Task<LinkAnswer> addByPairCode(IntakeNeeds& needs, IntakeHost& host, PairKeeper& keeper, PairAdd add) {
  const std::string id = add.id;
  const db::InviteRow own = db::InviteRow::of(add.pairOut);
  const Bytes key = add.invite.identityKey;

  auto accRead = host.isAccepted(id);
  const bool accepted = co_await accRead;
  bool asked = false;
  if (!accepted) {
    auto askRead = host.askedBefore(id);
    asked = co_await askRead;
  }
  auto rowRead = host.contactRow(id);
  const std::optional<db::Row> row = co_await rowRead;

  // A Signal session with this very key already stands: nothing is expected
  // through the own invite.
  bool stands = false;
  {
    auto boundRead = needs.boundIdentity(id);
    const std::optional<Bytes> bound = co_await boundRead;
    if (bound && sameBytes(*bound, key)) {
      auto has = needs.hasSessionWith(id);
      stands = co_await has;
    }
  }

  const std::string onion = row ? (*row)["onion"].text() : "";
  {
    auto writing = host.upsertContact(id, onion, add.xpub, asked);
    co_await writing;
  }
  if (add.tookTomb) {
    auto t = needs.untomb(id);
    co_await t;
  }
  {
    auto shut = needs.untombShut(id);
    co_await shut;
  }
  {
    auto note = needs.noteHowAdded(id, accepted, false, add.tookName, add.tookTomb);
    co_await note;
  }

  if (stands) {
    auto dropping = keeper.pairDrop(pairMineOf(own));
    co_await dropping;
    auto sub = host.subscribePeer(id, true);
    co_await sub;
  } else {
    auto seeing = keeper.sawKey(id, key);
    co_await seeing;
    auto opening = keeper.pairOpen(own, rt::toHex(key));
    co_await opening;
  }

  if (asked) {
    auto acc = needs.afterAccept(id);
    co_await acc;
  }
  {
    auto refresh = host.refreshContacts();
    co_await refresh;
  }
  if (accepted) {
    host.openAddedChatLater(id);
  } else {
    auto inbox = needs.inboxChatOf(id);
    const bool inInbox = co_await inbox;
    if (inInbox)
      host.askInboxMove(id);
    else
      host.openAddedChatLater(id);
  }
  if (accepted) co_return LinkAnswer{loc::l10n().appAlreadySaved(id), true};
  co_return LinkAnswer{"", true};
}

// ---- PairCodes ---------------------------------------------------------------------------------------------------

namespace {

class IdlePairRun final : public PairRun {
 public:
  rt::Task<void> cancel() override { return rt::ready(); }
  std::optional<std::int64_t> burnsAt() const override { return std::nullopt; }
};

class NotYetPairRuns final : public rt::NotYet {
 public:
  NotYetPairRuns() : rt::NotYet("PairRun") {}
  std::shared_ptr<PairRun> make() {
    asked("share");
    return std::make_shared<IdlePairRun>();
  }
};

void cancelSoon(const std::shared_ptr<PairRun>& run) {
  if (run) rt::detach(run->cancel(), "pair run cancel");
}

}  // namespace

PairCodes::PairCodes(PairRunMaker share) : share_(std::move(share)) {
  if (!share_) {
    auto stand = std::make_shared<NotYetPairRuns>();
    share_ = [stand](std::shared_ptr<engine::PairCodeCalls>) { return stand->make(); };
  }
}

PairCodes::~PairCodes() {
  for (auto& [key, run] : runs_) cancelSoon(run);
}

std::shared_ptr<PairRun> PairCodes::begin(const std::string& key, std::shared_ptr<engine::PairCodeCalls> hooks) {
  auto old = runs_.find(key);
  if (old != runs_.end()) {
    std::shared_ptr<PairRun> was = std::move(old->second);
    runs_.erase(old);
    cancelSoon(was);
  }
  std::shared_ptr<PairRun> run = share_(std::move(hooks));
  runs_[key] = run;
  notifyListeners();
  return run;
}

void PairCodes::drop(const std::string& key) {
  auto it = runs_.find(key);
  if (it == runs_.end()) return;
  std::shared_ptr<PairRun> was = std::move(it->second);
  runs_.erase(it);
  cancelSoon(was);
  notifyListeners();
}

std::shared_ptr<PairRun> PairCodes::of(const std::string& key) const {
  auto it = runs_.find(key);
  return it == runs_.end() ? nullptr : it->second;
}

std::int64_t PairCodes::left(const PairRun* run, std::int64_t nowMs) {
  if (!run) return 0;
  const std::optional<std::int64_t> at = run->burnsAt();
  if (!at) return 0;
  const std::int64_t ms = *at - nowMs;
  if (ms <= 0) return 0;
  return (ms + 999) / 1000;
}

std::int64_t PairCodes::left(const PairRun* run) const { return left(run, rt::appClock().nowMs()); }

}  // namespace velmo::contacts
