#include "app/contacts_wire_invites.h"

#include <sodium.h>

#include "app/app_state.h"
#include "engine/first_contact.h"
#include "engine/onion_key.h"
#include "engine/pair_args.h"
#include "engine/wrem_engine.h"

namespace velmo::app {

namespace {

class EngineInviteCore final : public InviteCore {
 public:
  std::string fcKeyPk(const Secret& secret) override {
    std::string hex = secret.hex();
    std::string pk = engine::_engine().fcKeyPk(hex);
    sodium_memzero(hex.data(), hex.size());
    return pk;
  }
  std::string myEdPubkey() override { return engine::_engine().myEdPubkey(); }
  std::string faceSign(const std::string& hex) override { return engine::_engine().faceSign(hex); }
  std::optional<Bytes> ownOnionKey() override {
    AppState* s = currentAppState();
    if (!s || s->myOnion.empty()) return std::nullopt;
    return engine::onionKeyOf(s->myOnion, [](const std::string& keyHex) { return engine::_engine().onionOfKey(keyHex); });
  }
  std::string helloSealPk(int slot, const std::string& xHex) override {
    return engine::_engine().helloSealPk(slot, xHex);
  }
  Task<std::string> pairSeed(int ident, std::string xpubHex, std::string seedHex) override {
    return engine::pairSeed(ident, std::move(xpubHex), std::move(seedHex));
  }
  Task<std::string> subscribeFcKey(int slot, std::string inviteId, Secret secret) override {
    return engine::subscribeFcKey(slot, std::move(inviteId), secret.hex());
  }
  Task<std::string> unsubscribeFcKey(int slot, std::string inviteId) override {
    return engine::unsubscribeFcKey(slot, std::move(inviteId));
  }
  std::string firstContactPk(int counter) override { return engine::_engine().firstContactPk(counter); }
};

}  // namespace

std::shared_ptr<InviteCore> engineInviteCore() { return std::make_shared<EngineInviteCore>(); }

}  // namespace velmo::app
