#pragma once
// The chat mover as the vault code uses it: one handle of the primary database
// with the vault attached as "v". The program's is the database core's
// SqlChatMover; tests put a fault-injecting wrapper around it.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/chat_mover.h"
#include "runtime/task.h"

namespace velmo::vault {

using db::MoveMarks;
using rt::Task;

class ChatMover {
 public:
  virtual ~ChatMover() = default;
  virtual Task<void> attach() = 0;
  virtual Task<void> detach() = 0;
  virtual Task<MoveMarks> marks() = 0;
  virtual Task<void> putMarks(MoveMarks m) = 0;
  virtual Task<bool> hideable(db::ChatRef chat) = 0;
  virtual Task<bool> held(db::ChatRef chat) = 0;
  virtual Task<std::set<std::string>> peopleIn(db::ChatRef chat, bool inVault) = 0;
  virtual Task<void> copyIn(db::ChatRef chat, MoveMarks m) = 0;
  // The chat's files (from its primary rows), its primary rows gone, its card
  // kept with the files under "mv".
  virtual Task<std::vector<std::string>> commitIn(db::ChatRef chat, std::int64_t at) = 0;
  virtual Task<void> dropLive(db::ChatRef chat) = 0;
  virtual Task<void> commitOut(db::ChatRef chat) = 0;
  virtual Task<void> dropVault(db::ChatRef chat, MoveMarks m) = 0;
  // The chat's files named by its rows on one side ("media/…", "wallpapers/…").
  virtual Task<std::vector<std::string>> filesOf(db::ChatRef chat, bool vaultSide) = 0;
  virtual Task<std::map<std::string, std::pair<std::string, std::string>>> vaultCards() = 0;
};

class SqlMover final : public ChatMover {
 public:
  SqlMover(std::shared_ptr<db::WremDb> primary, std::shared_ptr<db::WremDb> vault)
      : mover_(std::move(primary), std::move(vault)) {}
  Task<void> attach() override { return mover_.attach(); }
  Task<void> detach() override { return mover_.detach(); }
  Task<MoveMarks> marks() override { return mover_.marks(); }
  Task<void> putMarks(MoveMarks m) override;
  Task<bool> hideable(db::ChatRef chat) override { return mover_.hideable(std::move(chat)); }
  Task<bool> held(db::ChatRef chat) override { return mover_.held(std::move(chat)); }
  Task<std::set<std::string>> peopleIn(db::ChatRef chat, bool inVault) override {
    return mover_.peopleIn(std::move(chat), inVault);
  }
  Task<void> copyIn(db::ChatRef chat, MoveMarks m) override { return mover_.copyIn(std::move(chat), std::move(m)); }
  Task<std::vector<std::string>> commitIn(db::ChatRef chat, std::int64_t at) override {
    return mover_.commitIn(std::move(chat), at);
  }
  Task<void> dropLive(db::ChatRef chat) override { return mover_.dropLive(std::move(chat)); }
  Task<void> commitOut(db::ChatRef chat) override { return mover_.commitOut(std::move(chat)); }
  Task<void> dropVault(db::ChatRef chat, MoveMarks m) override {
    return mover_.dropVault(std::move(chat), std::move(m));
  }
  Task<std::vector<std::string>> filesOf(db::ChatRef chat, bool vaultSide) override;
  Task<std::map<std::string, std::pair<std::string, std::string>>> vaultCards() override {
    return mover_.vaultCards();
  }

 private:
  db::SqlChatMover mover_;
};

}  // namespace velmo::vault
