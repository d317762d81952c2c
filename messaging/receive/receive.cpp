#include "messaging/receive/receive.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "messaging/receive/receive_not_yet.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"

namespace velmo::messaging {

std::string frameHash(const std::string& text) {
  std::vector<std::uint8_t> d(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return rt::toHex(d);
}

bool isOnionAddress(const std::string& text) {
  constexpr std::string_view suffix = ".onion";
  if (text.size() != 56 + suffix.size() || !text.ends_with(suffix)) return false;
  for (std::size_t i = 0; i < 56; ++i) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  }
  return true;
}

std::optional<std::pair<int, std::string>> inviteTagOf(const std::string& tag) {
  if (tag.size() < 2 || tag[0] != 'f') return std::nullopt;
  const std::size_t colon = tag.find(':');
  if (colon == std::string::npos || colon < 2 || colon > 5) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(tag[i]))) return std::nullopt;
  }
  const std::string id = tag.substr(colon + 1);
  if (id.size() != 32) return std::nullopt;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::make_pair(std::stoi(tag.substr(1, colon - 1)), id);
}

void TrialBudget::take(std::int64_t n) {
  if (n <= 0) return;
  if (n > left && spent > 0) throw TrialsSpent();
  left -= n;
  spent += n;
}

Task<void> CountedStrikes::strike(std::string hash, std::string area) {
  if (counts_.size() > 512) counts_.clear();
  const std::int64_t n = ++counts_[hash];
  if (n < 3) co_return;
  DbPtr db = everyday_ ? everyday_() : nullptr;
  if (db) {
    auto marking = db->markSeenLong(hash);
    co_await marking;
  }
  counts_.erase(hash);
  db::note(area + ": buried undecryptable after " + std::to_string(n) + " tries");
}

std::int64_t CountedStrikes::countOf(const std::string& hash) const {
  auto it = counts_.find(hash);
  return it == counts_.end() ? 0 : it->second;
}

Receive::Receive(ArrivalState& state, ArrivalFiling& filing, ReceivePorts ports, std::function<DbPtr()> everyday,
                 FirstFails* fails)
    : state_(state),
      filing_(filing),
      ports_(std::move(ports)),
      everyday_(std::move(everyday)),
      fails_(fails ? fails : &firstFails()),
      keptOpened_(kKeptOpenedBudget, [](const KeptOpen& k) { return utf16Length(k.plain); }) {
  if (!ports_.strikes) ports_.strikes = std::make_shared<CountedStrikes>(everyday_);
  fillNotYet(ports_);
  lastOnionDrain_ = rt::appClock().nowMs();
}

Receive::~Receive() { *alive_ = false; }

void Receive::note(const std::string& line) const { db::note(line); }

bool Receive::isPreKeyWire(const std::string& cipher) {
  auto raw = rt::fromBase64(cipher);
  return raw && !raw->empty() && (*raw)[0] == 3;
}

bool Receive::takeOpenedBefore(const std::string& cipher) { return ports_.opener->takeOpenedBefore(cipher); }

Task<db::Shelved> Receive::hold(DbPtr db, std::string peer, std::string wire, UnwrappedMessage message) {
  db::HoldOptions o;
  o.mediaId = message.mediaId;
  if (message.mediaId) o.chunk = message.chunkIndex;
  o.total = message.chunkTotal;
  const std::string shelfText = heldWire(wire);
  auto holding = db->holdCipher(peer, shelfText, o);
  const db::Shelved verdict = co_await holding;
  if (verdict != db::Shelved::kept) {
    note(std::string("held: not on the shelf (") + (verdict == db::Shelved::full ? "full" : "dropped") + ")");
  }
  co_return verdict;
}

void Receive::keepOpened(const std::string& hash, const std::string& id, const std::string& plain,
                         std::int64_t generation, bool parked) {
  if (generation != state_.openedGen) return;
  keptOpened_.put(hash, KeptOpen{id, parked, plain});
}

void Receive::dropOpened() {
  keptOpened_.clear();
  if (ports_.dropFirstOpened) ports_.dropFirstOpened();
  fails_->clear();
  if (ports_.dropEarly) ports_.dropEarly();
  state_.openedGen += 1;
  ports_.typing->typingClear();
}

Task<void> Receive::afterClose() {
  auto waiting = ports_.kept->afterClose();
  co_await waiting;
}

Task<std::set<std::string>> Receive::keptIds() {
  auto reading = ports_.kept->keptIds();
  co_return co_await reading;
}

Task<ShelfMap> Receive::fullShelves(std::optional<std::string> only) {
  ShelfMap out;
  std::optional<std::string_view> which;
  if (only) which = *only;
  DbPtr day = everyday();
  if (day) {
    auto reading = day->fullShelves(which);
    ShelfMap got = co_await reading;
    for (auto& [peer, ids] : got) {
      if (filing_.routeOf(peer, std::nullopt) == RouteTo::everyday) out[peer] = ids;
    }
  }
  DbPtr vault = filing_.openVault();
  if (vault) {
    auto reading = vault->fullShelves(which);
    ShelfMap got = co_await reading;
    for (auto& [peer, ids] : got) {
      if (filing_.routeOf(peer, std::nullopt) == RouteTo::vault) out[peer] = ids;
    }
  }
  co_return out;
}

}  // namespace velmo::messaging
