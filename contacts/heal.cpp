#include "contacts/heal.h"

#include <nlohmann/json.hpp>

#include "runtime/encoding.h"
#include "runtime/secure.h"
#include "runtime/stores.h"
#include "signal/signal_session.h"

namespace velmo::contacts {

namespace {

constexpr std::int64_t kHealFrameHourMs = 3'600'000;

void checkHealSince(const std::optional<std::int64_t>& since) {
  if (since && (*since < 0 || *since % 24 != 0 || *since > 0xFFFFFFFFLL)) {
    throw std::invalid_argument("since: a whole day in unix hours");
  }
}

std::int64_t healHourOf(std::int64_t ms) {
  std::int64_t h = ms / kHealFrameHourMs;
  if (ms < 0 && ms % kHealFrameHourMs != 0) --h;
  return h;
}

}  // namespace

Bytes vhb1Body(const HealFields& f) {
  checkHealSince(f.since);
  need(f.nonce, 16, "a nonce");
  need(f.from, 33, "a sender key");
  need(f.to, 33, "a recipient key");
  Out o;
  o.bytes(Bytes{'V', 'H', 'B', '1'}).u8(1).u8(f.since ? 1 : 0).u32(f.issueHour);
  o.bytes(f.nonce).bytes(f.from).bytes(f.to).u32(f.since ? static_cast<std::uint32_t>(*f.since) : 0u);
  o.bytes(f.block);
  return o.done();
}

rt::Task<Bytes> makeHeal(signal::SignalSession& session, std::int64_t nowMs, Bytes theirIdentity,
                         std::optional<std::int64_t> since) {
  checkHealSince(since);
  need(theirIdentity, 33, "a recipient key");
  const std::optional<std::int64_t> at = nowMs;
  const signal::SessionKeyIds ids = co_await session.sessionPreKeysForUse(at);
  const std::uint32_t kyberId = co_await session.makeHealKyber(at);
  std::optional<signal::Secret> spk = co_await session.signedPreKeyStore().load(ids.signedId);
  std::optional<signal::Secret> kpk = co_await session.kyberPreKeyStore().load(kyberId);
  if (!spk || !kpk) throw std::runtime_error("heal: a pre-key record is gone");
  BundleBlockFields b;
  b.signedPreKey = session.lib().preKeyPublic(1, spk->span());
  b.kyber = session.lib().preKeyPublic(2, kpk->span());
  b.registrationId = session.registrationId();
  b.deviceId = 1;
  HealFields f;
  f.issueHour = static_cast<std::uint32_t>(healHourOf(nowMs));
  f.nonce = rt::randomBytes(16);
  f.from = session.identity().publicKey;
  f.to = std::move(theirIdentity);
  f.since = since;
  f.block = bundleBlock(b);
  co_return signedFrame(session, signal::LsSigContext::heal, vhb1Body(f));
}

Bytes u32Bytes(std::uint64_t value) {
  return Out().u32(static_cast<std::uint32_t>(value & 0xFFFFFFFFu)).done();
}

std::string healWire(ByteView frame) {
  nlohmann::ordered_json j;
  j["wrem_ctl"] = "heal";
  j["b"] = rt::toBase64(frame);
  return j.dump();
}

std::optional<Bytes> healOfWire(std::string_view text) {
  try {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto ctl = j.find("wrem_ctl");
    if (ctl == j.end() || !ctl->is_string() || ctl->get<std::string>() != "heal") return std::nullopt;
    const auto b = j.find("b");
    if (b == j.end() || !b->is_string()) return std::nullopt;
    const std::string& s = b->get_ref<const std::string&>();
    if (s.size() > kHealWireMax) return std::nullopt;
    auto bytes = rt::fromBase64(s);
    if (!bytes) return std::nullopt;
    return Bytes(bytes->begin(), bytes->end());
  } catch (...) {
    return std::nullopt;
  }
}

std::string_view nameOf(HealRefused r) {
  switch (r) {
    case HealRefused::notTheirs: return "notTheirs";
    case HealRefused::notMine: return "notMine";
    case HealRefused::device: return "device";
    case HealRefused::stale: return "stale";
    case HealRefused::older: return "older";
  }
  return "unknown";
}

std::string textOf(HealRefused r) { return "HealRefused." + std::string(nameOf(r)); }

std::optional<HealRefused> checkHeal(const signal::LsHeal& heal, ByteView theirIdentity,
                                     std::optional<std::int64_t> lastHeal, ByteView myIdentity,
                                     std::int64_t nowMs, std::optional<std::int64_t> restoreCut) {
  if (!sameBytes(heal.from, theirIdentity)) return HealRefused::notTheirs;
  if (!sameBytes(heal.to, myIdentity)) return HealRefused::notMine;
  if (heal.block.deviceId != 1 || !sameBytes(heal.block.bundle.identityKey, heal.from)) return HealRefused::device;
  const std::int64_t h = healHourOf(nowMs);
  const std::int64_t issued = heal.madeAt;
  if (issued < h - 360 || issued > h + 24) return HealRefused::stale;
  if (restoreCut && issued < healHourOf(*restoreCut)) return HealRefused::older;
  if (lastHeal && issued < *lastHeal) return HealRefused::older;
  return std::nullopt;
}

rt::Task<std::optional<std::int64_t>> restoredAt() {
  try {
    rt::Preferences* prefs = co_await rt::Preferences::instance();
    co_return prefs->getInt("restore.cut");
  } catch (...) {
    co_return std::nullopt;
  }
}

bool olderVelmo(const std::optional<std::string>& caps) {
  if (!caps) return true;
  return caps->find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace velmo::contacts
