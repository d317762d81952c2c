#include "contacts/invites.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/db/common.h"
#include "messaging/wire/envelope.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"

namespace velmo::contacts {

namespace {

std::int64_t nowMs() { return rt::appClock().nowMs(); }

std::optional<std::uint32_t> idOf(const std::optional<std::int64_t>& v) {
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

bool allZero(const Bytes& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// Undoes what a failed making stored already; its own failures are dropped.
Task<void> undoMaking(db::Executor& db, signal::SignalSession& session, std::int64_t ident, std::string idHex,
                      std::optional<signal::InviteKeys> keys, bool fcStored) {
  if (keys) {
    try {
      std::optional<std::uint32_t> ec;
      if (keys->ec) ec = keys->ec->id;
      auto dropping = session.dropInviteKeys(ec, keys->kyber.id, keys->spk.id);
      co_await dropping;
    } catch (const std::exception&) {
    }
  }
  if (fcStored) {
    try {
      auto deleting = db::deleteFcKey(db, ident, idHex);
      co_await deleting;
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

InviteRandom InviteRandom::secure() {
  return InviteRandom{[](std::uint32_t n) { return n <= 1 ? 0u : randombytes_uniform(n); }};
}

double InviteRandom::unit() const {
  const double hi = below(1u << 26);
  const double lo = below(1u << 27);
  return (hi * 134217728.0 + lo) / 9007199254740992.0;
}

std::int64_t between(const InviteRandom& random, std::int64_t a, std::int64_t b) {
  if (a >= b) return b;
  return a + static_cast<std::int64_t>(std::floor(random.unit() * static_cast<double>(b - a)));
}

Task<InviteRow> makeInvite(db::Executor& db, signal::SignalSession& session, FcPkOf fcPkOf, MakeInvite how) {
  const bool oneTime = how.kind == db::kInviteOneTime;
  const bool roster = how.kind == db::kInviteRoster;
  if (how.face && (roster || session.ident() != 0)) {
    throw std::invalid_argument("only the main identity shows its face");
  }
  const InviteRandom random = how.random ? *how.random : InviteRandom::secure();
  const std::int64_t now = how.nowMs ? *how.nowMs : nowMs();
  const std::int64_t ident = session.ident();

  Bytes id(16);
  do {
    for (auto& b : id) b = random.byte();
  } while (allZero(id));
  const std::string idHex = rt::toHex(id);
  const std::int64_t issued = now / kHourMs;
  const std::int64_t expires = issued + (oneTime ? kOneTimeHours : kInviteHours);

  // The secret is stored first; a making that fails later takes it back.
  auto accept = [&fcPkOf](const Secret& s) { return !fcPkOf(s).starts_with("error"); };
  std::optional<signal::InviteKeys> keys;
  bool fcStored = false;
  std::optional<std::exception_ptr> failed;
  InviteRow row;
  try {
    Secret sk;
    {
      auto making = signal::makeFcKey(db, ident, idHex, accept, now);
      sk = co_await making;
    }
    fcStored = true;
    const std::optional<Bytes> fcPk = rt::fromHex(fcPkOf(sk));
    if (!fcPk || fcPk->size() != 32) throw db::StateError("invite: the first-contact key is not 32 bytes");

    if (!roster) {
      auto making = session.makeInviteKeys(idHex, oneTime, now);
      keys = co_await making;
    }
    const Bytes identityKey = session.identity().publicKey;
    std::optional<Face> face;
    if (how.face) face = Face{how.face->faceKey, how.face->signer(faceText(identityKey, id))};
    std::optional<Bytes> bundle;
    if (keys) {
      bundle = bundleBlock(BundleBlockFields{keys->kyber, session.registrationId(), keys->spk, 1, keys->ec, std::nullopt});
    }
    Vin4Fields f;
    f.bundle = bundle;
    f.expiresHour = static_cast<std::uint32_t>(expires);
    f.face = face;
    f.firstContactKey = *fcPk;
    f.inviteId = id;
    f.identityKey = identityKey;
    f.issuedHour = static_cast<std::uint32_t>(issued);
    f.oneTime = oneTime;
    if (how.face) f.onionKey = how.face->onionKey;
    const Bytes link = signedFrame(session, signal::LsSigContext::invite, vin4Body(f));
    std::optional<Bytes> qr;
    if (how.kind == db::kInviteMain) {
      f.bundle.reset();
      qr = signedFrame(session, signal::LsSigContext::invite, vin4Body(f));
    }
    session.lib().parseInvite(link);
    if (qr) session.lib().parseInvite(*qr);

    row.ident = ident;
    row.id = idHex;
    row.kind = how.kind;
    row.issued = issued;
    row.expires = expires;
    if (keys) {
      row.spkId = keys->spk.id;
      row.kyberId = keys->kyber.id;
      if (keys->ec) row.ecId = keys->ec->id;
    }
    row.link = db::Blob(link.begin(), link.end());
    if (qr) row.qr = db::Blob(qr->begin(), qr->end());
    row.neverExpires = how.neverExpires;
    auto inserting = db::insertInvite(db, row);
    co_await inserting;
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    auto undoing = undoMaking(db, session, ident, idHex, keys, fcStored);
    co_await undoing;
    std::rethrow_exception(*failed);
  }
  co_return row;
}

Task<void> spendOneTime(db::Executor& db, signal::SignalSession& session, const InviteRow& row) {
  if (!row.oneTime()) co_return;
  {
    auto dropping = session.dropInviteKeys(idOf(row.ecId), idOf(row.kyberId), idOf(row.spkId));
    co_await dropping;
  }
  {
    auto marking = db::markInviteUsed(db, row.ident, row.id, nowMs());
    co_await marking;
  }
  auto deleting = db::deleteFcKey(db, row.ident, row.id);
  co_await deleting;
}

Task<void> dropInvite(db::Executor& db, signal::SignalSession& session, const InviteRow& row) {
  if (row.neverExpires) co_return;
  {
    auto dropping = session.dropInviteKeys(idOf(row.ecId), idOf(row.kyberId), idOf(row.spkId));
    co_await dropping;
  }
  {
    auto deleting = db::deleteFcKey(db, row.ident, row.id);
    co_await deleting;
  }
  auto deleting = db::deleteInviteRow(db, row.ident, row.id);
  co_await deleting;
}

namespace {

std::vector<std::string> idsOf(const std::vector<InviteRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

}  // namespace

Task<InviteUpkeep> keepInvites(db::Executor& db, signal::SignalSession& session, bool neverExpiringMode,
                               std::optional<InviteFace> face, FcPkOf fcPkOf) {
  const std::int64_t now = nowMs();
  const std::int64_t h = now / kHourMs;
  const std::int64_t ident = session.ident();
  InviteUpkeep up;

  std::vector<InviteRow> mains;
  {
    auto reading = db::invitesOf(db, ident, std::string(db::kInviteMain));
    mains = co_await reading;
  }
  std::vector<InviteRow> live;
  for (const auto& r : mains) {
    if (!r.retiredAt) live.push_back(r);
  }
  bool marked = false;
  {
    auto reading = db::mainMadeAt(db, ident);
    const std::optional<std::int64_t> at = co_await reading;
    marked = at.has_value();
  }

  if (neverExpiringMode) {
    if (mains.empty() && !marked) {
      auto making = makeInvite(db, session, fcPkOf, MakeInvite{db::kInviteMain, face, true, now, std::nullopt});
      up.made = co_await making;
    }
  } else {
    const bool due = live.empty() || (!live.back().neverExpires && h >= live.back().issued + kRotateHours);
    if (due) {
      {
        auto making = makeInvite(db, session, fcPkOf, MakeInvite{db::kInviteMain, face, false, now, std::nullopt});
        up.made = co_await making;
      }
      auto retiring = db::retireInvites(db, ident, idsOf(live), now);
      co_await retiring;
    }
  }
  if (up.made && !marked) {
    auto noting = db::noteMainMade(db, ident, now);
    co_await noting;
  }

  if (ident == 0) {
    std::vector<InviteRow> rosters;
    {
      auto reading = db::invitesOf(db, ident, std::string(db::kInviteRoster));
      std::vector<InviteRow> rows = co_await reading;
      for (auto& r : rows) {
        if (!r.retiredAt) rosters.push_back(std::move(r));
      }
    }
    if (rosters.empty() || h >= rosters.back().issued + kRotateHours) {
      {
        auto making =
            makeInvite(db, session, fcPkOf, MakeInvite{db::kInviteRoster, std::nullopt, false, now, std::nullopt});
        up.rosterMade = co_await making;
      }
      auto retiring = db::retireInvites(db, ident, idsOf(rosters), now);
      co_await retiring;
    }
  }

  std::vector<InviteRow> all;
  {
    auto reading = db::invitesOf(db, ident);
    all = co_await reading;
  }
  for (const auto& r : all) {
    if (r.neverExpires) continue;
    if (r.spent() || r.pastExpiry(h)) {
      auto dropping = dropInvite(db, session, r);
      co_await dropping;
      up.dropped.push_back(r.id);
    }
  }

  if (ident == 0 && !neverExpiringMode) {
    std::optional<std::int64_t> s;
    {
      auto reading = db::mainMadeAt(db, ident);
      const std::optional<std::int64_t> ms = co_await reading;
      if (ms) s = *ms / kHourMs;
    }
    if (!s && !mains.empty()) s = mains.front().issued;
    if (s && *s + kLegacyKeyHours < h) {
      auto dropping = session.dropLegacyInviteKeys();
      co_await dropping;
    }
  }
  co_return up;
}

Task<InviteUpkeep> resetMainInvite(db::Executor& db, signal::SignalSession& session, std::optional<InviteFace> face,
                                   FcPkOf fcPkOf) {
  const std::int64_t ident = session.ident();
  InviteUpkeep up;
  std::vector<InviteRow> mains;
  {
    auto reading = db::invitesOf(db, ident, std::string(db::kInviteMain));
    mains = co_await reading;
  }
  if (std::any_of(mains.begin(), mains.end(), [](const InviteRow& r) { return r.neverExpires; })) co_return up;
  for (const auto& r : mains) {
    auto dropping = dropInvite(db, session, r);
    co_await dropping;
    up.dropped.push_back(r.id);
  }
  if (face) {
    const std::int64_t now = nowMs();
    {
      auto making = makeInvite(db, session, fcPkOf, MakeInvite{db::kInviteMain, face, false, now, std::nullopt});
      up.made = co_await making;
    }
    auto noting = db::noteMainMade(db, ident, now);
    co_await noting;
  }
  co_return up;
}

Task<InviteRow> keepDecoyInvite(db::Executor& db, signal::SignalSession& session, std::int64_t bornMs,
                                std::optional<InviteFace> face, FcPkOf fcPkOf, bool fresh,
                                std::optional<std::int64_t> everydayMadeMs, std::optional<InviteRandom> random) {
  const InviteRandom rnd = random ? *random : InviteRandom::secure();
  const std::int64_t now = nowMs();
  const std::int64_t ident = session.ident();
  if (fresh) {
    std::vector<InviteRow> mains;
    {
      auto reading = db::invitesOf(db, ident, std::string(db::kInviteMain));
      mains = co_await reading;
    }
    for (const auto& r : mains) {
      auto dropping = dropInvite(db, session, r);
      co_await dropping;
    }
  }
  std::vector<InviteRow> live;
  {
    auto reading = db::invitesOf(db, ident, std::string(db::kInviteMain));
    std::vector<InviteRow> rows = co_await reading;
    for (auto& r : rows) {
      if (!r.retiredAt) live.push_back(std::move(r));
    }
  }
  std::optional<std::int64_t> s;
  if (!live.empty()) {
    std::int64_t e = live.back().issued * kHourMs;
    if (now >= e + kDecoyCadenceMs) {
      e += (now - e) / kDecoyCadenceMs * kDecoyCadenceMs;
      e += rnd.below(static_cast<std::uint32_t>(kHourMs));
      s = std::min(now, e);
    }
  } else {
    const std::int64_t f = std::max({bornMs, everydayMadeMs.value_or(now), now - kDecoyCadenceMs});
    s = fresh ? now : between(rnd, std::min(f, now), now);
  }
  if (s) {
    {
      auto making = makeInvite(db, session, fcPkOf, MakeInvite{db::kInviteMain, face, false, *s, rnd});
      co_await making;
    }
    {
      auto retiring = db::retireInvites(db, ident, idsOf(live), *s);
      co_await retiring;
    }
    auto noting = db::noteMainMade(db, ident, *s);
    co_await noting;
  }
  auto reading = db::currentMainInvite(db, ident);
  std::optional<InviteRow> current = co_await reading;
  if (!current) throw db::StateError("decoy invite: no current main invite");
  co_return *current;
}

bool inviteOpenerHolds(const signal::VelmoSignal& lib, const InviteArrival& arrival, ByteView message,
                       const HelloKeyOf& helloKeyOf) {
  signal::LsPreKeyMessageInfo info;
  try {
    info = lib.preKeyMessageInfo(message);
  } catch (const signal::LsError&) {
    return false;
  }
  if (info.version < 4 || info.identityKey.size() != 33) return false;
  const std::string xHex = rt::toHex(ByteView(info.identityKey).subspan(1));
  const std::string sealKey = helloKeyOf(arrival.slot, xHex);
  if (sealKey.starts_with("error")) return false;
  std::string sender = arrival.senderKey;
  std::transform(sender.begin(), sender.end(), sender.begin(), [](unsigned char c) { return std::tolower(c); });
  if (sealKey.empty() || sealKey != sender) return false;
  const InviteRow& row = arrival.row;
  if (!row.spkId || static_cast<std::int64_t>(info.signedPreKeyId) != *row.spkId) return false;
  const auto same = [](const std::optional<std::uint32_t>& a, const std::optional<std::int64_t>& b) {
    if (!a || !b) return !a && !b;
    return static_cast<std::int64_t>(*a) == *b;
  };
  return same(info.kyberPreKeyId, row.kyberId) && same(info.preKeyId, row.ecId);
}

std::optional<Bytes> inviteOpenerSeed(const messaging::UnwrappedMessage& envelope, ByteView openerIdentityKey,
                                      const std::string& inviteIdHex) {
  try {
    if (envelope.protoGen != 4 || !envelope.addrSeed || envelope.addrSeed->size() != 64) return std::nullopt;
    std::optional<Bytes> seed = rt::fromHex(*envelope.addrSeed);
    if (!seed || seed->size() != 32) return std::nullopt;
    if (!envelope.senderEdPub) return seed;
    const std::string& edHex = *envelope.senderEdPub;
    if (!envelope.faceSig || envelope.faceSig->size() != 128 || edHex.size() != 64) return std::nullopt;
    const std::optional<Bytes> sig = rt::fromHex(*envelope.faceSig);
    const std::optional<Bytes> ed = rt::fromHex(edHex);
    const std::optional<Bytes> id = rt::fromHex(inviteIdHex);
    if (!sig || sig->size() != 64 || !ed || ed->size() != 32 || !id) return std::nullopt;
    const Bytes text = faceText(openerIdentityKey, *id);
    if (crypto_sign_verify_detached(sig->data(), text.data(), text.size(), ed->data()) != 0) return std::nullopt;
    return seed;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace velmo::contacts
