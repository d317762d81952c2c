#include "native/wrem/net/pair.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>

#include <nlohmann/json.hpp>

#include "native/common/native_text.h"
#include "native/wrem/identity_keys.h"

namespace velmo::wrem::net {

namespace {

using B32 = std::array<unsigned char, 32>;

std::string pairHex(const unsigned char* p, std::size_t n) {
  return velmo::wrem::toHex(std::span<const std::uint8_t>(p, n));
}
template <std::size_t N>
std::string pairHex(const std::array<unsigned char, N>& a) {
  return pairHex(a.data(), N);
}

bool isPairHex(const std::string& s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool b32Of(const std::string& h, B32& out) {
  if (!isPairHex(h, 64)) return false;
  std::string raw;
  if (!velmo::wrem::fromHex(h, raw) || raw.size() != 32) return false;
  std::memcpy(out.data(), raw.data(), 32);
  return true;
}

std::string pairB64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> pairUnb64(const std::string& s, std::size_t max) {
  if (s.empty() || s.size() > max * 4 / 3 + 8) return std::nullopt;
  std::string out(s.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr, &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len == 0 || len > max)
    return std::nullopt;
  out.resize(len);
  return out;
}

B32 pointOfLabel(const char* label) {
  unsigned char h[64];
  crypto_hash_sha512(h, reinterpret_cast<const unsigned char*>(label), std::strlen(label));
  B32 p{};
  crypto_core_ristretto255_from_hash(p.data(), h);
  return p;
}

const B32& pointM() {
  static const B32 m = pointOfLabel("velmo/pair-M/v1");
  return m;
}
const B32& pointN() {
  static const B32 n = pointOfLabel("velmo/pair-N/v1");
  return n;
}

B32 derive(const char* label, const B32& k) {
  velmo::wrem::Key32 out;
  velmo::wrem::kdf(label, std::span<const std::uint8_t>(k.data(), 32), {}, out);
  B32 r;
  std::memcpy(r.data(), out.data(), 32);
  return r;
}

std::string mac(const B32& key, const std::string& word, const std::string& sid, const std::string& jid) {
  std::string m = word + "|" + sid + "|" + jid;
  unsigned char out[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(m.data()), m.size());
  crypto_auth_hmacsha256_final(&st, out);
  return pairHex(out, sizeof out);
}

bool sameMac(const std::string& a, const std::string& b) {
  return a.size() == 64 && b.size() == 64 && sodium_memcmp(a.data(), b.data(), 64) == 0;
}

std::string seal(const B32& key, const std::string& plain) {
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(o, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(o + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), o, key.data());
  std::string text = pairB64(out);
  return text;
}

std::optional<std::string> openSealed(const B32& key, const std::string& text) {
  auto raw = pairUnb64(text, 96u << 10);
  if (!raw || raw->size() <= crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* r = reinterpret_cast<const unsigned char*>(raw->data());
  std::string plain(raw->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), r + crypto_secretbox_NONCEBYTES,
                                 raw->size() - crypto_secretbox_NONCEBYTES, r, key.data()) != 0)
    return std::nullopt;
  return plain;
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> b(bytes);
  randombytes_buf(b.data(), b.size());
  return pairHex(b.data(), b.size());
}

SchnorrKey randomAuthor() {
  unsigned char r[32];
  randombytes_buf(r, sizeof r);
  SchnorrKey k = schnorrKeyDerived("velmo/pair-author/v1", r, sizeof r);
  sodium_memzero(r, sizeof r);
  return k;
}

std::string digitsOf(const std::string& code) {
  std::string d;
  for (char c : code) {
    if (c == ' ') continue;
    d.push_back(c);
  }
  return d;
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The latest end an offer may name (seconds, the last second of the year
// 9999): a sharer names its own clock's end of the run, and anything later is
// no offer (its end in milliseconds would not even fit the clock's range).
constexpr std::int64_t kPairLatestEndS = 253402300799;

std::optional<nlohmann::json> contentOf(const NostrEvent& e) {
  if (e.content.size() > (200u << 10)) return std::nullopt;
  auto j = nlohmann::json::parse(e.content, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

std::string str(const nlohmann::json& j, const char* k) {
  return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
}
std::int64_t num(const nlohmann::json& j, const char* k, std::int64_t d = -1) {
  return j.contains(k) && j[k].is_number_integer() ? j[k].get<std::int64_t>() : d;
}

}  // namespace

PairKeys::~PairKeys() {
  sodium_memzero(confirmShare.data(), 32);
  sodium_memzero(confirmJoin.data(), 32);
  sodium_memzero(sealShare.data(), 32);
  sodium_memzero(sealJoin.data(), 32);
}

B32 pairScalarOfCode(const std::string& digits) {
  std::string m = "velmo/pair-code/v1" + digits;
  unsigned char h[64];
  crypto_hash_sha512(h, reinterpret_cast<const unsigned char*>(m.data()), m.size());
  native::wipe(m);
  B32 w{};
  crypto_core_ristretto255_scalar_reduce(w.data(), h);
  sodium_memzero(h, sizeof h);
  return w;
}

void pairMessage(bool sharer, const std::string& digits, B32& secret, B32& message) {
  velmo::wrem::sodiumReady();
  B32 w = pairScalarOfCode(digits);
  for (;;) {
    crypto_core_ristretto255_scalar_random(secret.data());
    B32 g{}, wp{};
    if (crypto_scalarmult_ristretto255_base(g.data(), secret.data()) != 0) continue;
    if (crypto_scalarmult_ristretto255(wp.data(), w.data(), (sharer ? pointM() : pointN()).data()) != 0) continue;
    crypto_core_ristretto255_add(message.data(), g.data(), wp.data());
    break;
  }
  sodium_memzero(w.data(), 32);
}

std::optional<PairKeys> pairKeysOf(bool sharer, const std::string& digits, const B32& secret, const B32& x,
                                   const B32& y) {
  const B32& other = sharer ? y : x;
  if (crypto_core_ristretto255_is_valid_point(other.data()) != 1) return std::nullopt;
  B32 w = pairScalarOfCode(digits);
  B32 wp{}, t{}, z{};
  // Z = secret * (other - w * (N for the joiner's message, M for the sharer's)).
  bool ok = crypto_scalarmult_ristretto255(wp.data(), w.data(), (sharer ? pointN() : pointM()).data()) == 0 &&
            crypto_core_ristretto255_sub(t.data(), other.data(), wp.data()) == 0 &&
            crypto_scalarmult_ristretto255(z.data(), secret.data(), t.data()) == 0;
  sodium_memzero(w.data(), 32);
  if (!ok) return std::nullopt;
  unsigned char zh[32];
  crypto_hash_sha256(zh, z.data(), 32);
  sodium_memzero(z.data(), 32);
  unsigned char xy[64];
  std::memcpy(xy, x.data(), 32);
  std::memcpy(xy + 32, y.data(), 32);
  velmo::wrem::Key32 k;
  velmo::wrem::kdf("wrem/pair-keys/v1", std::span<const std::uint8_t>(zh, 32), std::span<const std::uint8_t>(xy, 64),
                   k);
  sodium_memzero(zh, sizeof zh);
  B32 kb;
  std::memcpy(kb.data(), k.data(), 32);
  PairKeys keys;
  keys.confirmShare = derive("wrem/pair-confirm-share/v1", kb);
  keys.confirmJoin = derive("wrem/pair-confirm-join/v1", kb);
  keys.sealShare = derive("wrem/pair-seal-share/v1", kb);
  keys.sealJoin = derive("wrem/pair-seal-join/v1", kb);
  sodium_memzero(kb.data(), 32);
  return keys;
}

std::string pairMeetTag(const std::string& prefix) { return hex(sha256("velmo/pair-meet/v1" + prefix)); }
std::string pairRunTag(const std::string& shareId) { return hex(sha256("velmo/pair-run/v1" + shareId)); }

struct PairService::Run {
  ~Run() {
    native::wipe(digits);
    native::wipe(invite);
    native::wipe(peerInvite);
    sodium_memzero(secret.data(), 32);
  }
  std::mutex mu;  // the run's state (held by a step)
  bool sharer = false;
  std::string digits, prefix, invite;
  std::string subMeet, subRun;
  std::int64_t expires = 0;
  enum class State { live, finishing, done, dead } state = State::live;
  std::string peerInvite;
  SchnorrKey author = randomAuthor();

  // Frames taken from the lanes (own lock: the relay thread never waits for a step).
  std::mutex qmu;
  std::deque<std::pair<NostrEvent, bool>> queue;  // event, from the rendezvous lane
  std::set<std::string> seenEvents;

  // Sharer.
  std::string sid;
  B32 secret{}, X{};
  int tries = 0, version = 0;
  std::set<std::string> joinsSeen;
  std::string finishingJid, joinAuthor;
  std::int64_t finishingAt = 0;
  std::optional<PairKeys> finishingKeys;

  // Joiner.
  struct Offer {
    B32 X{};
    std::string author;
    int n = 0;
    std::int64_t ends = 0;
    std::int64_t version = -1;
    bool dead = false;
  };
  std::map<std::string, Offer> offers;
  std::set<std::string> refusedBy;
  std::string target, jid, runFor;
  B32 Y{};
  std::optional<PairKeys> keys;
  bool awaiting = false;
  std::int64_t attemptAt = 0, retryAt = 0;
};

PairService::PairService(PairEnv env) : env_(std::move(env)) {
  velmo::wrem::sodiumReady();
  next_ = 1000 + static_cast<std::int64_t>(randombytes_uniform(1u << 30));
}

std::int64_t PairService::newHandle() {
  std::lock_guard<std::mutex> l(mu_);
  return ++next_;
}

void PairService::inbox(std::int64_t handle, const NostrEvent& e, bool meet) {
  std::shared_ptr<Run> r;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = runs_.find(handle);
    if (it == runs_.end()) return;
    r = it->second;
  }
  std::lock_guard<std::mutex> l(r->qmu);
  if (!r->seenEvents.insert(e.id).second || r->queue.size() > 512) return;
  r->queue.emplace_back(e, meet);
}

std::string PairService::share(const std::string& inviteB64) {
  auto invite = pairUnb64(inviteB64, 64u << 10);
  if (!invite) return "error: bad invite";
  for (int i = 0; i < 50 && env_.relaysUp() == 0; ++i) env_.sleep(200);
  if (env_.relaysUp() == 0) return "error: unreached";
  auto r = std::make_shared<Run>();
  r->sharer = true;
  for (int i = 0; i < 8; ++i) r->digits.push_back(static_cast<char>('0' + randombytes_uniform(10)));
  r->prefix = r->digits.substr(0, 2);
  r->invite = std::move(*invite);
  r->sid = randomHex(16);
  pairMessage(true, r->digits, r->secret, r->X);
  std::int64_t now = env_.nowMs();
  r->expires = now + kPairLifeMs;
  std::int64_t h = newHandle();
  r->subRun = "pr" + randomHex(10);
  {
    std::lock_guard<std::mutex> l(mu_);
    runs_[h] = r;
  }
  env_.listen(r->subRun, pairRunTag(r->sid), now / 1000 - 30, [this, h](const NostrEvent& e) { inbox(h, e, false); });
  nlohmann::json offer = {{"v", 1},  {"s", r->sid}, {"X", pairHex(r->X)}, {"n", 0},
                          {"e", r->expires / 1000}, {"q", 0}, {"d", false}};
  if (env_.publish(pairMeetTag(r->prefix), r->author, offer.dump()) != "ok") {
    cancel(h);
    return "error: unreached";
  }
  return "ok " + std::to_string(h) + " " + r->digits.substr(0, 2) + " " + r->digits.substr(2, 3) + " " +
         r->digits.substr(5, 3);
}

std::string PairService::join(const std::string& code, const std::string& inviteB64) {
  std::string digits = digitsOf(code);
  if (!allDigits(digits)) return "error: code";
  if (digits.size() == 6) return "error: old";
  if (digits.size() != 8) return "error: code";
  auto invite = pairUnb64(inviteB64, 64u << 10);
  if (!invite) return "error: bad invite";
  for (int i = 0; i < 50 && env_.relaysUp() == 0; ++i) env_.sleep(200);
  if (env_.relaysUp() == 0) return "error: unreached";
  auto r = std::make_shared<Run>();
  r->digits = digits;
  r->prefix = digits.substr(0, 2);
  r->invite = std::move(*invite);
  std::int64_t now = env_.nowMs();
  r->expires = now + kPairLifeMs;
  std::int64_t h = newHandle();
  r->subMeet = "pm" + randomHex(10);
  {
    std::lock_guard<std::mutex> l(mu_);
    runs_[h] = r;
  }
  env_.listen(r->subMeet, pairMeetTag(r->prefix), now / 1000 - (kPairLifeMs / 1000 + 60),
              [this, h](const NostrEvent& e) { inbox(h, e, true); });
  // Give the relays a moment to hand over the offers already there.
  std::string first;
  for (int i = 0; i < 40; ++i) {
    {
      std::lock_guard<std::mutex> l(r->qmu);
      if (!r->queue.empty()) break;
    }
    env_.sleep(200);
  }
  std::string s;
  {
    std::lock_guard<std::mutex> l(r->mu);
    s = stepJoin(*r);
  }
  if (s == "error: tries") {
    cancel(h);
    return s;
  }
  return "ok " + std::to_string(h);
}

std::string PairService::step(std::int64_t handle) {
  std::shared_ptr<Run> r;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = runs_.find(handle);
    if (it == runs_.end()) return "error: expired";
    r = it->second;
  }
  std::lock_guard<std::mutex> l(r->mu);
  return r->sharer ? stepShare(*r) : stepJoin(*r);
}

std::string PairService::stepShare(Run& r) {
  std::deque<std::pair<NostrEvent, bool>> got;
  {
    std::lock_guard<std::mutex> l(r.qmu);
    got.swap(r.queue);
  }
  std::int64_t now = env_.nowMs();
  const std::string meet = pairMeetTag(r.prefix), run = pairRunTag(r.sid);
  for (auto& [e, fromMeet] : got) {
    if (fromMeet || r.state == Run::State::dead || r.state == Run::State::done) continue;
    auto j = contentOf(e);
    if (!j) continue;
    std::string kind = str(*j, "k"), jid = str(*j, "j");
    if (!isPairHex(jid, 32)) continue;
    if (kind == "ack" && r.state == Run::State::finishing && jid == r.finishingJid && e.pubkey == r.joinAuthor &&
        r.finishingKeys && sameMac(str(*j, "c"), mac(r.finishingKeys->confirmJoin, "ack", r.sid, jid))) {
      r.state = Run::State::done;
      continue;
    }
    if (kind != "join" || r.state != Run::State::live || !r.joinsSeen.insert(jid).second) continue;
    B32 y{};
    std::optional<PairKeys> keys;
    std::optional<std::string> peer;
    if (b32Of(str(*j, "Y"), y)) keys = pairKeysOf(true, r.digits, r.secret, r.X, y);
    if (keys && sameMac(str(*j, "c"), mac(keys->confirmJoin, "join", r.sid, jid)))
      peer = openSealed(keys->sealJoin, str(*j, "e"));
    if (!peer) {
      // A wrong code: counted, told, and the run ends at the last try.
      ++r.tries;
      ++r.version;
      nlohmann::json no = {{"k", "no"}, {"j", jid}, {"n", r.tries}};
      env_.publish(run, r.author, no.dump());
      bool ended = r.tries >= kPairTries;
      nlohmann::json offer = {{"v", 1},  {"s", r.sid},        {"X", pairHex(r.X)}, {"n", r.tries},
                              {"e", r.expires / 1000}, {"q", r.version}, {"d", ended}};
      env_.publish(meet, r.author, offer.dump());
      if (ended) r.state = Run::State::dead;
      continue;
    }
    r.peerInvite = std::move(*peer);
    r.finishingJid = jid;
    r.joinAuthor = e.pubkey;
    r.finishingAt = now;
    nlohmann::json okMsg = {{"k", "ok"}, {"j", jid}, {"c", mac(keys->confirmShare, "share", r.sid, jid)},
                            {"e", seal(keys->sealShare, r.invite)}};
    r.finishingKeys = std::move(keys);
    env_.publish(run, r.author, okMsg.dump());
    r.state = Run::State::finishing;
  }
  switch (r.state) {
    case Run::State::dead: return "error: tries";
    case Run::State::done: return "done " + pairB64(r.peerInvite);
    case Run::State::finishing:
      if (now - r.finishingAt > kPairAnswerMs) return "error: unanswered";
      return "finishing";
    case Run::State::live: break;
  }
  if (now > r.expires) return "error: expired";
  if (env_.relaysUp() == 0) return "unreached";
  return "wait " + std::to_string(r.tries);
}

std::string PairService::stepJoin(Run& r) {
  std::deque<std::pair<NostrEvent, bool>> got;
  {
    std::lock_guard<std::mutex> l(r.qmu);
    got.swap(r.queue);
  }
  std::int64_t now = env_.nowMs();
  if (r.state == Run::State::done) return "done " + pairB64(r.peerInvite);
  if (r.state == Run::State::dead) return "error: tries";
  for (auto& [e, fromMeet] : got) {
    auto j = contentOf(e);
    if (!j) continue;
    if (fromMeet) {
      std::string sid = str(*j, "s");
      B32 x{};
      std::int64_t q = num(*j, "q"), n = num(*j, "n"), ends = num(*j, "e");
      if (num(*j, "v") != 1 || !isPairHex(sid, 32) || !b32Of(str(*j, "X"), x) || q < 0 || n < 0 || ends < 0 ||
          ends > kPairLatestEndS)
        continue;
      auto& o = r.offers[sid];
      if (!o.author.empty() && o.author != e.pubkey) continue;  // only the sharer updates its offer
      if (q <= o.version) continue;
      o.X = x;
      o.author = e.pubkey;
      o.n = static_cast<int>(std::min<std::int64_t>(n, 1000));
      o.ends = ends * 1000;
      o.version = q;
      o.dead = (j->contains("d") && (*j)["d"] == true) || o.n >= kPairTries;
      continue;
    }
    // Run lane: only the sharer of the offer tried speaks for it.
    auto it = r.offers.find(r.target);
    if (it == r.offers.end() || e.pubkey != it->second.author) continue;
    std::string kind = str(*j, "k"), jid = str(*j, "j");
    if (!r.awaiting || jid != r.jid || !r.keys) continue;
    if (kind == "no") {
      std::int64_t n = num(*j, "n");
      if (n >= 0) it->second.n = static_cast<int>(std::min<std::int64_t>(n, 1000));
      if (it->second.n >= kPairTries) it->second.dead = true;
      r.awaiting = false;
      r.refusedBy.insert(r.target);
      r.retryAt = now + 3000;
    } else if (kind == "ok" && sameMac(str(*j, "c"), mac(r.keys->confirmShare, "share", r.target, jid))) {
      auto peer = openSealed(r.keys->sealShare, str(*j, "e"));
      if (!peer) continue;
      r.peerInvite = std::move(*peer);
      nlohmann::json ack = {{"k", "ack"}, {"j", jid}, {"c", mac(r.keys->confirmJoin, "ack", r.target, jid)}};
      env_.publish(pairRunTag(r.target), r.author, ack.dump());
      r.state = Run::State::done;
      r.awaiting = false;
      return "done " + pairB64(r.peerInvite);
    }
  }
  if (r.awaiting) {
    auto it = r.offers.find(r.target);
    if (it != r.offers.end() && it->second.dead) {
      r.state = Run::State::dead;
      return "error: tries";
    }
    if (now - r.attemptAt > kPairAnswerMs) return "error: unanswered";
    return "wait " + std::to_string(it == r.offers.end() ? 0 : it->second.n);
  }
  // No attempt running: pick an offer that is still open.
  std::vector<std::string> open, fresh;
  bool anyDead = false, anyExpired = false;
  for (auto& [sid, o] : r.offers) {
    if (o.dead) {
      anyDead = true;
      continue;
    }
    if (o.ends <= now) {
      anyExpired = true;
      continue;
    }
    open.push_back(sid);
    if (!r.refusedBy.count(sid)) fresh.push_back(sid);
  }
  if (open.empty()) {
    if (anyDead && r.target.empty()) return "error: tries";
    if (anyDead) {
      r.state = Run::State::dead;
      return "error: tries";
    }
    if (anyExpired) return "error: expired";
    if (now > r.expires) return "error: expired";
    return env_.relaysUp() == 0 ? "unreached" : "look";
  }
  if (fresh.empty()) {
    // Every open offer refused this code once: after a pause, try again.
    if (now < r.retryAt) return "wait " + std::to_string(r.offers[r.target].n);
    r.refusedBy.clear();
    fresh = open;
  }
  const std::string sid = fresh.front();
  auto& o = r.offers[sid];
  B32 y{};
  pairMessage(false, r.digits, y, r.Y);
  r.keys = pairKeysOf(false, r.digits, y, o.X, r.Y);
  sodium_memzero(y.data(), 32);
  if (!r.keys) {
    o.dead = true;  // not a point: not an offer anyone can answer
    return "look";
  }
  r.target = sid;
  r.jid = randomHex(16);
  if (r.runFor != sid) {
    if (!r.subRun.empty()) env_.drop(r.subRun);
    r.subRun = "pr" + randomHex(10);
    r.runFor = sid;
    std::int64_t h = 0;
    {
      std::lock_guard<std::mutex> l(mu_);
      for (auto& [k, v] : runs_)
        if (v.get() == &r) h = k;
    }
    env_.listen(r.subRun, pairRunTag(sid), now / 1000 - 5, [this, h](const NostrEvent& e) { inbox(h, e, false); });
  }
  nlohmann::json joinMsg = {{"k", "join"}, {"j", r.jid}, {"Y", pairHex(r.Y)},
                            {"c", mac(r.keys->confirmJoin, "join", sid, r.jid)},
                            {"e", seal(r.keys->sealJoin, r.invite)}};
  if (env_.publish(pairRunTag(sid), r.author, joinMsg.dump()) != "ok") return "unreached";
  r.awaiting = true;
  r.attemptAt = now;
  return "wait " + std::to_string(o.n);
}

std::string PairService::cancel(std::int64_t handle) {
  std::shared_ptr<Run> r;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = runs_.find(handle);
    if (it == runs_.end()) return "ok";
    r = it->second;
    runs_.erase(it);
  }
  if (!r->subMeet.empty()) env_.drop(r->subMeet);
  if (!r->subRun.empty()) env_.drop(r->subRun);
  return "ok";
}

std::string PairService::decoyLook(const std::string& prefix) {
  if (prefix.size() != 2 || !allDigits(prefix)) return "error: code";
  if (env_.relaysUp() == 0) return "unreached";
  // The same look at the rendezvous lane that a real join makes.
  std::string sub = "pd" + randomHex(10);
  env_.listen(sub, pairMeetTag(prefix), env_.nowMs() / 1000 - 60, [](const NostrEvent&) {});
  env_.sleep(3000);
  env_.drop(sub);
  return "look";
}

}  // namespace velmo::wrem::net
