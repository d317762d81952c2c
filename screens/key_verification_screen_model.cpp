#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "app/db/message_rules.h"
#include "screens/key_verification_screen.h"
#include "ui/animation.h"

namespace velmo::screens {

namespace {

// The top bit of each 4-byte group is cleared: 31 bits are kept.
constexpr std::uint32_t kLow31Bits = (std::uint32_t(1) << 31) - 1;

std::string lowerTrimmed(const std::string& key) {
  std::string s = key;
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::array<std::string, 12> safetyNumberGroups(const std::string& a, const std::string& b) {
  std::string x = lowerTrimmed(a), y = lowerTrimmed(b);
  if (y < x) std::swap(x, y);
  const std::string joined = x + ":" + y;
  unsigned char d[2 * crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(joined.data()), joined.size());
  crypto_hash_sha256(d + crypto_hash_sha256_BYTES, d, crypto_hash_sha256_BYTES);
  std::array<std::string, 12> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char* p = d + 4 * i;
    const std::uint32_t v = ((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
                             std::uint32_t(p[3])) &
                            kLow31Bits;
    char group[8];
    std::snprintf(group, sizeof group, "%05u", unsigned(v % 100000u));
    out[i] = group;
  }
  sodium_memzero(d, sizeof d);
  return out;
}

std::string wremSafetyNumber(const std::string& a, const std::string& b) {
  std::string out;
  for (const std::string& g : safetyNumberGroups(a, b)) {
    if (!out.empty()) out += ' ';
    out += g;
  }
  return out;
}

double safetyGroupT(int i, int n, double t, bool staggered) {
  if (!staggered || n <= 0) return t;
  using M = KeyVerificationMetrics;
  const double local = std::clamp((t - i * M::staggerSpan / n) / M::groupSpan, 0.0, 1.0);
  return ui::curves::easeOut->transform(local);
}

// ---- The page's decisions ---------------------------------------------------------------------------------------

KeyVerificationModel::KeyVerificationModel(const std::string& theirKey, bool verified)
    : key_(lowerTrimmed(theirKey)), verified_(verified) {}

bool KeyVerificationModel::readDone(int gen, std::optional<std::string> key, bool verified) {
  if (gen != reads_) return false;
  std::string k = key.value_or("");
  if (k != key_ || verified != verified_ || !loaded_) {
    if (k != key_ && loaded_) {
      keyMoved_ = true;
      flipped_ = false;
    }
    loaded_ = true;
    key_ = std::move(k);
    verified_ = verified;
  }
  return true;
}

void KeyVerificationModel::toggled(bool target) {
  flipped_ = true;
  verified_ = target;
}

rt::Task<bool> toggleVerified(TrustNeighbours& n, std::string contactId, bool target, std::string key) {
  auto writing = n.setVerified(contactId, target, key);
  const bool stored = co_await writing;
  if (stored) n.refreshContacts();
  co_return stored;
}

// ---- Changed-key holds --------------------------------------------------------------------------------------------

rt::Task<bool> keyHeldShown(TrustNeighbours& n, std::string contactId) {
  try {
    auto reading = n.keyHeld(contactId);
    co_return co_await reading;
  } catch (...) {
    co_return false;
  }
}

rt::Task<std::optional<std::int64_t>> healHoldShown(TrustNeighbours& n, std::string contactId) {
  try {
    auto reading = n.healHold(contactId);
    co_return co_await reading;
  } catch (...) {
    co_return std::nullopt;
  }
}

rt::Task<std::set<std::string>> keysHeldShown(TrustNeighbours& n) {
  try {
    auto reading = n.heldPeers();
    co_return co_await reading;
  } catch (...) {
    co_return std::set<std::string>{};
  }
}

// ---- Stand-ins ------------------------------------------------------------------------------------------------------

rt::Task<std::string> NotYetTrustNeighbours::ownKeyFor(std::string) {
  asked("ownKeyFor");
  co_return std::string();
}
rt::Task<std::optional<std::string>> NotYetTrustNeighbours::heldKey(std::string) {
  asked("heldKey");
  co_return std::nullopt;
}
rt::Task<bool> NotYetTrustNeighbours::isVerified(std::string) {
  asked("isVerified");
  co_return false;
}
rt::Task<std::optional<db::Row>> NotYetTrustNeighbours::contact(std::string) {
  asked("contact");
  co_return std::nullopt;
}
rt::Task<bool> NotYetTrustNeighbours::keyHeld(std::string) {
  asked("keyHeld");
  co_return true;
}
rt::Task<std::optional<std::int64_t>> NotYetTrustNeighbours::healHold(std::string) {
  asked("healHold");
  co_return std::nullopt;
}
rt::Task<std::set<std::string>> NotYetTrustNeighbours::heldPeers() {
  asked("heldPeers");
  co_return std::set<std::string>{};
}
rt::Task<bool> NotYetTrustNeighbours::setVerified(std::string, bool, std::string) {
  asked("setVerified");
  co_return false;
}
rt::Task<void> NotYetTrustNeighbours::acceptNewKey(std::string) {
  throw refused("acceptNewKey");
  co_return;
}
rt::Task<void> NotYetTrustNeighbours::releaseHealHold(std::string) {
  asked("releaseHealHold");
  co_return;
}
void NotYetTrustNeighbours::refreshContacts() { asked("refreshContacts"); }
void NotYetTrustNeighbours::drainOutbox() { asked("drainOutbox"); }
rt::Subscription NotYetTrustNeighbours::listenState(std::function<void()>) {
  asked("listenState");
  return {};
}
bool NotYetTrustNeighbours::devId(const std::string& peer) { return db::isDevId(peer); }
ui::El NotYetTrustNeighbours::notThemFold(const std::string&, const std::string&, bool) {
  asked("notThemFold");
  return nullptr;
}

}  // namespace velmo::screens
