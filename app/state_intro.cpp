#include "app/state_intro.h"

#include <cctype>
#include <stdexcept>

#include "app/db/common.h"
#include "contacts/first_contact.h"
#include "runtime/error_type.h"

namespace velmo::app {

namespace {

std::string introTrimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

const char* introYesNo(bool b) { return b ? "true" : "false"; }

}  // namespace

bool wremIdShaped(const std::string& id) {
  if (id.size() == 16) {
    bool hex = true;
    for (char c : id) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (hex) return true;
  }
  int words = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i <= id.size(); ++i) {
    if (i == id.size() || id[i] == '-') {
      if (run < 1 || run > 16) return false;
      ++words;
      run = 0;
    } else if (id[i] >= 'a' && id[i] <= 'z') {
      ++run;
    } else {
      return false;
    }
  }
  return words == 3;
}

rt::Task<std::pair<bool, bool>> StateIntro::introduce(std::string first, std::string second, std::string note) {
  if (needs_->quietContainer()) co_return std::pair{false, false};
  auto blockedFirst = needs_->blockedAnywhere(first);
  const bool firstBlocked = co_await blockedFirst;
  auto blockedSecond = needs_->blockedAnywhere(second);
  const bool secondBlocked = co_await blockedSecond;
  if (firstBlocked || secondBlocked) co_return std::pair{false, false};
  note = introTrimmed(note);
  auto cardingFirst = introCardFor(first, note);
  const auto cardOfFirst = co_await cardingFirst;
  auto cardingSecond = introCardFor(second, note);
  const auto cardOfSecond = co_await cardingSecond;
  if (!cardOfFirst || !cardOfSecond) co_return std::pair{false, false};
  auto toFirst = sendOne(first, *cardOfSecond);
  auto toSecond = sendOne(second, *cardOfFirst);
  const bool a = co_await toFirst;
  const bool b = co_await toSecond;
  db::note("intro: " + first + "<->" + second + " first=" + introYesNo(a) + " second=" + introYesNo(b));
  co_return std::pair{a, b};
}

rt::Task<bool> StateIntro::sendOne(std::string peer, messaging::IntroFrame card) {
  try {
    auto sending = needs_->sendIntro(peer, std::move(card));
    const bool sent = co_await sending;
    co_return sent;
  } catch (...) {
    db::note("intro to " + peer + " failed: " + rt::errorText(std::current_exception()));
    co_return false;
  }
}

rt::Task<std::optional<messaging::IntroFrame>> StateIntro::introCardFor(std::string peer, std::string note) {
  if (needs_->devId(peer)) co_return std::nullopt;
  auto holding = needs_->keyHeldBack(peer);
  const bool held = co_await holding;
  if (held) co_return std::nullopt;
  auto reading = needs_->contactOf(peer);
  const std::optional<IntroContact> row = co_await reading;
  if (!row || !row->accepted) co_return std::nullopt;
  std::string x = row->xpub;
  if (x.empty()) {
    auto fromSession = needs_->sessionXPub(peer);
    const auto held2 = co_await fromSession;
    x = held2.value_or("");
  }
  if (x.empty()) co_return std::nullopt;
  messaging::IntroFrame card;
  card.wremId = peer;
  card.onion = row->onion;
  card.xPub = x;
  card.avatar = row->avatar;
  if (!row->backPaired) {
    auto fc = needs_->fcOf(peer);
    if (fc && !fc->empty()) card.fc = std::move(fc);
  }
  if (!note.empty()) card.note = note;
  co_return card;
}

std::optional<std::string> seatForKey(const std::optional<std::string>& heldKey, const std::string& cardKey) {
  if (!heldKey || heldKey->empty()) return std::nullopt;
  const std::optional<contacts::Bytes> identity = contacts::identityOfXPub(cardKey);
  if (!identity) throw std::invalid_argument("intro: the card's key is no X25519 key");
  const auto lower = [](std::string k) {
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
  };
  if (lower(*heldKey) == lower(cardKey)) return std::nullopt;
  return contacts::unboundIdOf(*identity);
}

