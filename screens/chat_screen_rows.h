#pragma once
// The rows of the one-to-one conversation: one Msg for every message the chat
// screen lists (stored, being sent, an album's face, the quoted message of the
// reply bar, the developers chat's welcome). The screen state owns the rows
// oldest first; bubbles, anchors and the album faces read the same objects.
// Also here: the reading of a stored message row into a row, a row's key in
// the list, the written order and the album grouping of the rows.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/message_rows.h"
#include "app/db/sql.h"
#include "messaging/chat/links.h"
#include "runtime/notifier.h"

namespace velmo::screens::chat {

// The named values of a new row (the rest is set after construction).
struct MsgMade {
  std::optional<db::AlbumTag> album;
  std::optional<std::int64_t> burnAt;
  std::optional<std::int64_t> burnSecs;
  bool burnUnseen = false;
  bool delivered = false;
  bool edited = false;
  std::optional<std::string> fileName;
  std::optional<std::string> filePath;
  std::optional<std::string> mediaPath;
  std::optional<std::string> msgUid;
  bool pinned = false;
  std::map<std::string, std::string> reactions;
  std::optional<std::string> replyTo;
  bool saved = false;
  bool secure = false;
  bool sending = false;
  std::optional<std::string> sticker;
  bool viaDev = false;
  bool voiceDisguised = false;
  bool welcome = false;
};

class Msg final : public messaging::WordLinks {
 public:
  using Made = MsgMade;
  Msg(std::string direction, std::string text, std::int64_t timeMs) : Msg(direction, text, timeMs, Made{}) {}
  Msg(std::string direction, std::string text, std::int64_t timeMs, Made made);

  std::string direction;  // "in" or "out"
  std::string text;
  std::int64_t time = 0;  // written, ms since the epoch
  std::optional<std::int64_t> sentAt;
  std::optional<std::int64_t> burnAt;
  std::optional<std::int64_t> burnSecs;
  bool burnUnseen = false;
  std::optional<std::string> msgUid;
  std::optional<std::string> replyTo;
  bool secure = false;
  bool sending = false;
  bool failed = false;
  int autoTries = 0;
  bool gaveUp = false;
  bool parked = false;
  bool held = false;
  bool delivered = false;
  bool edited = false;
  bool pinned = false;
  bool leaving = false;
  bool burnt = false;
  std::optional<std::string> mediaPath;
  std::optional<std::string> filePath;
  std::optional<std::string> fileName;
  bool voiceDisguised = false;
  bool saved = false;
  std::map<std::string, std::string> reactions;  // reactor → emoji ("" is the user)
  bool fresh = false;
  std::int64_t rowid = 0;
  std::optional<std::map<std::string, std::string>> preview;
  // The sticker reference in its normal form (pack:id:number); the stickers'
  // own reading of it takes this text.
  std::optional<std::string> sticker;
  bool welcome = false;
  bool viaDev = false;
  std::optional<db::AlbumTag> album;
  bool preparing = false;
  // A stored row that could not be read: it stands in the list as the
  // "can't be shown" line, keeps its place and is never acted on.
  bool unreadable = false;
  // A voice note whose disguise is still being made: the progress its bubble shows.
  std::shared_ptr<rt::ValueNotifier<std::optional<double>>> voiceMaking;

  bool in() const { return direction == "in"; }
  bool out() const { return direction == "out"; }
  // sentAt when set, else the written time.
  std::int64_t came() const { return sentAt ? *sentAt : time; }
  // An incoming read-burn row whose clock starts when it is read.
  bool burnWaits() const { return in() && burnSecs && !burnAt; }
  bool burnUnread() const { return burnWaits() || (burnUnseen && burnAt); }
  // The time left until burnAt, or the whole read-burn time while it waits.
  std::optional<std::string> burnLabel(std::int64_t nowMs) const;

 protected:
  std::optional<std::string_view> linkText() const override { return std::string_view(text); }
};

using MsgPtr = std::shared_ptr<Msg>;
using MsgList = std::vector<MsgPtr>;

// A stored value of another type than its column holds.
class RowReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stored message row ("messages" columns plus "rowid") read into a row;
// throws RowReadError for a value of the wrong type.
MsgPtr rowFromStored(const db::Row& stored);
// Every stored row read on its own: a row that does not read becomes an
// unreadable row with what could be read of its place (row id, uid, times),
// so that one damaged message never keeps the chat from loading.
MsgList rowsFromStored(const db::Rows& stored);
// One of them (safe on any thread: it reads nothing but the row).
MsgPtr rowFromStoredOrUnreadable(const db::Row& stored);

// The row's identity in the list: "welcome", else the uid, else "r" + row id.
std::string rowKey(const Msg& m);
// The written order: time, then row id, a row id below 1 after every stored one.
bool writtenBefore(const Msg& a, const Msg& b);
// Sorts by written order and keeps the first row of every uid (rows without
// uid are all kept); fills byUid.
void normaliseRows(MsgList& rows, std::map<std::string, MsgPtr>& byUid);
// The place, counted from the newest row, of the last row with the key.
std::optional<std::size_t> indexOfRow(const MsgList& rows, std::string_view key);

// Albums. Whether a row may join its album: pictures, videos (isVideo says
// whether a row's file is one), placeholders being prepared and incoming
// members whose media has not come yet; never stickers, voice notes or other
// files.
bool mayJoinAlbum(const Msg& row, const std::function<bool(const Msg&)>& isVideo);
// The one row that stands for an album run (its present members in album
// order and its anchor): made for display, never stored or listed.
MsgPtr albumFace(const MsgList& present, const MsgPtr& anchor);

// One reaction chip under a bubble: an emoji, how many reactors chose it and
// whether the user's own reaction is this emoji.
struct ReactionFace {
  std::string emoji;
  std::int64_t count = 0;
  bool mine = false;
  bool operator==(const ReactionFace&) const = default;
};
// The chips of a row's reactions (reactor to emoji, "" the user), one per
// emoji in the order its first reactor is met.
std::vector<ReactionFace> reactionFacesOf(const std::map<std::string, std::string>& reactions);

// What an answer shows of the message it answers: the author's label (none
// when the message is not loaded or says nothing) and one line of it.
struct QuoteLine {
  std::optional<std::string> who;
  std::string text;
  bool operator==(const QuoteLine&) const = default;
};
// The quote of the row that replyTo names, looked up among the loaded rows;
// mediaHeld says whether the quoted row's picture or file waits for the
// request to be accepted (its line is then the unlock sentence).
QuoteLine quoteLineOf(const std::string& replyTo, const std::map<std::string, MsgPtr>& byUid,
                      const std::function<bool(const Msg&)>& mediaHeld);

}  // namespace velmo::screens::chat
