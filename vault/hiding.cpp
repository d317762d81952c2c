// Hiding chats in the vault and bringing them back, with their files, cards,
// drafts, device state and notifications.
#include <algorithm>

#include "runtime/clock.h"
#include "runtime/stores.h"
#include "vault/notes.h"
#include "vault/vault_app.h"

namespace velmo::vault {
namespace {

std::string chatKeyOf(const db::ChatRef& c) { return c.group ? "group:" + c.id : c.id; }

void dropChat(std::vector<db::ChatRef>& list, const db::ChatRef& chat) {
  list.erase(std::remove(list.begin(), list.end(), chat), list.end());
}

}  // namespace

std::vector<db::ChatRef> VaultApp::refs(const std::vector<std::string>& peers, const std::vector<std::string>& groups) {
  std::vector<db::ChatRef> out;
  auto add = [&](const std::vector<std::string>& ids, bool group) {
    std::set<std::string> seen;
    for (const auto& id : ids) {
      if (seen.insert(id).second) out.push_back({id, group});
    }
  };
  add(peers, false);
  add(groups, true);
  return out;
}

Task<void> VaultApp::recard(std::shared_ptr<ChatMover> mover) {
  auto cards = co_await mover->vaultCards();
  co_await router_.recard(std::move(cards));
}

Task<void> VaultApp::clearShade(std::vector<std::string> keys) {
  for (const auto& k : keys) {
    co_await ports_.notices->clearNotificationsFor(k);
  }
  co_await ports_.notices->clearAllNotifications("hidden shade");
}

Task<void> VaultApp::forgetPeers(std::set<std::string> ids) {
  if (ids.empty()) co_return;
  co_await ports_.firsts->forgetPeerFirstContacts(ids);
  ports_.firsts->forgetPairSeen(std::vector<std::string>(ids.begin(), ids.end()));
  try {
    auto& store = rt::secureStorage();
    auto cache = co_await store.read("xpub_cache");
    if (cache && !cache->empty()) {
      Json j = Json::parse(cache->view(), nullptr, false);
      if (j.is_object()) {
        bool removed = false;
        for (const auto& id : ids) removed = j.erase(id) > 0 || removed;
        if (removed) {
          std::string text = j.dump();
          rt::SecureString value = rt::SecureString::takeFrom(text);
          co_await store.write("xpub_cache", std::move(value));
        }
      }
    }
  } catch (...) {
    note("hiding: key cache not pruned (" + errType() + ")");
  }
}

Task<void> VaultApp::devShown(std::vector<db::ChatRef> chats) {
  co_await ports_.devices->listenHiddenDevices();
  for (const auto& c : chats) {
    if (c.group) continue;
    auto key = co_await ports_.devices->devShownKey(c.id);
    if (key && ports_.devices->deviceReceiveRuns()) co_await ports_.devices->listenDevicesOf(*key);
    ports_.devices->devicesShown(c.id);
  }
}

Task<std::vector<db::ChatRef>> VaultApp::hideStep(std::shared_ptr<ChatMover> m, DbPtr vault,
                                                  std::vector<db::ChatRef> chats) {
  const db::WremContainer& vc = vault->container();
  DbPtr primary = primaryOf(vc);
  const bool isVault = isVaultContainer(vc);
  std::vector<db::ChatRef> moved;
  for (const auto& chat : chats) {
    if (chat.id.rfind("dev:", 0) == 0) continue;
    if (!co_await m->hideable(chat)) continue;
    co_await ports_.drafts->dropDraft(primary, chat.id, chat.group);
    std::optional<std::string> devKey;
    if (isVault && !chat.group) devKey = co_await ports_.devices->devHiding(chat.id);
    MoveMarks marks = co_await m->marks();
    marks.in.push_back(chat);
    co_await m->copyIn(chat, marks);
    if (isVault) {
      auto files = co_await m->commitIn(chat, rt::appClock().nowMs());
      co_await router_.load();
      co_await placeFiles(std::move(files), primary->container(), vc);
      std::vector<std::string> none;
      co_await router_.flag(chat.id, std::nullopt, std::move(none));
      if (devKey) co_await ports_.devices->devMoved(*devKey, true);
    } else {
      auto files = co_await m->filesOf(chat, true);
      co_await m->dropLive(chat);
      co_await placeFiles(std::move(files), primary->container(), vc);
    }
    dropChat(marks.in, chat);
    dropChat(marks.out, chat);
    co_await m->putMarks(marks);
    if (chat.group) {
      ports_.drafts->dropGroupDraft(chat.id);
    } else {
      ports_.drafts->dropChatDraft(chat.id);
    }
    co_await ports_.drafts->dropDraft(vault, chat.id, chat.group);
    ports_.screens->bumpChatRevision(chatKeyOf(chat));
    moved.push_back(chat);
  }
  if (isVault) co_await recard(m);
  co_return moved;
}

Task<std::int64_t> VaultApp::unhideStep(std::shared_ptr<ChatMover> m, DbPtr vault, std::vector<db::ChatRef> chats) {
  const db::WremContainer& vc = vault->container();
  DbPtr primary = primaryOf(vc);
  const bool isVault = isVaultContainer(vc);
  std::int64_t count = 0;
  for (const auto& chat : chats) {
    if (isVault) {
      const bool carded = chat.group ? router_.groups().count(chat.id) != 0 : router_.peers().count(chat.id) != 0;
      if (!carded) continue;
    }
    if (!co_await m->held(chat)) continue;
    MoveMarks marks = co_await m->marks();
    marks.out.push_back(chat);
    co_await m->putMarks(marks);
    auto files = co_await m->filesOf(chat, true);
    if (isVault) co_await router_.flag(chat.id, "bk", files);
    co_await placeFiles(files, vc, primary->container());
    co_await m->commitOut(chat);
    if (isVault) co_await router_.load();
    if (isVault && !chat.group) {
      auto key = co_await ports_.devices->devShownKey(chat.id);
      if (key) co_await ports_.devices->devMoved(*key, false);
    }
    dropChat(marks.in, chat);
    dropChat(marks.out, chat);
    co_await m->dropVault(chat, marks);
    ports_.drafts->forgetChatDraft(vc, chat.id, chat.group);
    ports_.screens->bumpChatRevision(chatKeyOf(chat));
    ++count;
  }
  if (isVault) co_await recard(m);
  co_return count;
}

Task<std::int64_t> VaultApp::hideChats(std::vector<std::string> groups, std::vector<std::string> peers) {
  return movingChats<std::int64_t>([this, groups, peers]() {
    return serial<std::int64_t>([this, groups, peers]() {
      return [](VaultApp* self, std::vector<std::string> gs, std::vector<std::string> ps) -> Task<std::int64_t> {
        DbPtr v = co_await self->vaultAtHand();
        auto chats = refs(ps, gs);
        if (chats.empty()) co_return 0;
        const bool isVault = isVaultContainer(v->container());
        std::vector<db::ChatRef> known;
        if (isVault) known = co_await self->ports_.devices->ownBeforeHide(chats);
        std::vector<db::ChatRef> moved;
        std::exception_ptr err;
        try {
          std::function<Task<std::vector<db::ChatRef>>(std::shared_ptr<ChatMover>)> step =
              [self, v, chats](std::shared_ptr<ChatMover> m) { return self->hideStep(std::move(m), v, chats); };
          moved = co_await self->moveFrame<std::vector<db::ChatRef>>(v, chats, false, std::move(step));
        } catch (...) {
          err = std::current_exception();
        }
        if (err) {
          std::vector<db::ChatRef> a, b;
          co_await self->ports_.devices->ownAfterHide(std::move(a), std::move(b));
          std::rethrow_exception(err);
        }
        co_await self->ports_.devices->ownAfterHide(known, moved);
        if (!moved.empty()) {
          self->ports_.devices->endHistoryCopies();
          if (isVault) co_await self->ports_.devices->ownPass();
        }
        if (isVault) {
          co_await self->ports_.devices->listenHiddenDevices();
          co_await self->forgetPeers(self->router_.ids());
          if (!moved.empty()) {
            std::vector<std::string> keys;
            for (const auto& c : moved) keys.push_back(chatKeyOf(c));
            co_await self->clearShade(std::move(keys));
          }
        }
        co_await self->ports_.lists->refreshContacts();
        co_await self->ports_.lists->refreshGroups();
        std::vector<std::string> none;
        co_await self->ports_.receiving->relistenMoved(std::move(none));
        co_return static_cast<std::int64_t>(moved.size());
      }(this, groups, peers);
    });
  });
}

Task<std::int64_t> VaultApp::unhideChats(std::vector<std::string> groups, std::vector<std::string> peers) {
  return movingChats<std::int64_t>([this, groups, peers]() {
    return serial<std::int64_t>([this, groups, peers]() {
      return [](VaultApp* self, std::vector<std::string> gs, std::vector<std::string> ps) -> Task<std::int64_t> {
        DbPtr v = co_await self->vaultAtHand();
        auto chats = refs(ps, gs);
        if (chats.empty()) co_return 0;
        const auto before = self->router_.listenFor();
        std::function<Task<std::int64_t>(std::shared_ptr<ChatMover>)> step =
            [self, v, chats](std::shared_ptr<ChatMover> m) { return self->unhideStep(std::move(m), v, chats); };
        const std::int64_t count = co_await self->moveFrame<std::int64_t>(v, chats, true, std::move(step));
        if (isVaultContainer(v->container())) co_await self->devShown(chats);
        co_await self->ports_.lists->refreshContacts();
        co_await self->ports_.lists->refreshGroups();
        {
          const auto after = self->router_.listenFor();
          std::vector<std::string> out;
          for (const auto& [xpub, id] : before) {
            if (!after.count(xpub)) out.push_back(xpub);
          }
          co_await self->ports_.receiving->relistenMoved(std::move(out));
        }
        co_return count;
      }(this, groups, peers);
    });
  });
}

Task<bool> VaultApp::moveHiddenChat(std::string id, bool group, bool hide) {
  std::int64_t count = 0;
  try {
    std::vector<std::string> one{id};
    std::vector<std::string> none;
    std::vector<std::string> groups = group ? std::move(one) : std::move(none);
    std::vector<std::string> peers = group ? std::vector<std::string>() : std::vector<std::string>{id};
    if (hide) {
      count = co_await hideChats(std::move(groups), std::move(peers));
    } else {
      count = co_await unhideChats(std::move(groups), std::move(peers));
    }
  } catch (...) {
    count = 0;
  }
  ports_.screens->moveToast(count > 0, hide);
  co_return count > 0;
}

}  // namespace velmo::vault
