#pragma once
// What the saved-messages page takes from its neighbours: the database
// session's saved rows, contacts and groups and the clearing of a saved mark,
// the screenshot rules of chats and groups, the room tag of a room key, the
// sticker line of a sticker value, the stored picture of a media path, the
// opening of a chat at a message, the toast and the trace.
// NeutralSavedNeighbours is what stands until each neighbour lands; tests pass
// fakes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/db/sql.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/text.h"

namespace velmo::screens {

class SavedNeighbours {
 public:
  virtual ~SavedNeighbours() = default;

  // ---- the database session
  // The saved rows of the everyday and the open vault database, newest first.
  virtual rt::Task<db::Rows> savedMessages() = 0;
  // Sets or clears the saved mark of a message; fails when the write fails.
  virtual rt::Task<void> setSaved(std::string uid, bool saved) = 0;
  // The contact rows ("wrem_id", "nickname") and the group rows ("group_id", "name").
  virtual rt::Task<db::Rows> contacts() = 0;
  virtual rt::Task<db::Rows> loadGroups() = 0;

  // ---- the chats' rules and names
  virtual bool shotsBlocksChat(const std::string& peer) = 0;
  virtual bool shotsBlocksGroup(const std::string& groupId) = 0;
  // The short tag of a room key.
  virtual std::string roomTag(const std::string& key) = 0;

  // ---- what other subsystems draw
  // The sticker line of a message's sticker value in a style, or null when the
  // value does not read as a sticker.
  virtual ui::El stickerLine(const std::string& sticker, const ui::TextStyle& style) = 0;
  // The stored picture of a media path covering a square of this side, or
  // null while it cannot be shown.
  virtual ui::El picture(const std::string& mediaPath, double side) = 0;

  // ---- pages and notices
  // Opens the chat (the group when a group id is given) at the message;
  // answers false when there is no such chat.
  virtual rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                                    std::optional<std::string> uid) = 0;
  virtual void toast(ui::BuildContext& ctx, const std::string& text) = 0;
  virtual void trace(const std::string& line) = 0;
};

// The stand-ins: nothing saved, no contacts or groups, a saved mark that
// cannot be cleared (refused), no chat blocking screenshots, the room tag as
// the key's first six characters, no stickers, no pictures, a chat never
// opened. Each traces once.
class NeutralSavedNeighbours : public SavedNeighbours, public rt::NotYet {
 public:
  NeutralSavedNeighbours() : rt::NotYet("SavedNeighbours") {}
  rt::Task<db::Rows> savedMessages() override;
  rt::Task<void> setSaved(std::string uid, bool saved) override;
  rt::Task<db::Rows> contacts() override;
  rt::Task<db::Rows> loadGroups() override;
  bool shotsBlocksChat(const std::string& peer) override;
  bool shotsBlocksGroup(const std::string& groupId) override;
  std::string roomTag(const std::string& key) override;
  ui::El stickerLine(const std::string& sticker, const ui::TextStyle& style) override;
  ui::El picture(const std::string& mediaPath, double side) override;
  rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                            std::optional<std::string> uid) override;
  void toast(ui::BuildContext& ctx, const std::string& text) override;
  void trace(const std::string& line) override;
};

}  // namespace velmo::screens
