#pragma once
// The saved-messages page's decisions, without painting: the parts of a card
// (who wrote it and where, its time, the author's colour, whether the chat
// keeps its content, which body it shows and its preview) and the page's
// state with its runs (loading the saved rows with the names they need,
// opening a card's chat, taking a message off the list).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/db/sql.h"
#include "runtime/task.h"
#include "screens/saved_ports.h"

namespace velmo::screens {

// The most saved messages the page lists.
inline constexpr std::size_t kSavedMost = 500;
// The wait between clearing a saved mark and reloading, so the card folds away first.
inline constexpr int kSavedReloadMs = 300;

// The author colours in order: green, rose, violet, the accent.
enum class AuthorColour { green, rose, violet, amber };

// The names a card reads: peer id → display name, group id → group name.
struct SavedNames {
  std::map<std::string, std::string> people;
  std::map<std::string, std::string> groups;
};

// What a card's body shows.
enum class SavedBody { sticker, voice, photo, text };

// One card's parts.
struct SavedCard {
  std::string uid;  // empty when the row has none
  std::string peer;
  std::optional<std::string> groupId;  // only when not empty
  std::string header;
  std::string time;
  AuthorColour colour = AuthorColour::green;
  bool kept = false;
  SavedBody body = SavedBody::text;
  std::string preview;   // the text preview (text body)
  std::string caption;   // the photo's trimmed text (photo body)
  std::string mediaPath;
  std::string sticker;   // the sticker value (sticker body)
};

// The helpers a card needs of the neighbours.
struct SavedRules {
  std::function<bool(const std::string&)> shotsBlocksChat, shotsBlocksGroup;
  std::function<std::string(const std::string&)> roomTag;
  // Whether a sticker value reads as a sticker reference.
  std::function<bool(const std::string&)> isSticker;
};

// Who wrote it: the developers' title, a known name, a room key's tag, or the id.
std::string savedWho(const std::string& peer, const SavedNames& names, const SavedRules& rules);
// The author's colour: h = (h × 31 + c) mod 2³¹ over the UTF-16 units of the id, entry h mod 4.
AuthorColour savedAuthorColour(const std::string& peer);
// Hours and minutes of a written time; empty for 0.
std::string savedTime(std::int64_t writtenMs);
bool savedIsVoice(const db::Row& row);
bool savedIsPhoto(const db::Row& row);
// Whether the chat the row comes from blocks screenshots (its content is not shown here).
bool savedKept(const db::Row& row, const SavedRules& rules);
// The text preview of a row that shows no other body.
std::string savedPreview(const db::Row& row, bool kept);
SavedCard savedCard(const db::Row& row, const SavedNames& names, const SavedRules& rules);

// The page's state and its runs. `changed` asks for a rebuild; `toast` shows
// a notice (the page passes its own, which checks it is still on screen).
class SavedPage {
 public:
  SavedPage(std::shared_ptr<SavedNeighbours> n, std::function<void()> changed,
            std::function<void(const std::string&)> toast);
  ~SavedPage();
  SavedPage(const SavedPage&) = delete;
  SavedPage& operator=(const SavedPage&) = delete;

  // Reads the saved rows (at most 500), the contacts' names and, when a row
  // has a group, the groups' names. A failed read keeps what was shown.
  rt::Task<void> load();
  // Takes a message off the list: a second call while its removal runs does
  // nothing; a failing write puts the card back and says to try again.
  rt::Task<void> unsave(std::string uid);
  // Opens the chat of a row at its message; a chat that is gone toasts.
  rt::Task<void> open(ui::BuildContext& ctx, db::Row row);

  bool loaded() const { return loaded_; }
  const db::Rows& rows() const { return rows_; }
  const SavedNames& names() const { return names_; }
  bool unsaving(const std::string& uid) const { return unsaving_.count(uid) != 0; }
  SavedRules rules() const;
  SavedCard card(const db::Row& row) const { return savedCard(row, names_, rules()); }

 private:
  std::shared_ptr<SavedNeighbours> n_;
  std::function<void()> changed_;
  std::function<void(const std::string&)> toast_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  db::Rows rows_;
  SavedNames names_;
  bool loaded_ = false;
  std::set<std::string> unsaving_;
};

}  // namespace velmo::screens
