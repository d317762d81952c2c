#pragma once
// The search screen's decisions, kept apart from its elements: what a message
// row becomes (a hit, or a kept count where the chat's screenshot rule keeps
// its content inside the chat), how rows group into chat cards, which chats
// are found by name, what the body shows, the fill line, the card's shown
// hits, the photo grid, the time of a hit row, the highlighted spans, the
// people section's view, and the measures of the door's morph and the add
// button's shake.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/db/search.h"
#include "app/db/sql.h"
#include "l10n/dates.h"

namespace velmo::screens {

using db::SearchKind;
inline constexpr SearchKind kSearchKinds[] = {SearchKind::all, SearchKind::photos, SearchKind::videos,
                                             SearchKind::files, SearchKind::links};

// The search's measures and times.
struct SearchMetrics {
  static constexpr std::int64_t debounceMs = 110;
  static constexpr std::int64_t peopleDebounceMs = 600;
  static constexpr std::int64_t slowMs = 10000;
  static constexpr int bodySwapMs = 200;
  static constexpr double morphLabelStart = 40.6;
  // The label's start and the cross's room together (40.6 + 36.6).
  static constexpr double morphLabelRoom = 77.2;
  static constexpr int shakeMs = 380;
};

// ---- What the application state holds, as the search reads it

struct SearchGroup {
  std::string id, name;
  std::int64_t members = 0;
  std::optional<std::int64_t> expiresAt;  // a room
  std::optional<std::int64_t> joiningAt;  // ms; none or 0: no join pending
  std::optional<std::string> endedBy;     // the member who ended it
  bool roomFull = false;
  bool shotsBlocked = false;
  bool operator==(const SearchGroup&) const = default;
};

struct SearchContact {
  std::string id;
  std::optional<std::string> nickname;
  std::optional<std::int64_t> avatar;
  bool blocked = false, archived = false, shotsBlocked = false;
  bool operator==(const SearchContact&) const = default;
};

struct SearchDev {
  std::string chatId;  // begins "dev:"
  bool archived = false;
  bool operator==(const SearchDev&) const = default;
};

struct SearchFacts {
  std::vector<SearchGroup> groups;
  std::vector<SearchContact> contacts;
  std::optional<SearchDev> dev;
  bool operator==(const SearchFacts&) const = default;
};

// The join state of a room.
enum class RoomJoin { live, waiting, silent };

// The small helpers of the group and room layers the search reads. Each one
// left empty takes its neutral form: no poll, a room key shown as it is, no
// join pending, and the ended line naming the member's id.
struct SearchHelpers {
  std::function<std::optional<std::vector<std::string>>(const std::string& poll)> pollOptions;
  std::function<bool(const std::string& id)> looksLikeRoomKey;
  std::function<std::string(const std::string& key)> roomTag;
  std::function<RoomJoin(std::optional<std::int64_t> startedMs, std::int64_t nowMs)> roomJoinState;
  std::function<std::string(const std::string& memberId)> endedLine;
};

// ---- What a run finds

struct SearchName {
  std::optional<std::string> groupId, peerId;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::int64_t> avatar;
  bool operator==(const SearchName&) const = default;
};

struct SearchHit {
  std::string id;  // the message id ("msg_uid"); empty when the row has none
  std::string text;
  bool fromMe = false;
  std::string sender;
  std::int64_t writtenMs = 0;
  std::optional<std::string> mediaPath, fileName;
  bool isPoll = false, isVideo = false;
  bool operator==(const SearchHit&) const = default;
};

struct SearchChat {
  std::optional<std::string> groupId, peerId;
  std::string name;
  std::optional<std::int64_t> avatar;
  std::vector<SearchHit> hits;
  std::int64_t kept = 0;  // hits counted but kept inside the chat by its screenshot rule
  // "g:" and the group id, else "c:" and the peer id.
  std::string key() const;
  bool operator==(const SearchChat&) const = default;
};

// The file names of voice notes, never shown as file names.
bool isVoiceFileName(const std::string& name);
// A file name ending, in any letter case, with a video extension.
bool isVideoFileName(const std::string& name);

// The name of a one-to-one chat: the developers row's title, a contact's
// nickname (its id when the nickname is empty), a room key's short tag, or
// the id itself.
std::string nameOfPeer(const std::string& peer, const SearchFacts& f, const SearchHelpers& h);

// The status line of a group found by name.
std::string groupStatusLine(const SearchGroup& g, std::int64_t nowMs, const SearchHelpers& h);

// The chats found by name for the trimmed text (only for the kind all).
std::vector<SearchName> nameHits(const std::string& text, const SearchFacts& f, const SearchHelpers& h,
                                 std::int64_t nowMs);

// The hit of one message row.
SearchHit hitOfRow(const db::Row& row, const SearchFacts& f, const SearchHelpers& h);

// The rows grouped into chats in row order, the kept counts counted.
std::vector<SearchChat> groupRows(const db::Rows& rows, const SearchFacts& f, const SearchHelpers& h);

// ---- What the body shows

enum class SearchBody { intro, nothing, results };
SearchBody bodyFor(const std::string& text, SearchKind selected, bool searched, bool anyNames, bool anyChats,
                   bool peopleBlock);
// The key of the shown view: "intro", "nothing", or "r" and the shown kind's index.
std::string bodyKey(SearchBody body, SearchKind shown);

// The fill pair as shown: nothing in the quiet container.
db::FillProgress shownSearchFill(db::FillProgress fill, bool quiet);
// The fraction the fill line shows, or none while it is hidden.
std::optional<double> fillLineFraction(db::FillProgress shown);

// ---- Results

// The hits a card shows: all when expanded; else 9 of photos, 3 of the other kinds.
std::size_t shownHitCount(std::size_t hits, SearchKind shown, bool expanded);
// Photos a row of the grid holds, and the side of one, for the width w.
int thumbsPerRow(double w, bool desktop);
double thumbSide(double w, int perRow);
// The time of a hit row: the hour and minute today, else the day and month
// (with the year when not this year).
std::string hitTimeText(const loc::LocalTime& t, const loc::LocalTime& now);

// A span of shown text and whether it is lit.
struct LitSpan {
  std::string text;
  bool lit = false;
  bool operator==(const LitSpan&) const = default;
};
// The spans of a text with the query's matches lit; with the snippet flag the
// text is first cut around the first match.
std::vector<LitSpan> litSpans(const std::string& text, const std::string& query, bool snippetCut);
// The text as the spans show it: valid UTF-8, each bad byte read as the
// character of its value.
std::string shownText(const std::string& text);

// ---- People

enum class PeopleError { none, offline, busy, unreachable };

struct PersonFound {
  std::string handle, name, bio;
  bool verified = false;  // as the registry says
  // The contacts layer has checked the handle's key against its id; only
  // then is the verified mark shown.
  bool keyChecked = false;
  std::string fingerprint;
  bool shownVerified() const { return verified && keyChecked; }
  // The fingerprint the sheet shows: only one the contacts layer has bound
  // to the handle's key, so an add can be held to what was shown.
  std::string shownFingerprint() const { return keyChecked ? fingerprint : std::string(); }
  bool operator==(const PersonFound&) const = default;
};

// The state view of the people section, and its key.
enum class PeopleView { ask, busy, slow, message, people, needsTor };
struct PeopleFacts {
  bool asked = false;  // the asked query is this query
  bool busy = false, slow = false, torMissing = false;
  std::size_t found = 0;
  PeopleError error = PeopleError::none;
};
PeopleView peopleViewFor(const PeopleFacts& f);
std::string peopleViewKey(PeopleView v, const PeopleFacts& f);
// The fingerprint with its spaces made no-break spaces.
std::string unbrokenFingerprint(const std::string& fp);

// ---- The door's morph and the add button's shake

struct MorphLayout {
  double u = 0;  // the label's fade
  bool label = false, cross = false;
  double radius = 19, borderWidth = 1.4, iconInset = 10;
};
MorphLayout morphLayout(double t, double w, bool hasText, bool focused);
// The sideways shift of the add button at shake value v.
double shakeOffset(double v);

}  // namespace velmo::screens
