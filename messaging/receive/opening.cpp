// Opening arrivals: the session of a known peer (with the stranger shelf's
// keep test), the known sessions in their fixed order, the parked sessions,
// and the key test that brings a deleted peer back as a message request.
#include <algorithm>
#include <cctype>

#include "app/db/opening_rows.h"
#include "app/db/wrem_db.h"
#include "messaging/receive/receive.h"
#include "signal/entry.h"
#include "signal/stores.h"

namespace velmo::messaging {

namespace {

std::string openingTrimLower(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  std::string out = s.substr(b, e - b + 1);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool openingDevLike(const std::string& id) { return openingTrimLower(id).rfind("dev:", 0) == 0; }

}  // namespace

Task<std::optional<std::string>> Receive::open(std::string peer, std::string cipher, ShelfMap shelves,
                                               bool flagKeyChange) {
  auto it = shelves.find(peer);
  if (it == shelves.end()) {
    auto opening = ports_.opener->open(peer, cipher, flagKeyChange, nullptr);
    co_return co_await opening;
  }
  // The peer's shelf is full: only what needs no new place on it opens now.
  auto remembered = std::make_shared<std::string>();
  auto wants = ports_.wantsShelfPlace;
  std::set<std::string> onShelf = it->second;
  auto keep = [remembered, wants, onShelf](const std::string& text) {
    const UnwrappedMessage m = unwrapMessage(text);
    *remembered = m.mediaId.value_or("");
    const bool needsPlace = wants ? wants(m, onShelf) : true;
    return !needsPlace;
  };
  bool refused = false;
  std::optional<std::string> out;
  try {
    auto opening = ports_.opener->open(peer, cipher, flagKeyChange, keep);
    out = co_await opening;
  } catch (const signal::ShelfFull&) {
    refused = true;
  }
  if (refused) throw signal::ShelfFull(peer, *remembered);
  co_return out;
}

// The ids of a list still to try: no developers chat, each id once.
Task<std::vector<std::string>> Receive::tryable(std::vector<std::string> ids, std::set<std::string>& tried) {
  std::vector<std::string> out;
  for (auto& id : ids) {
    if (openingDevLike(id)) continue;
    if (!tried.insert(id).second) continue;
    out.push_back(id);
  }
  co_return out;
}

Task<std::optional<Opened>> Receive::openKnown(std::string cipher, ShelfMap shelves, std::optional<std::string> skip,
                                               TrialBudget* budget) {
  if (ports_.devices->linkedComputer()) co_return std::nullopt;
  co_await afterClose();
  std::set<std::string> tried;
  if (skip) tried.insert(*skip);
  DbPtr day = everyday();
  for (int list = 0; list < 3; ++list) {
    std::vector<std::string> ids;
    if (list < 2 && day) {
      auto opening = day->open();
      db::Db conn = co_await opening;
      if (list == 0) {
        auto reading = db::acceptedIdsBySeen(*conn);
        ids = co_await reading;
      } else {
        auto reading = db::pendingIdsBySeen(*conn);
        ids = co_await reading;
      }
    } else if (list == 2) {
      auto reading = keptIds();
      std::set<std::string> kept = co_await reading;
      ids.assign(kept.begin(), kept.end());
    }
    auto picking = tryable(std::move(ids), tried);
    std::vector<std::string> candidates = co_await picking;
    if (candidates.empty()) continue;
    if (budget) budget->take(static_cast<std::int64_t>(candidates.size()));
    auto trying = ports_.opener->mayOpen(candidates, cipher);
    std::vector<std::string> likely = co_await trying;
    for (const auto& id : likely) {
      auto opening = open(id, cipher, shelves);
      std::optional<std::string> plain = co_await opening;
      if (plain) co_return Opened{id, std::move(*plain)};
    }
  }
  co_return std::nullopt;
}

Task<std::optional<Opened>> Receive::openParked(std::string cipher, TrialBudget* budget) {
  if (ports_.devices->linkedComputer()) co_return std::nullopt;
  co_await afterClose();
  std::set<std::string> known{signal::kPendingBackPair};
  if (DbPtr day = everyday()) {
    auto opening = day->open();
    db::Db conn = co_await opening;
    auto reading = db::acceptedIdsBySeen(*conn);
    std::vector<std::string> accepted = co_await reading;
    known.insert(accepted.begin(), accepted.end());
  }
  {
    auto reading = keptIds();
    std::set<std::string> kept = co_await reading;
    known.insert(kept.begin(), kept.end());
  }
  auto listing = ports_.opener->sessionAddresses();
  std::vector<std::string> addresses = co_await listing;
  std::vector<std::string> candidates;
  std::set<std::string> taken;
  for (auto& a : addresses) {
    if (known.count(a) || openingDevLike(a) || ports_.first->removalUnderWay(a)) continue;
    if (!taken.insert(a).second) continue;
    candidates.push_back(a);
  }
  if (candidates.empty()) co_return std::nullopt;
  if (budget) budget->take(static_cast<std::int64_t>(candidates.size()));
  auto trying = ports_.opener->mayOpen(candidates, cipher);
  std::vector<std::string> likely = co_await trying;
  for (const auto& id : likely) {
    auto opening = ports_.opener->open(id, cipher, false, nullptr);
    std::optional<std::string> plain = co_await opening;
    if (!plain) continue;
    const UnwrappedMessage m = unwrapMessage(*plain);
    if (ports_.dev->devCardClaim(id, m.senderXPub)) co_return std::nullopt;
    co_return Opened{id, std::move(*plain)};
  }
  co_return std::nullopt;
}

Task<std::optional<std::string>> Receive::parkedKey(std::string peer, std::optional<std::string> claimed) {
  auto reading = ports_.opener->sessionXPub(peer);
  std::optional<std::string> key = co_await reading;
  if (!key || key->empty()) co_return std::nullopt;
  if (claimed) {
    const std::string c = openingTrimLower(*claimed);
    if (!c.empty() && c != openingTrimLower(*key)) co_return std::nullopt;
  }
  auto it = state_.peerOfTag.find(*key);
  if (it != state_.peerOfTag.end() && it->second != peer) {
    const std::string other = it->second;
    if (ports_.kept->routerKeeps(other)) co_return std::nullopt;
    if (DbPtr day = everyday()) {
      auto asking = day->isAccepted(other);
      const bool accepted = co_await asking;
      if (accepted) co_return std::nullopt;
    }
  }
  co_return key;
}

}  // namespace velmo::messaging
