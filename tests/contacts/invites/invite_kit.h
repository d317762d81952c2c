#pragma once
// One identity with its own container database (the Signal, identity, invite
// and contact tables), its Signal session over the real Signal library, a
// first-contact key function standing in for the core, an Ed25519 face and a
// virtual clock.
#include <gtest/gtest.h>
#include <sodium.h>

#include "app/db/invite_rows.h"
#include "app/db/schema.h"
#include "contacts/invites.h"
#include "runtime/encoding.h"
#include "tests/signal/signal_fixture.h"

namespace velmo::contacts::test {

using db::test::errorOf;
using db::test::run;
using signal::Bytes;
using signal::Secret;

// The core's first-contact public key of a secret: its X25519 public key.
inline std::string invX25519Hex(const Secret& s) {
  if (s.size() != 32) return "error: a secret is 32 bytes";
  Bytes pk(32);
  crypto_scalarmult_base(pk.data(), s.data());
  return rt::toHex(pk);
}

struct InvFaceKeys {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  InvFaceKeys() { crypto_sign_keypair(pk, sk); }
  Bytes pub() const { return Bytes(pk, pk + 32); }
  Bytes sign(signal::ByteView m) const {
    Bytes sig(64);
    crypto_sign_detached(sig.data(), nullptr, m.data(), m.size(), sk);
    return sig;
  }
  InviteFace face() const {
    return InviteFace{Bytes(32, 0x0B), pub(), [this](signal::ByteView m) { return sign(m); }};
  }
};

class InviteTest : public signal::test::SignalTest {
 protected:
  void SetUp() override {
    SignalTest::SetUp();
    me = &identity("me", 0);
  }
  // A database with the tables invites touch.
  db::Db inviteDb(const std::string& file) {
    db::OpenOptions o;
    o.path = (shmDir_ / file).string();
    o.key = rt::SecureString("x'" + std::string(64, '7') + "'");
    o.version = 1;
    o.onCreate = [](db::Transaction& t) -> rt::Task<void> {
      co_await db::signalTables(t);
      co_await db::identityTables(t);
      co_await db::inviteTables(t);
      co_await db::pqRestartTables(t, false);
      co_await t.execute(signal::test::kContactsForTests);
    };
    return run(db::openDatabase(std::move(o)));
  }
  signal::test::Party& identity(const std::string& name, int ident) {
    auto p = std::make_unique<signal::test::Party>();
    p->db = inviteDb(name + ".db");
    p->s = std::make_unique<signal::SignalSession>(ident);
    p->xPriv = rt::randomSecret(32);
    p->xPub.resize(32);
    crypto_scalarmult_base(p->xPub.data(), p->xPriv.data());
    p->name = name;
    parties_.push_back(std::move(p));
    auto& party = *parties_.back();
    if (ident == 0) boot(party);
    return party;
  }
  std::int64_t rows(signal::test::Party& p, const std::string& sql, const db::Args& args = {}) {
    return count(p, sql, args);
  }
  FcPkOf fcPkOf = [](const Secret& s) { return invX25519Hex(s); };
  InvFaceKeys faceKeys;
  signal::test::Party* me = nullptr;
};

}  // namespace velmo::contacts::test