rt::Task<void> StateIntro::applyIntro(std::string from, messaging::IntroFrame frame, IntroDb db,
                                      std::optional<std::int64_t> arrivedAt) {
  try {
    auto applying = apply(std::move(from), std::move(frame), std::move(db), arrivedAt);
    co_await applying;
  } catch (...) {
    db::note("intro: not applied (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> StateIntro::apply(std::string from, messaging::IntroFrame frame, IntroDb db,
                                 std::optional<std::int64_t> arrivedAt) {
  auto fromAccepted = needs_->acceptedIn(db, from);
  const bool accepted = co_await fromAccepted;
  if (!accepted) co_return;
  auto taking = needs_->acceptIntros();
  const bool takes = co_await taking;
  if (!takes) co_return;
  const std::string h = frame.wremId;
  if (h.empty() || h == needs_->ownId() || h == from || !wremIdShaped(h)) co_return;
  if (needs_->devClaim(frame)) co_return;
  auto keyBlocking = needs_->keyBlocked(frame.xPub);
  const bool keyBlocked = co_await keyBlocking;
  if (keyBlocked) co_return;
  const bool everyday = needs_->isEveryday(db);
  if (everyday) {
    auto routing = needs_->routedToEveryday(h);
    const bool routed = co_await routing;
    if (!routed) co_return;
  }
  auto seating = needs_->seatOf(h, frame.xPub);
  const std::string seat = (co_await seating).value_or(h);
  auto rowing = needs_->rowAccepted(db, seat);
  const std::optional<bool> row = co_await rowing;
  if (row && *row) co_return;
  auto blocking = needs_->blockedIn(db, seat);
  const bool blocked = co_await blocking;
  if (blocked) co_return;
  if (!everyday) {
    auto inEveryday = needs_->blockedIn(needs_->everyday(), seat);
    const bool blockedEveryday = co_await inEveryday;
    if (blockedEveryday) co_return;
  }
  if (!row) {
    auto adding = needs_->addBareContact(db, seat, frame.onion, frame.xPub);
    co_await adding;
  }
  auto vouching = needs_->addVouch(db, seat, from, frame.note, arrivedAt);
  co_await vouching;
  auto unarchiving = needs_->unarchivePending(db, seat);
  co_await unarchiving;
  if (frame.avatar) {
    auto setting = needs_->setAvatar(db, seat, *frame.avatar);
    co_await setting;
  }
  if (!frame.xPub.empty()) {
    auto listening = needs_->listenFor(db, seat, frame.xPub);
    co_await listening;
  }
  auto asking = needs_->askSession(seat);
  co_await asking;
  db::note("intro: " + from + " introduced " + seat);
  auto refreshing = needs_->refreshContacts();
  co_await refreshing;
}

// ---- the stand-in ----------------------------------------------------------------------------

bool NotYetIntroNeeds::quietContainer() {
  asked("quietContainer");
  return true;
}
rt::Task<bool> NotYetIntroNeeds::blockedAnywhere(std::string) {
  asked("blockedAnywhere");
  return rt::ready(true);
}
bool NotYetIntroNeeds::devId(const std::string&) {
  asked("devId");
  return true;
}
rt::Task<bool> NotYetIntroNeeds::keyHeldBack(std::string) {
  asked("keyHeldBack");
  return rt::ready(true);
}
rt::Task<std::optional<IntroContact>> NotYetIntroNeeds::contactOf(std::string) {
  asked("contactOf");
  return rt::ready(std::optional<IntroContact>());
}
rt::Task<std::optional<std::string>> NotYetIntroNeeds::sessionXPub(std::string) {
  asked("sessionXPub");
  return rt::ready(std::optional<std::string>());
}
std::optional<std::string> NotYetIntroNeeds::fcOf(const std::string&) {
  asked("fcOf");
  return std::nullopt;
}
rt::Task<bool> NotYetIntroNeeds::sendIntro(std::string, messaging::IntroFrame) {
  return rt::failedWith<bool>(refused("sendIntro"));
}
std::string NotYetIntroNeeds::ownId() {
  asked("ownId");
  return {};
}
rt::Task<bool> NotYetIntroNeeds::acceptIntros() {
  asked("acceptIntros");
  return rt::ready(false);
}
rt::Task<bool> NotYetIntroNeeds::acceptedIn(IntroDb, std::string) {
  asked("acceptedIn");
  return rt::ready(false);
}
bool NotYetIntroNeeds::devClaim(const messaging::IntroFrame&) {
  asked("devClaim");
  return true;
}
rt::Task<bool> NotYetIntroNeeds::keyBlocked(std::string) {
  asked("keyBlocked");
  return rt::ready(true);
}
bool NotYetIntroNeeds::isEveryday(const IntroDb&) {
  asked("isEveryday");
  return true;
}
rt::Task<bool> NotYetIntroNeeds::routedToEveryday(std::string) {
  asked("routedToEveryday");
  return rt::ready(false);
}
rt::Task<std::optional<std::string>> NotYetIntroNeeds::seatOf(std::string, std::string) {
  return rt::failedWith<std::optional<std::string>>(refused("seatOf"));
}
rt::Task<std::optional<bool>> NotYetIntroNeeds::rowAccepted(IntroDb, std::string) {
  return rt::failedWith<std::optional<bool>>(refused("rowAccepted"));
}
rt::Task<bool> NotYetIntroNeeds::blockedIn(IntroDb, std::string) {
  asked("blockedIn");
  return rt::ready(true);
}
IntroDb NotYetIntroNeeds::everyday() {
  asked("everyday");
  return nullptr;
}
rt::Task<void> NotYetIntroNeeds::addBareContact(IntroDb, std::string, std::string, std::string) {
  return rt::failedWith<void>(refused("addBareContact"));
}
rt::Task<void> NotYetIntroNeeds::addVouch(IntroDb, std::string, std::string, std::optional<std::string>,
                                          std::optional<std::int64_t>) {
  return rt::failedWith<void>(refused("addVouch"));
}
rt::Task<void> NotYetIntroNeeds::unarchivePending(IntroDb, std::string) {
  return rt::failedWith<void>(refused("unarchivePending"));
}
rt::Task<void> NotYetIntroNeeds::setAvatar(IntroDb, std::string, std::int64_t) {
  return rt::failedWith<void>(refused("setAvatar"));
}
rt::Task<void> NotYetIntroNeeds::listenFor(IntroDb, std::string, std::string) {
  return rt::failedWith<void>(refused("listenFor"));
}
rt::Task<void> NotYetIntroNeeds::askSession(std::string) { return rt::failedWith<void>(refused("askSession")); }
rt::Task<void> NotYetIntroNeeds::refreshContacts() {
  asked("refreshContacts");
  return rt::ready();
}

}  // namespace velmo::app
