#pragma once
// What the database core calls in neighbouring subsystems. Each is a settable
// hook with a safe default, so that the core builds and tests before its
// neighbours exist; the owning subsystem installs its own at start.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/container.h"
#include "app/db/sql.h"

namespace velmo::db {

class WremDb;

struct Neighbours {
  // Media and files: brings stored media names to the current naming at open.
  std::function<Task<void>(Executor&, const WremContainer&, const std::string& folder)> mediaNamesAtOpen;
  // Reads a file (through the sealed-file layer where it is in force).
  std::function<std::optional<Blob>(const std::string& path)> readFile;
  // Cleans a picture as for sending (metadata removed); none when it cannot.
  std::function<std::optional<Blob>(const Blob&)> photoToSend;
  // Stops a media send in flight.
  std::function<void(const std::string& uid)> cancelMediaSend;
  // Forgets a chat's incoming media progress (by chat key).
  std::function<void(const std::string& chatKey)> incomingMediaDone;
  // Removes the notification of a message (not awaited).
  std::function<void(const std::string& uid)> clearMessageNotification;
  // Own-device sync: the note hook (installed when the sync starts).
  std::function<void(const std::string& kind, bool group, const std::string& id, const nlohmann::json& body)> ownNote;
  // Own-device bookkeeping of deletions (log and swallow their own failures).
  std::function<Task<void>(Executor&, const Rows&)> dropOwnWaiting;
  std::function<Task<void>(Executor&, const WremContainer&, const Rows&)> ownGoneRows;
  std::function<Task<void>(Executor&, const WremContainer&, bool group, const std::string& id, bool ends)> ownGoneUpTo;
  // Own-device frames: whether a frame names a chat, or belongs to a group.
  std::function<bool(const std::string& frame, bool group, const std::string& id)> ownFrameNames;
  std::function<bool(const std::string& frame, const std::string& group)> frameOfGroup;
  // The uid of a message envelope, when it carries one.
  std::function<std::optional<std::string>(const std::string& envelope)> envelopeUid;
  // Developers chat: whether an id or keys claim the built-in developer card.
  std::function<bool(const std::string& id, const std::string& xpub)> devCardClaim;
  // Developers chat: whether a bundle's identity key is a built-in developer key.
  std::function<bool(const std::string& bundle)> devKeyByBundle;
  // Translation: forget a chat's kept translations and settings.
  std::function<Task<void>(Executor&, const std::string& chatId)> forgetChatTranslate;
  std::function<void(const std::string& chatId)> translationForgetChat;
  // Device-state machine call ("current", "pin"); none while it does not exist.
  std::function<std::optional<nlohmann::json>(const std::string& op, const nlohmann::json& args)> deviceCall;
  // Scam shield setting of a container (on when never set).
  std::function<Task<bool>(const WremContainer&)> scamShieldOn;
  // The peer's serial lane of the main Signal session (runs the work in order).
  std::function<Task<void>(const std::string& peer, std::function<Task<void>()> work)> peerLane;
  // The key the everyday database holds for a peer ("unread" when it cannot be read).
  std::function<Task<std::optional<std::string>>(const std::string& peer)> everydayKeyOf;
  // Drafts sweep of the full burn sweep.
  std::function<Task<void>(WremDb&, std::int64_t now)> sweepDrafts;
};

Neighbours& neighbours();

}  // namespace velmo::db
