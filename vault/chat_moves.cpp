// The frame every chat move runs in: the vault attached to its primary, work on
// the moving chats kept out, cut-short moves finished or undone, the session
// rebuilt; and the moving of a chat's files between container folders.
#include "runtime/files.h"
#include "vault/files_work.h"
#include "vault/notes.h"
#include "vault/shredder.h"
#include "vault/vault_app.h"

namespace velmo::vault {
namespace {

void removeChat(std::vector<db::ChatRef>& list, const db::ChatRef& chat) {
  list.erase(std::remove(list.begin(), list.end(), chat), list.end());
}

}  // namespace

void VaultApp::beginMove() { currentMove_.emplace(); }

void VaultApp::endMove() {
  moving_.clear();
  auto done = std::move(currentMove_);
  currentMove_.reset();
  if (done) done->complete();
}

Task<void> VaultApp::afterMove(std::string id, std::optional<std::string> second) {
  auto named = [&] {
    return moving_.count(id) || (second && !second->empty() && moving_.count(*second));
  };
  while (currentMove_ && named()) {
    ++waiters_;
    auto waiting = currentMove_->task();
    co_await waiting;
    --waiters_;
  }
}

Task<void> VaultApp::attachedRun(DbPtr vault, std::function<Task<void>(std::shared_ptr<ChatMover>)> action) {
  DbPtr primary = primaryOf(vault->container());
  std::shared_ptr<ChatMover> m = ports_.movers->mover(primary, vault);
  co_await m->attach();
  std::exception_ptr err;
  try {
    co_await action(m);
  } catch (...) {
    err = std::current_exception();
  }
  try {
    co_await m->detach();
  } catch (...) {
    // Cleanup on a path that may already have failed: the first error is the one rethrown.
  }
  if (err) std::rethrow_exception(err);
}

Task<bool> VaultApp::primaryHolds(DbPtr primary, db::ChatRef chat) {
  if (chat.group) {
    Db h = co_await primary->open();
    db::Args a{chat.id};
    db::Rows rows = co_await h->query("SELECT 1 FROM groups WHERE group_id = ? LIMIT 1", a);
    co_return !rows.empty();
  }
  auto row = co_await primary->getContact(chat.id);
  co_return row && (*row)["accepted"].intOr(0) == 1;
}

Task<void> VaultApp::settle(std::shared_ptr<ChatMover> m, DbPtr vault) {
  const db::WremContainer& vc = vault->container();
  DbPtr primary = primaryOf(vc);
  const bool isVault = isVaultContainer(vc);
  if (isVault) co_await router_.load();
  MoveMarks marks = co_await m->marks();
  if (marks.empty()) co_return;
  std::vector<db::ChatRef> order = marks.in;
  order.insert(order.end(), marks.out.begin(), marks.out.end());
  for (const auto& chat : order) {
    removeChat(marks.in, chat);
    removeChat(marks.out, chat);
    bool inVault;
    if (isVault) {
      inVault = chat.group ? router_.groups().count(chat.id) != 0 : router_.peers().count(chat.id) != 0;
    } else {
      inVault = !co_await primaryHolds(primary, chat);
    }
    if (inVault) {
      if (!isVault) {
        auto files = co_await m->filesOf(chat, true);
        co_await placeFiles(std::move(files), primary->container(), vc);
      }
      co_await m->putMarks(marks);
    } else {
      auto files = co_await m->filesOf(chat, true);
      co_await placeFiles(std::move(files), vc, primary->container());
      co_await m->dropVault(chat, marks);
    }
  }
}

Task<void> VaultApp::repairMoves(std::shared_ptr<ChatMover> mover) {
  auto pending = router_.pending();
  if (pending.empty()) co_return;
  std::shared_ptr<ChatMover> m = mover;
  const bool own = !m;
  if (own) {
    m = ports_.movers->mover(live, nullptr);
    co_await m->attach();
  }
  std::exception_ptr err;
  try {
    for (const auto& p : pending) {
      const db::ChatRef chat{p.chatId, p.group};
      if (p.into) co_await m->dropLive(chat);
      co_await placeFiles(p.paths, db::WremContainer::everyday(), db::WremContainer::vault());
      std::vector<std::string> none;
      co_await router_.flag(p.chatId, std::nullopt, std::move(none));
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (own) {
    try {
      co_await m->detach();
    } catch (...) {
      // Cleanup on a path that may already have failed: the first error is the one rethrown.
    }
  }
  if (err) std::rethrow_exception(err);
}

Task<void> VaultApp::placeFiles(std::vector<std::string> paths, const db::WremContainer& source,
                                const db::WremContainer& target) {
  std::vector<std::string> all;
  for (const auto& p : paths) {
    all.push_back(p);
    all.push_back(p + ".blur");
  }
  for (const auto& p : all) {
    auto from = chatFilePath(p, source);
    auto to = chatFilePath(p, target);
    if (!from || !to) continue;
    if (!rt::file(*from)->exists()) continue;
    if (rt::file(*to)->exists()) {
      std::string s = *from;
      co_await shredFile(std::move(s));
    } else {
      std::string s = *from;
      std::string t = *to;
      co_await ports_.files->moveFile(std::move(s), std::move(t));
    }
  }
}

template <class T>
Task<T> VaultApp::moveFrame(DbPtr vault, std::vector<db::ChatRef> chats, bool outward,
                            std::function<Task<T>(std::shared_ptr<ChatMover>)> action) {
  const db::WremContainer& vc = vault->container();
  DbPtr primary = primaryOf(vc);
  std::shared_ptr<ChatMover> m = ports_.movers->mover(primary, vault);
  co_await m->attach();
  beginMove();
  std::function<void()> releaseDrafts;
  std::exception_ptr err;
  std::optional<T> result;
  try {
    if (outward) {
      for (const auto& c : chats) co_await ports_.drafts->writeDraft(vc, c.id, c.group);
    }
    releaseDrafts = ports_.drafts->holdDraftsOf(chats);
    for (const auto& c : chats) {
      moving_.insert(c.id);
      if (c.group) {
        auto people = co_await m->peopleIn(c, outward);
        moving_.insert(people.begin(), people.end());
      }
    }
    std::function<bool()> busy = [this] {
      if (draining_) return true;
      for (const auto& [id, n] : heldChats_) {
        if (n > 0 && moving_.count(id)) return true;
      }
      return false;
    };
    co_await waitWhileBusy(10, std::nullopt, std::move(busy));
    co_await settle(m, vault);
    result.emplace(co_await action(m));
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    // Finish or undo what the failed step left, as far as that goes.
    try {
      if (isVaultContainer(vc)) {
        co_await router_.load();
        co_await repairMoves(m);
      }
      co_await settle(m, vault);
    } catch (...) {
      note("move: not repaired (" + errType() + ")");
    }
  }
  try {
    co_await m->detach();
  } catch (...) {
    // Cleanup on a path that may already have failed: the first error is the one rethrown.
  }
  if (openVaultDb() == vault) {
    try {
      SessionPtr fresh = co_await db::Session::withVault(primary, vault);
      if (openVaultDb() == vault) setSession(fresh);
    } catch (...) {
      note("move: session not renewed (" + errType() + ")");
    }
  }
  if (releaseDrafts) releaseDrafts();
  endMove();
  if (err) std::rethrow_exception(err);
  co_return std::move(*result);
}

template Task<std::vector<db::ChatRef>> VaultApp::moveFrame<std::vector<db::ChatRef>>(
    DbPtr, std::vector<db::ChatRef>, bool, std::function<Task<std::vector<db::ChatRef>>(std::shared_ptr<ChatMover>)>);
template Task<std::int64_t> VaultApp::moveFrame<std::int64_t>(
    DbPtr, std::vector<db::ChatRef>, bool, std::function<Task<std::int64_t>(std::shared_ptr<ChatMover>)>);

}  // namespace velmo::vault
