#pragma once
// Pins and saved messages of an open chat. Pins are shared with the peer: a
// pin or unpin is stored, sent as a pin frame and counted on the head, at
// most 50 in a chat (timed messages not yet read count toward the limit but
// are neither listed nor counted until their clock starts). The pinned
// sheet lists them newest pin first and lands on the chosen one. Saving
// only marks the stored row. The pictures and files an incoming request
// still holds back stay hidden on the pinned sheet too.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "controls/pin_card.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/chat_screen_model.h"

namespace velmo::screens::chat {

// The most pins a chat keeps.
inline constexpr std::size_t kChatPinsMost = 50;

// Who a chat's pins are drawn as.
struct PinFaces {
  std::string nickname;  // the chat's name (the peer id when empty)
  bool isDev = false;
  std::optional<std::int64_t> peerFace;
  std::string ownFaceId;
  std::optional<std::int64_t> ownFace;
};

// One stored pinned row as the pinned sheet shows it; heldBack says whether
// an incoming picture or file is still held back from the user (its picture
// and file name are then left out and an empty text says why).
controls::PinEntry pinEntryOf(const db::Row& row, const std::string& peerId, const PinFaces& faces, bool heldBack);

class ChatPins {
 public:
  ChatPins(std::shared_ptr<ChatModel> model, ChatNeighbours& n);
  ~ChatPins();
  ChatPins(const ChatPins&) = delete;
  ChatPins& operator=(const ChatPins&) = delete;

  // Asks before a pin or an unpin (true: go on); the page shows the sheet.
  std::function<Task<bool>(bool pinning)> confirm = [](bool) { return rt::ready(false); };
  // Whether an incoming row's picture or file is held back (the page's standing).
  std::function<bool(bool outgoing, bool hasMedia)> heldBack = [](bool, bool) { return false; };
  PinFaces faces;
  // The count on the head changed.
  rt::Notifier changed;

  // The pins the head counts.
  int pinCount() const { return pinCount_; }

  // Asks, then pins or unpins the row (refused with a toast at the limit).
  Task<void> togglePin(MsgPtr row);
  // Pins or unpins without asking.
  Task<void> setPinned(std::string uid, bool pinned);
  Task<void> refreshPinCount();
  // The stored pinned rows without the timed ones whose clock has not started.
  Task<db::Rows> shownPins();
  Task<std::vector<controls::PinEntry>> loadPins();
  // Makes sure the row is loaded (the whole history when it is not) and lands on it.
  Task<void> jumpToPin(std::string uid);
  // Saves or unsaves the row (nothing goes to the peer).
  Task<void> toggleSaved(MsgPtr row);

 private:
  std::shared_ptr<ChatModel> model_;
  ChatNeighbours& n_;
  rt::ListenerId loadedId_{};
  int pinCount_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::screens::chat
