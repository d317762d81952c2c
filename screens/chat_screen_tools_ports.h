#pragma once
// What the chat's pins, forwarding and chat menu ask of the layers below the
// screens: the pin frame to the peer, the chats words can be handed to, the
// chat's place in the lists (archive, the vault, the support inbox), the
// introduce sheet and the chat's wallpaper. The composition root implements
// it; tests hand in fakes. Until it is wired, a stand-in traces once and
// refuses (a pin is stored nowhere, nothing is offered as a target, nothing
// moves, and the wallpaper stays plain).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/chat_backdrop.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::screens::chat {

// One chat of the contact list as a target for words.
struct WordsContact {
  std::string id;
  std::optional<std::string> nickname;
  std::optional<std::int64_t> avatar;
  bool blocked = false;
  bool pinned = false;
  std::int64_t lastAt = 0;
  bool operator==(const WordsContact&) const = default;
};

// How a wallpaper photo pick ended: nothing picked (or the containers
// changed meanwhile), a picture that could not be read or cleaned, a clean
// picture the store refused, or stored.
enum class WallPhotoEnd { none, unclean, missed, kept };

class ChatToolNeighbours {
 public:
  virtual ~ChatToolNeighbours() = default;
  // Stores the pin (and its time) and, unless the peer is blocked in any
  // container, queues and sends the pin frame.
  virtual rt::Task<void> pinInChat(std::string peer, std::string uid, bool pinned) = 0;
  // The contact list in its order (blocked ones included: the caller leaves them out).
  virtual rt::Task<std::vector<WordsContact>> wordsContacts() = 0;
  // Stores the chat's own voice disguise choice.
  virtual rt::Task<void> saveDisguise(std::string chat, bool on) = 0;

  // Stores the chat's archived flag; the chat list follows.
  virtual rt::Task<void> setArchived(std::string peer, bool on) = 0;
  // The vault is open: a chat may be hidden in it, or shown in the list again.
  virtual bool vaultOpen() = 0;
  // Moves the chat into the vault (hide) or out of it. It tells the user the
  // outcome itself; true when the chat moved.
  virtual rt::Task<bool> moveHidden(ui::BuildContext& ctx, std::string peer, bool hide) = 0;
  // The developers' support inbox: whether the chat may move there, and the move.
  virtual rt::Task<bool> movableToInbox(std::string peer) = 0;
  virtual rt::Task<void> moveToInbox(std::string peer) = 0;
  // The sheet that introduces the peer to other contacts; completes when it closes.
  virtual rt::Task<void> introduce(ui::BuildContext& ctx, std::string peer, std::string name) = 0;

  // The chat's wallpaper: its own or the default's; the default's alone;
  // whether the chat follows the default (it has no atmosphere of its own).
  // Reading never fails: an error answers the plain backdrop.
  virtual rt::Task<controls::ChatWall> wallOf(std::string peer) = 0;
  virtual rt::Task<controls::ChatWall> defaultWall() = 0;
  virtual rt::Task<bool> followsDefault(std::string peer) = 0;
  // Stores the chat's atmosphere by name; none: follow the default again.
  virtual rt::Task<void> setAtmosphere(std::string peer, std::optional<std::string> name) = 0;
  // Picks one picture, cleans it away from the interface thread and stores it
  // as the chat's wallpaper photo.
  virtual rt::Task<WallPhotoEnd> pickWallPhoto(std::string peer) = 0;
};

std::shared_ptr<ChatToolNeighbours> notYetChatTools();

}  // namespace velmo::screens::chat
