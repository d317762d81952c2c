#pragma once
// Moving chats between the primary and the vault database: one handle of the
// primary with the vault attached as "v", set-based copies and drops per table,
// a journal of unfinished moves ("moves" in the vault's vault_meta) and the
// cards of hidden chats that the vault router keeps.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/wrem_db.h"

namespace velmo::db {

struct ChatRef {
  std::string id;
  bool group = false;
  std::string text() const { return (group ? "g:" : "p:") + id; }
  bool operator==(const ChatRef& o) const { return id == o.id && group == o.group; }
  bool operator<(const ChatRef& o) const { return std::tie(group, id) < std::tie(o.group, o.id); }
};

struct MoveMarks {
  std::vector<ChatRef> in;
  std::vector<ChatRef> out;
  bool empty() const { return in.empty() && out.empty(); }
  static std::optional<std::string> encode(const MoveMarks& m);
  static MoveMarks decode(const std::optional<std::string>& text);
};

struct Folders {
  std::string media;      // <docs>/media<suffix>/
  std::string wallpaper;  // image:<docs>/wallpapers<suffix>/
  static Folders of(const WremContainer& c);
};

// The device list entries of a signed list ("VDL2"): (device number, 33-byte key).
std::vector<std::pair<int, Blob>> listEntries(const Blob& wire);
// The card of a hidden chat read from "v" (and "main"); none for a peer the vault lacks.
Task<std::optional<std::string>> hiddenCard(Executor& ex, const ChatRef& chat);

// Router rows of the primary database.
Task<void> routerPut(Executor& ex, std::string_view chatId, std::string_view kind, std::string_view card,
                     std::int64_t at);
Task<void> routerDelete(Executor& ex, std::string_view chatId);
Task<void> oweTidy(Executor& ex);
Task<Rows> inboxOldest(Executor& ex, std::int64_t count, std::int64_t afterId);

class SqlChatMover {
 public:
  SqlChatMover(std::shared_ptr<WremDb> primary, std::shared_ptr<WremDb> vault);

  Task<void> attach();
  Task<void> detach();
  Task<MoveMarks> marks();
  Task<void> putMarks(const MoveMarks& m);
  Task<bool> hideable(ChatRef chat);
  Task<bool> held(ChatRef chat);
  Task<std::set<std::string>> peopleIn(ChatRef chat, bool inVault);
  Task<void> copyIn(ChatRef chat, MoveMarks marks);
  Task<std::vector<std::string>> commitIn(ChatRef chat, std::int64_t at);
  Task<void> dropLive(ChatRef chat);
  Task<void> commitOut(ChatRef chat);
  Task<void> dropVault(ChatRef chat, MoveMarks marks);
  Task<std::vector<std::string>> files(Executor& ex, ChatRef chat, std::string schema, Folders folders);
  Task<std::map<std::string, std::pair<std::string, std::string>>> vaultCards();

  const Folders& liveAt() const { return liveAt_; }
  const Folders& vaultAt() const { return vaultAt_; }
  Database& handle() { return *db_; }

 private:
  Task<std::vector<std::string>> cols(Executor& ex, const std::string& schema, const std::string& table);
  Task<void> put(Executor& ex, const std::string& table, const std::string& cond, const ChatRef& chat,
                 const std::string& from, const std::string& to, const Folders& src, const Folders& dst,
                 bool optional);
  Task<void> copy(Executor& ex, ChatRef chat, std::string from, std::string to, Folders src, Folders dst);
  Task<void> drop(Executor& ex, ChatRef chat, std::string s);
  Task<void> index(Executor& ex, std::string to, std::int64_t after);

  std::shared_ptr<WremDb> primary_, vault_;
  Db db_;
  Folders liveAt_, vaultAt_;
  std::optional<std::int64_t> secureDelete_;
  bool attached_ = false;
  std::map<std::string, std::vector<std::string>> colCache_;
};

}  // namespace velmo::db
