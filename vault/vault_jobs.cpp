// Making, opening, removing and destroying the vault, on the two chains its
// work runs on.
#include "app/db/common.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/secure.h"
#include "vault/containers.h"
#include "vault/notes.h"
#include "vault/vault_app.h"

namespace velmo::vault {
namespace {

}  // namespace

const db::WremContainer& VaultApp::ownVault() const {
  auto s = session();
  if (s && isQuiet(s->primary()->container())) return db::WremContainer::decoyVault();
  return db::WremContainer::vault();
}

DbPtr VaultApp::primaryOf(const db::WremContainer& v) const {
  if (v.id == db::WremContainer::decoyVault().id) {
    if (!decoyDb) throw db::StateError("no decoy here");
    return decoyDb;
  }
  return live;
}

Task<DbPtr> VaultApp::openVault(const db::WremContainer& container, rt::SecureString key) {
  if (!rt::file(container.dbPath())->exists()) throw db::StateError("no vault here");
  DbPtr d = db::WremDb::withKey(container, std::move(key));
  std::exception_ptr err;
  try {
    co_await d->open();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    try {
      co_await d->close();
    } catch (...) {
      // Cleanup on a path that already failed: the first error is the one rethrown.
    }
    std::rethrow_exception(err);
  }
  co_return d;
}

Task<std::string> VaultApp::makeVault(const db::WremContainer& c, rt::SecureString key) {
  std::optional<std::pair<std::string, rt::SecureString>> pair;
  if (isVaultContainer(c)) {
    pair = ports_.decoyEngine->vaultKeys();
    if (pair->first.empty() || pair->first.starts_with("error")) throw db::StateError(pair->first);
  }
  DbPtr d = db::WremDb::withKey(c, std::move(key));
  std::exception_ptr err;
  try {
    Db handle = co_await d->open();
    if (isVaultContainer(c)) co_await ports_.firsts->vaultMadeAfterRestore(d);
    if (pair) {
      std::string priv(pair->second.view());
      co_await router_rows::putMeta(*handle, "priv", std::move(priv));
    }
  } catch (...) {
    err = std::current_exception();
  }
  try {
    co_await d->close();
  } catch (...) {
    // Cleanup on a path that may already have failed: the first error is the one rethrown.
  }
  if (err) std::rethrow_exception(err);
  co_return pair ? pair->first : std::string();
}

Task<bool> VaultApp::putEntry(const db::WremContainer& c, rt::SecureString pin, rt::SecureString key) {
  const db::WremContainer& side = lock_.inDecoy() ? db::WremContainer::decoyVault() : db::WremContainer::vault();
  if (c.id != side.id) throw db::StateError("not this session's vault");
  co_return co_await lock_.setupVaultPin(std::move(pin), std::move(key));
}

Task<void> VaultApp::clearEntry(const db::WremContainer& c) {
  const db::WremContainer& side = lock_.inDecoy() ? db::WremContainer::decoyVault() : db::WremContainer::vault();
  if (c.id != side.id) throw db::StateError("not this session's vault");
  co_await lock_.clearVault();
}

Task<void> VaultApp::unmake(const db::WremContainer& c) {
  try {
    if (isVaultContainer(c)) co_await router_.retire();
  } catch (...) {
    note("unmake: router not retired (" + errType() + ")");
  }
  try {
    co_await wipeFiles(c);
  } catch (...) {
    note("unmake: files not wiped (" + errType() + ")");
  }
}

Task<void> VaultApp::dropMade() {
  DbPtr m = std::move(made);
  made.reset();
  if (m) co_await m->close();
}

Task<void> VaultApp::destroyContainer(const db::WremContainer& c) {
  if (openVaultDb()) throw db::StateError("the vault is open");
  ports_.drafts->forgetDrafts(c);
  co_await clearEntry(c);
  co_await dropMade();
  if (isVaultContainer(c)) {
    co_await repairMoves();
    co_await router_.forget();
    co_await forgetPeers(router_.ids());
  }
  co_await wipeFiles(c);
}

Task<bool> VaultApp::createVault(rt::SecureString pin) {
  return serial<bool>([this, pin]() {
    return [](VaultApp* self, rt::SecureString p) -> Task<bool> {
      if (self->ports_.own->linkedRole()) throw db::StateError("no vault on a linked device");
      if (self->openVaultDb()) throw db::StateError("no vault setup from here");
      if (!self->lock_.enabled) throw db::StateError("no app lock");
      const db::WremContainer& c = self->ownVault();
      // A vault that exists holds hidden chats: it is never replaced silently.
      if (self->made || rt::file(c.dbPath())->exists()) throw db::StateError("a vault exists");
      co_await self->destroyContainer(c);
      rt::SecureString key(rt::randomSecret(32).hex());
      std::exception_ptr err;
      bool ok = false;
      try {
        std::string pub = co_await self->makeVault(c, key);
        if (isVaultContainer(c)) co_await self->router_.start(std::move(pub));
        ok = co_await self->putEntry(c, std::move(p), key);
        if (ok) self->made = db::WremDb::withKey(c, key);
      } catch (...) {
        err = std::current_exception();
      }
      if (err || !ok) co_await self->unmake(c);
      if (err) std::rethrow_exception(err);
      co_return ok;
    }(this, pin);
  });
}

Task<void> VaultApp::vaultSetupDone() {
  return serial<void>([this]() { return dropMade(); });
}

Task<void> VaultApp::destroyVault() {
  return movingChats<void>([this]() {
    return serial<void>([this]() {
      return [](VaultApp* self) -> Task<void> {
        co_await self->destroyContainer(self->ownVault());
        co_await self->ports_.devices->listenHiddenDevices();
      }(this);
    });
  });
}

Task<DbPtr> VaultApp::vaultAtHand() {
  DbPtr v = openVaultDb();
  if (!v) v = made;
  if (!v) throw db::StateError("no vault at hand");
  co_return v;
}

Task<void> VaultApp::removeVault() {
  return movingChats<void>([this]() {
    return serial<void>([this]() {
      return [](VaultApp* self) -> Task<void> {
        DbPtr v = co_await self->vaultAtHand();
        const db::WremContainer& c = v->container();
        const bool isVault = isVaultContainer(c);
        DbPtr primary = self->primaryOf(c);
        const auto before = self->router_.listenFor();
        std::vector<db::ChatRef> chats;
        if (isVault) {
          std::function<Task<void>(std::shared_ptr<ChatMover>)> cards = [self](std::shared_ptr<ChatMover> m) {
            return self->recard(std::move(m));
          };
          co_await self->attachedRun(v, std::move(cards));
          chats = self->router_.hiddenChats();
        } else {
          auto list = std::make_shared<std::map<std::string, std::pair<std::string, std::string>>>();
          std::function<Task<void>(std::shared_ptr<ChatMover>)> read = [list](std::shared_ptr<ChatMover> m) {
            return [](std::shared_ptr<ChatMover> mv, std::shared_ptr<std::map<std::string, std::pair<std::string, std::string>>> out)
                       -> Task<void> { *out = co_await mv->vaultCards(); }(std::move(m), list);
          };
          co_await self->attachedRun(v, std::move(read));
          for (const auto& [id, kc] : *list) chats.push_back({id, kc.first == "group"});
        }
        std::function<Task<std::int64_t>(std::shared_ptr<ChatMover>)> step =
            [self, v, chats](std::shared_ptr<ChatMover> m) { return self->unhideStep(std::move(m), v, chats); };
        co_await self->moveFrame<std::int64_t>(v, chats, true, std::move(step));
        const auto after = self->router_.listenFor();
        std::vector<std::string> out;
        for (const auto& [xpub, id] : before) {
          if (!after.count(xpub)) out.push_back(xpub);
        }
        if (isVault) {
          std::vector<db::ChatRef> peers;
          for (const auto& ch : chats) {
            if (!ch.group) peers.push_back(ch);
          }
          co_await self->devShown(std::move(peers));
          std::vector<std::string> remaining;
          for (const auto& ch : self->router_.hiddenChats()) remaining.push_back(ch.id);
          co_await self->router_.unlist(std::move(remaining));
          co_await self->ports_.receiving->relistenMoved(out);
        }
        auto blocks = co_await self->ports_.blocks->blocksOf(v);
        co_await self->ports_.blocks->takeBlocks(primary, std::move(blocks.first), std::move(blocks.second));
        co_await self->clearEntry(c);
        if (isVault) co_await self->router_.retire();
        if (self->openVaultDb() == v) {
          self->setSession(db::Session::plain(primary));
          self->lock_.setInVault(false);
          self->forgetVaultSide();
          self->vaultNotified.clear();
        }
        if (isVault) co_await self->ports_.devices->vaultDevicesOut(v);
        if (self->made == v) self->made.reset();
        co_await v->close();
        co_await wipeFiles(c);
        co_await self->ports_.lists->refreshContacts();
        co_await self->ports_.lists->refreshGroups();
      }(this);
    });
  });
}

Task<void> VaultApp::settleVault(DbPtr vault) {
  return serial<void>([this, vault]() {
    std::function<Task<void>(std::shared_ptr<ChatMover>)> step = [this, vault](std::shared_ptr<ChatMover> m) {
      return settle(std::move(m), vault);
    };
    return attachedRun(vault, std::move(step));
  });
}

Task<void> VaultApp::refreshHiddenCards() {
  return serial<void>([this]() -> Task<void> {
    DbPtr v = openVaultDb();
    // The router serves the everyday vault only.
    if (!v || !isVaultContainer(v->container())) return rt::ready();
    std::function<Task<void>(std::shared_ptr<ChatMover>)> step = [this](std::shared_ptr<ChatMover> m) {
      return recard(std::move(m));
    };
    return attachedRun(v, std::move(step));
  });
}

}  // namespace velmo::vault
