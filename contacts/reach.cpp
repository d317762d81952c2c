#include "contacts/reach.h"

#include <cctype>

#include "app/db/common.h"
#include "runtime/error_type.h"

namespace velmo::contacts {

namespace {
std::string reachLowerTrim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  std::string out = s.substr(a, b - a);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
bool reachFailed(const std::string& a) { return a.rfind("error", 0) == 0; }
}  // namespace

// ---- the stand-in ------------------------------------------------------------------------------

bool NotYetReachNeeds::decoy() { return asked("decoy"), false; }
bool NotYetReachNeeds::routerKeyBlocked(const std::string&) { return asked("routerKeyBlocked"), true; }
bool NotYetReachNeeds::signalStarted() { return asked("signalStarted"), false; }
Task<std::optional<std::string>> NotYetReachNeeds::peerXPubOf(std::string) {
  asked("peerXPubOf");
  return rt::ready(std::optional<std::string>());
}
Task<int> NotYetReachNeeds::identOfPeer(std::string) { return rt::failedTask<int>(std::make_exception_ptr(refused("identOfPeer"))); }
Task<std::string> NotYetReachNeeds::letHeld(int, std::string, std::string) {
  asked("letHeld");
  return rt::ready(std::string("error: not yet"));
}

// ---- the reach ----------------------------------------------------------------------------------

PeerReach::PeerReach(SessionOf session, std::shared_ptr<messaging::ContactReach> reach,
                     std::shared_ptr<ReachNeeds> needs)
    : session_(session ? std::move(session) : SessionOf([] { return db::currentSession(); })),
      reach_(std::move(reach)),
      needs_(needs ? std::move(needs) : std::make_shared<NotYetReachNeeds>()) {}

std::vector<DbPtr> PeerReach::openDbs() const {
  std::vector<DbPtr> out;
  db::SessionPtr s = session_();
  if (!s) return out;
  if (s->primary()) out.push_back(s->primary());
  if (s->vault() && s->vault() != s->primary()) out.push_back(s->vault());
  return out;
}

Task<bool> PeerReach::keyBlockedHere(std::string keyIn) {
  const std::string key = reachLowerTrim(keyIn);
  if (key.empty()) co_return false;
  if (needs_->routerKeyBlocked(key)) co_return true;
  for (const DbPtr& d : openDbs()) {
    auto asking = d->keyBlocked(key);
    const bool found = co_await asking;
    if (found) co_return true;
  }
  co_return false;
}

Task<std::optional<std::string>> PeerReach::xPubFor(std::string peer, std::optional<std::string> known) {
  if (known && !known->empty()) co_return known;
  if (!needs_->signalStarted()) co_return std::nullopt;
  auto asking = needs_->peerXPubOf(std::move(peer));
  std::optional<std::string> x = co_await asking;
  if (!x || x->empty()) co_return std::nullopt;
  co_return x;
}

Task<void> PeerReach::relayLeft(std::string peer, std::string what) {
  try {
    if (needs_->decoy()) co_return;
    std::optional<std::string> known;
    if (reach_) {
      auto reaching = reach_->reach(peer);
      std::optional<messaging::Reach> r = co_await reaching;
      if (r) known = r->xpub;
    }
    auto finding = xPubFor(peer, known);
    std::optional<std::string> key = co_await finding;
    if (!key) co_return;
    auto identing = needs_->identOfPeer(peer);
    const int ident = co_await identing;
    auto telling = needs_->letHeld(ident, *key, what);
    const std::string answer = co_await telling;
    if (reachFailed(answer)) db::note("held: the relay not told (" + answer + ")");
  } catch (...) {
    db::note("held: the relay not told (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

}  // namespace velmo::contacts
