#include "screens/blocked_screen_model.h"

#include <algorithm>
#include <map>
#include <utility>

#include "runtime/clock.h"

namespace velmo::screens {

namespace {
constexpr const char* kKeyEntryPrefix = "key:";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::vector<BlockedContact> blockedContactsInOrder(const std::set<std::string>& blockedIds,
                                                   const std::vector<ListedContact>& contacts) {
  std::vector<BlockedContact> out;
  std::set<std::string> placed;
  std::map<std::string, std::optional<std::string>> nickOf;
  for (const ListedContact& c : contacts) {
    nickOf.emplace(c.id, c.nickname);
    if (!c.accepted || !blockedIds.count(c.id) || !placed.insert(c.id).second) continue;
    out.push_back({c.id, c.nickname});
  }
  // The rest by id (a set is already sorted by its text).
  for (const std::string& id : blockedIds) {
    if (placed.count(id)) continue;
    auto it = nickOf.find(id);
    out.push_back({id, it == nickOf.end() ? std::nullopt : it->second});
  }
  return out;
}

std::vector<BlockedKeyEntry> blockedKeysNewestFirst(const std::vector<BlockedKeyEntry>& keys) {
  std::map<std::string, std::int64_t> latest;
  for (const BlockedKeyEntry& k : keys) {
    auto it = latest.find(k.x);
    if (it == latest.end() || k.at > it->second) latest[k.x] = k.at;
  }
  std::vector<BlockedKeyEntry> out;
  for (const auto& [x, at] : latest) out.push_back({at, x});
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
  return out;
}

std::vector<std::uint8_t> blockedKeyBytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    out.push_back(hi < 0 || lo < 0 ? 0 : std::uint8_t(hi * 16 + lo));
  }
  return out;
}

std::string blockedKeyEntry(const std::string& key) { return kKeyEntryPrefix + key; }

BlockedFlow::BlockedFlow(std::shared_ptr<BlockedNeighbours> n, std::function<void()> changed)
    : n_(std::move(n)), changed_(std::move(changed)) {}

BlockedFlow::~BlockedFlow() { *alive_ = false; }

rt::Task<void> BlockedFlow::load() {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<BlockedNeighbours> n = n_;
  std::vector<BlockedContact> contacts;
  std::vector<BlockedKeyEntry> keys;
  try {
    std::set<std::string> ids;
    {
      auto reading = n->blockedIds();
      ids = co_await reading;
    }
    std::vector<ListedContact> listed;
    {
      auto reading = n->contacts();
      listed = co_await reading;
    }
    contacts = blockedContactsInOrder(ids, listed);
    std::vector<BlockedKeyEntry> raw;
    {
      auto reading = n->blockedKeys();
      raw = co_await reading;
    }
    keys = blockedKeysNewestFirst(raw);
  } catch (...) {
    // The lists on screen stay as they were.
    co_return;
  }
  if (auto a = alive.lock(); !a || !*a) co_return;
  contacts_ = std::move(contacts);
  keys_ = std::move(keys);
  loading_ = false;
  if (changed_) changed_();
}

rt::Task<void> BlockedFlow::unblock(std::string entry) {
  if (!busy_.insert(entry).second) co_return;
  if (changed_) changed_();
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<BlockedNeighbours> n = n_;
  const bool key = entry.rfind(kKeyEntryPrefix, 0) == 0;
  bool done = true;
  try {
    auto lifting = key ? n->unblockKey(entry.substr(std::string(kKeyEntryPrefix).size())) : n->unblock(entry);
    co_await lifting;
    co_await rt::sleepMs(kSettleMs);
  } catch (...) {
    done = false;
  }
  if (auto a = alive.lock(); !a || !*a) co_return;
  if (done) {
    auto loading = load();
    co_await loading;
    if (auto a = alive.lock(); !a || !*a) co_return;
  }
  // Every way out clears the mark: a row whose unblock failed unfolds again.
  busy_.erase(entry);
  if (changed_) changed_();
}

// ---- Stand-ins --------------------------------------------------------------------------------------------------------

rt::Task<std::set<std::string>> NotYetBlockedNeighbours::blockedIds() {
  asked("blockedIds");
  co_return std::set<std::string>{};
}
rt::Task<std::vector<ListedContact>> NotYetBlockedNeighbours::contacts() {
  asked("contacts");
  co_return std::vector<ListedContact>{};
}
rt::Task<std::vector<BlockedKeyEntry>> NotYetBlockedNeighbours::blockedKeys() {
  asked("blockedKeys");
  co_return std::vector<BlockedKeyEntry>{};
}
rt::Task<void> NotYetBlockedNeighbours::unblock(std::string) {
  throw refused("unblock");
  co_return;
}
rt::Task<void> NotYetBlockedNeighbours::unblockKey(std::string) {
  throw refused("unblockKey");
  co_return;
}
std::optional<std::string> NotYetBlockedNeighbours::keyNumber(const std::vector<std::uint8_t>&) {
  asked("keyNumber");
  return std::nullopt;
}
std::optional<std::int64_t> NotYetBlockedNeighbours::avatarOf(const std::string&) { return std::nullopt; }

}  // namespace velmo::screens
