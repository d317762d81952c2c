#pragma once
// The voice part of the application state: whether a peer, or every other
// member of a group, plays Opus (read from the chat's database that serves
// it), and the arrival path's merge of a sender's Opus word. It keeps nothing
// of its own: every answer is read from the session and the serving id in
// force, so it follows a container switch or a wipe as they happen. Failures
// give false.
#include <functional>
#include <memory>
#include <string>

#include "app/db/sql.h"
#include "messaging/ports.h"
#include "messaging/wire/envelope.h"
#include "runtime/task.h"

namespace velmo::app {

class AppStateVoice {
 public:
  struct Chats {
    // The open database that holds the peer's (or the group's) chat.
    std::function<rt::Task<db::Db>(std::string id, bool group)> chatDb;
    // The own id of the session in force.
    std::function<std::string()> ownId;
  };
  explicit AppStateVoice(Chats chats) : chats_(std::move(chats)) {}

  rt::Task<bool> opusFor(std::string peer);
  rt::Task<bool> opusForGroup(std::string group);
  // The sender's word of a message filed into the chat's open database.
  rt::Task<void> _takeOpus(std::string sender, messaging::UnwrappedMessage message, messaging::DbPtr db);

  // The chats of the session in force (db::currentSession) with the own id given.
  static Chats sessionChats(std::function<std::string()> ownId);

 private:
  Chats chats_;
};

}  // namespace velmo::app
