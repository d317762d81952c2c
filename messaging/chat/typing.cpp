#include "messaging/chat/typing.h"

#include <nlohmann/json.hpp>

#include "app/db/message_rules.h"
#include "messaging/wire/caps.h"
#include "runtime/error_type.h"
#include "runtime/stores.h"
#include "vault/containers.h"

namespace velmo::messaging {

namespace {

constexpr std::int64_t kSpacingUs = 5'000'000;
constexpr std::int64_t kShownMs = 7'000;
constexpr const char* kWire = "wrem/1:";

bool typedBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// The Signal layer's refusals that end a typing attempt without a word.
bool quietRefusal(const std::string& type) {
  return type == "StartingAfresh" || type == "WaitsForAnswer" || type == "NotSettled" || type == "KeyHeld";
}

// The container of an id (the everyday one for any other id).
const db::WremContainer& containerOf(const std::string& id) {
  for (const db::WremContainer* c : {&db::WremContainer::quiet(), &db::WremContainer::vault(),
                                     &db::WremContainer::decoyVault()}) {
    if (c->id == id) return *c;
  }
  return db::WremContainer::everyday();
}

}  // namespace

// ---- the decisions -------------------------------------------------------------------------

bool typingMaySend(const TypingSendFacts& f) {
  return f.switchOn && f.inFront && f.reading && f.peerChat && f.accepted && f.pairedBack && f.peerTypes &&
         f.hasOnion && f.privateRoute && f.torUp && f.linkUp && !f.decoyView && !f.held && !f.locked && !f.blocked &&
         !f.bridged && !f.archived;
}

bool typingMayShow(const TypingShowFacts& f) {
  const bool routed = f.route == vault::RouteTo::everyday || f.route == vault::RouteTo::vault;
  return f.switchOn && f.privateRoute && f.inFront && !f.decoyView && !f.locked && routed && f.answered &&
         !f.blocked && !f.developers && !f.group && f.writtenAt && *f.writtenAt > f.floor && !f.bridged &&
         !f.archived;
}

std::string wrapTyping(std::int64_t writtenMs) {
  return std::string(kWire) + "{\"ty\":1,\"w\":" + std::to_string(writtenMs) + "}";
}

std::optional<std::pair<bool, bool>> composerEdit(const std::string& previous, const std::string& current,
                                                  bool takingDraft, bool focused) {
  if (previous == current) return std::nullopt;
  return std::make_pair(!typedBlank(current), focused && !takingDraft);
}

std::string capsPut(const std::string& envelope) {
  const std::string head(kWire);
  if (envelope.compare(0, head.size(), head) != 0) return envelope;
  nlohmann::ordered_json map =
      nlohmann::ordered_json::parse(envelope.begin() + static_cast<std::ptrdiff_t>(head.size()), envelope.end(),
                                    nullptr, false);
  if (map.is_discarded() || !map.is_object() || map.contains("g")) return envelope;
  map["cp"] = myCaps();
  return head + map.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool typingOrdinary(const UnwrappedMessage& m) {
  return !m.deliveredUid && !m.groupControl && !m.intro && !m.need && !m.pin && !m.vote && !m.pollClose &&
         !m.reaction && !m.edit && !m.unsend;
}

// ---- pacing --------------------------------------------------------------------------------

bool TypingPacer::take(const std::string& chat, const std::string& peer) {
  const std::int64_t nowMs = rt::appClock().monoMs();
  if (going_.count(chat)) return false;
  if (auto p = pausedUntil_.find(peer); p != pausedUntil_.end() && nowMs < p->second) return false;
  const std::int64_t nowUs = nowMs * 1000;
  if (auto l = last_.find(chat); l != last_.end() && nowUs - l->second < kSpacingUs) return false;
  last_[chat] = nowUs;
  going_.insert(chat);
  return true;
}

void TypingPacer::done(const std::string& chat, bool sent, const std::string& peer) {
  going_.erase(chat);
  if (sent) {
    fails_.erase(peer);
    pausedUntil_.erase(peer);
    return;
  }
  const int n = fails_.count(peer) ? fails_[peer] : 0;
  fails_[peer] = n + 1;
  const std::int64_t pause = n == 0 ? 60'000 : n == 1 ? 120'000 : 300'000;
  pausedUntil_[peer] = rt::appClock().monoMs() + pause;
}

void TypingPacer::spent(const std::string& chat) { going_.erase(chat); }

void TypingPacer::freshRoute() {
  fails_.clear();
  pausedUntil_.clear();
}

std::optional<std::int64_t> TypingPacer::pausedUntil(const std::string& peer) const {
  auto p = pausedUntil_.find(peer);
  if (p == pausedUntil_.end() || rt::appClock().monoMs() >= p->second) return std::nullopt;
  return p->second;
}

// ---- indicators ----------------------------------------------------------------------------

rt::ValueNotifier<bool>& TypingBoard::of(const std::string& chat) {
  auto& slot = shown_[chat];
  if (!slot) slot = std::make_unique<rt::ValueNotifier<bool>>(false);
  return *slot;
}

void TypingBoard::heard(const std::string& chat) {
  timers_.erase(chat);  // cancels the running one
  timers_[chat] = rt::Timer::once(kShownMs, [this, chat] { off(chat); });
  of(chat).setValue(true);
}

void TypingBoard::off(const std::string& chat) {
  // The timer may be the one running this call: it is moved out before it goes.
  if (auto t = timers_.find(chat); t != timers_.end()) {
    rt::Timer ending = std::move(t->second);
    timers_.erase(t);
    ending.cancel();
  }
  if (auto s = shown_.find(chat); s != shown_.end() && s->second) s->second->setValue(false);
}

void TypingBoard::message(const std::string& chat, std::optional<std::int64_t> writtenAt) {
  if (writtenAt && *writtenAt > floorOf(chat)) floors_[chat] = *writtenAt;
  off(chat);
}

std::int64_t TypingBoard::floorOf(const std::string& chat) const {
  auto f = floors_.find(chat);
  return f == floors_.end() ? 0 : f->second;
}

void TypingBoard::clearAll() {
  std::vector<std::string> running;
  for (auto& [chat, timer] : timers_) running.push_back(chat);
  for (auto& chat : running) off(chat);
}

// ---- the state's part ----------------------------------------------------------------------

bool Typing::still(std::int64_t generation) {
  TypingWorld& w = *world_;
  return generation == w.openedGen() && on && w.privateRoute() && !w.locked() && !w.decoyView() && !w.bridged() &&
         w.inFront();
}

void Typing::setOn(bool value) {
  on = value;
  if (!value) clear();
}

Task<void> Typing::edit(std::string peer, bool hasText, bool focused) {
  TypingWorld& w = *world_;
  if (!hasText || !focused || !on || w.developers(peer) || w.decoyView() || !w.privateRoute() || !w.inFront()) {
    co_return;
  }
  const std::int64_t generation = w.openedGen();
  const std::string chat = w.typingKey(peer);
  if (!pacer.take(chat, peer)) co_return;
  bool handed = false;
  try {
    auto finding = w.peerOf(peer, std::nullopt);
    std::optional<TypingPeer> p = co_await finding;
    TypingSendFacts f;
    f.switchOn = on;
    f.decoyView = w.decoyView();
    f.held = w.held();
    f.locked = w.locked();
    f.inFront = w.inFront();
    f.reading = w.reading(peer);
    f.peerChat = peer.rfind("group:", 0) != 0 && !w.developers(peer);
    f.blocked = !p || !p->row || p->blocked;
    if (p) {
      f.accepted = p->accepted;
      f.pairedBack = p->pairedBack;
      f.peerTypes = p->peerTypes;
      f.hasOnion = !p->onion.empty();
      f.archived = p->archived;
    }
    f.privateRoute = w.privateRoute();
    f.torUp = w.torUp();
    f.linkUp = w.linkUp();
    f.bridged = w.bridged();
    if (typingMaySend(f)) {
      auto sealing = w.seal(peer, wrapTyping(rt::appClock().nowMs()));
      std::string sealed = co_await sealing;
      if (still(generation) && w.reading(peer)) {
        handed = true;
        auto sending = w.send(p->onion, std::move(sealed));
        std::string answer = co_await sending;
        pacer.done(chat, answer == "ok", peer);
      }
    }
  } catch (...) {
    const std::string type = rt::errorTypeName(std::current_exception());
    if (handed) {
      pacer.done(chat, false, peer);
      co_return;
    }
    if (!quietRefusal(type)) w.debug("typing: not sent (" + type + ")");
  }
  if (!handed) pacer.spent(chat);
}

Task<void> Typing::came(std::string peer, UnwrappedMessage message) {
  TypingWorld& w = *world_;
  try {
    const std::int64_t generation = w.openedGen();
    auto finding = w.peerOf(peer, message.groupId);
    std::optional<TypingPeer> p = co_await finding;
    if (!p || (p->route != vault::RouteTo::everyday && p->route != vault::RouteTo::vault)) co_return;
    if (w.developers(peer) || !p->row) co_return;
    TypingShowFacts f;
    f.switchOn = on;
    f.privateRoute = w.privateRoute();
    f.decoyView = w.decoyView();
    f.locked = w.locked();
    f.inFront = w.inFront();
    f.route = p->route;
    f.answered = p->accepted && p->pairedBack;
    f.blocked = p->blocked;
    f.developers = false;
    f.group = message.groupId.has_value();
    f.writtenAt = message.writtenAt;
    f.floor = board.floorOf(p->chatKey);
    f.bridged = w.bridged();
    f.archived = p->archived;
    if (f.answered && !f.blocked && !f.group) {
      auto taking = w.takeCaps(peer, message, p->db);
      co_await taking;
    }
    if (typingMayShow(f) && still(generation)) board.heard(p->chatKey);
  } catch (...) {
    w.debug("typing: not read (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

void Typing::answered(const std::string& peer, const UnwrappedMessage& message) {
  answered(peer, message.groupId, typingOrdinary(message), message.writtenAt);
}

void Typing::answered(const std::string& peer, const std::optional<std::string>& group, bool ordinary,
                      std::optional<std::int64_t> writtenAt) {
  if (group || !ordinary || world_->developers(peer)) return;
  board.message(world_->typingKey(peer), writtenAt);
}

Task<bool> loadTypingOn(std::string containerId) {
  const std::string key = vault::settingKey(containerOf(containerId), kTypingOnKey);
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  co_return prefs->getBool(key).value_or(true);
}

Task<void> saveTypingOn(bool value, std::string containerId) {
  const std::string key = vault::settingKey(containerOf(containerId), kTypingOnKey);
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  auto writing = prefs->setBool(key, value);
  co_await writing;
}

// ---- the neighbours' ports -------------------------------------------------------------------

void TypingArrivals::typingCame(const std::string& peer, const UnwrappedMessage& message) {
  if (Typing* t = typing_()) rt::detach(t->came(peer, message), "typing came");
}

void TypingArrivals::typingClear() {
  if (Typing* t = typing_()) t->clear();
}

CapsSealFrames::CapsSealFrames(std::shared_ptr<signal::SealFrames> rest)
    : rt::NotYet("SealFrames"), rest_(std::move(rest)) {}

std::string CapsSealFrames::shotsOnWire(const std::string& peer, const std::string& text) {
  if (db::isDevId(peer)) return text;
  return capsPut(text);
}

}  // namespace velmo::messaging
