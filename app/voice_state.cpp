#include "app/voice_state.h"

#include <stdexcept>

#include "app/db/common.h"
#include "app/db/session.h"
#include "messaging/filing/caps_words.h"
#include "voice/voice_wire.h"

namespace velmo::app {

rt::Task<bool> AppStateVoice::opusFor(std::string peer) {
  try {
    auto opening = chats_.chatDb(peer, false);
    auto db = co_await opening;
    auto reading = voice::peerPlaysOpus(db, peer);
    co_return co_await reading;
  } catch (...) {
    db::note("voice: opus not read (" + db::errorType(std::current_exception()) + ")");
  }
  co_return false;
}

rt::Task<bool> AppStateVoice::opusForGroup(std::string group) {
  try {
    const std::string own = chats_.ownId ? chats_.ownId() : std::string();
    auto opening = chats_.chatDb(group, true);
    auto db = co_await opening;
    auto reading = voice::groupPlaysOpus(db, group, own);
    co_return co_await reading;
  } catch (...) {
    db::note("voice: group opus not read (" + db::errorType(std::current_exception()) + ")");
  }
  co_return false;
}

rt::Task<void> AppStateVoice::_takeOpus(std::string sender, messaging::UnwrappedMessage message,
                                        messaging::DbPtr db) {
  return messaging::takeOpusInto(std::move(db), std::move(sender), std::move(message));
}

AppStateVoice::Chats AppStateVoice::sessionChats(std::function<std::string()> ownId) {
  return Chats{
      .chatDb = [](std::string id, bool group) -> rt::Task<db::Db> {
        auto session = db::currentSession();
        if (!session) throw std::runtime_error("no session");
        auto& chat = group ? session->ofGroup(id) : session->ofPeer(id);
        auto opening = chat.open();
        co_return co_await opening;
      },
      .ownId = std::move(ownId),
  };
}

}  // namespace velmo::app
