#pragma once
// The stored text forms and pure rules that the group, room, poll and
// screenshot rows apply: the row texts of the group lanes, group controls,
// packed slice sets, the owed-row backoff, the screenshot rules of groups and
// one-to-one chats, capability texts, polls and room entries. Nothing here
// touches a database.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/sql.h"

namespace velmo::db {

// ---- group lane rows ---------------------------------------------------------

// {"wr": envelope}, {"un": uid}, {"ed": uid, "t": text}, {"re": uid, "e": emoji}.
std::string groupWrappedRow(std::string_view envelope);
std::string groupUnsendRow(std::string_view uid);
std::string groupEditRow(std::string_view uid, std::string_view text);
std::string groupReactRow(std::string_view uid, std::string_view emoji);

// The uid of an unsend row, the envelope of a wrapped row; none for other texts.
std::optional<std::string> groupUnsendOf(std::string_view row);
std::optional<std::string> groupWrappedOf(std::string_view row);

// An edit frame (text set) or a reaction frame (emoji set) of a message.
struct GroupFrame {
  std::string uid;
  std::optional<std::string> text;
  std::optional<std::string> emoji;
  bool isEdit() const { return text.has_value(); }
};
std::optional<GroupFrame> groupFrameOf(std::string_view row);

// A group control as the lanes carry it. Only the parts that are set are
// written, in the order "t", "n", "m", "p", "v", "fc", "lu", "ss", "ri".
struct GroupControl {
  std::string kind;
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> members;
  std::optional<nlohmann::json> p;
  std::optional<std::int64_t> stamp;
  std::optional<std::string> fc;
  std::optional<nlohmann::json> lu;
  std::optional<nlohmann::json> ss;
  std::optional<nlohmann::json> ri;
  // Compact JSON text.
  std::string toWire() const;
};
// The kind ("t") of a control text; none when the text is not a JSON object with a text "t".
std::optional<std::string> groupControlKind(std::string_view row);

// An end row: a wrapped envelope that carries the end notice ("ge" 1), or a
// control of kind "end". A removal row: a control of kind "remove".
bool groupEndOut(std::string_view row);
bool groupRemoveOut(std::string_view row);
// Whether an envelope text ("wrem/1:" + JSON object) is a group's end notice.
bool envelopeEndsGroup(std::string_view envelope);

// The wait before the next try of an owed group row after `tries` tries:
// 45,000 ms shifted left by min(tries, 6), at most 1,800,000 ms.
std::int64_t groupRetryDelay(std::int64_t tries);
inline constexpr std::int64_t kGroupGiveUpTries = 150;

// ---- packed slice sets ------------------------------------------------------------

// Ascending distinct numbers, consecutive runs as "first-last", joined by ",".
std::string packSlices(const std::set<std::int64_t>& slices);
// The numbers below total named by a packed text; malformed items are skipped.
std::set<std::int64_t> unpackSlices(std::string_view packed, std::int64_t total);

// One owed group message of one member, as the resend pass reads it.
struct GroupOwed {
  std::string msgUid;
  std::string groupId;
  std::string member;
  std::int64_t total = 0;
  std::set<std::int64_t> have;
  std::int64_t tries = 0;
  static GroupOwed fromRow(const Row& row);
};

// ---- screenshot rules ------------------------------------------------------------------

inline constexpr std::int64_t kMaxShotsStamp = 9'999'999'999'999;
inline constexpr std::int64_t kShotsAhead = 86'400'000;

// Column changes of a row: column name and value, in writing order.
using ColumnChanges = std::vector<std::pair<std::string, std::int64_t>>;

// The screenshot rule of a group.
struct GroupShots {
  bool on = false;
  bool all = false;
  std::int64_t at = 0;
  std::int64_t by = 0;
  std::int64_t when = 0;
  std::int64_t line = 0;
  std::int64_t told = 0;
  bool room = false;
  bool ended = false;
  bool quiet = false;
  bool known = false;
  static GroupShots ofRow(const std::optional<Row>& row, bool quiet = false);
};

// The group rule as sent to members.
struct GroupShotsWord {
  bool on = false;
  bool everyone = false;
  std::int64_t at = 0;
  // {"o": 1|0, "e": 1|0, "a": 13 digits}
  nlohmann::ordered_json toWire() const;
  static std::optional<GroupShotsWord> fromWire(const nlohmann::json& j);
  bool operator==(const GroupShotsWord&) const = default;
};

std::optional<ColumnChanges> groupShotsTaken(const GroupShots& rule, const GroupShotsWord& word, std::int64_t now);
ColumnChanges groupShotsTurned(const GroupShots& rule, bool all, std::int64_t now, bool on);
std::optional<ColumnChanges> groupShotsAllMoved(const GroupShots& rule, bool all, std::int64_t now);
// The column value of a change set, when the set holds the column.
std::optional<std::int64_t> changeOf(const ColumnChanges& changes, std::string_view column);
// An UPDATE of the given table's changed columns, the row picked by "<keyColumn> = ?".
std::string changesSql(std::string_view table, const ColumnChanges& changes, std::string_view keyColumn, Args& args);

// The screenshot rule of a one-to-one chat.
struct ChatShots {
  bool on = false;
  std::int64_t at = 0;
  std::int64_t can = 0;
  std::int64_t by = 0;
  std::int64_t when = 0;
  bool blocked = false;
  bool quiet = false;
  bool known = false;
  static ChatShots ofRow(const std::optional<Row>& row, bool quiet = false);
  // Whether the rule can be honoured on the peer's side and here.
  bool peerCan() const;
  bool blocking() const { return on && peerCan() && !blocked; }
};

// The one-to-one rule on the wire: {"o": 1|0, "a": 13 digits}.
struct ShotsWord {
  bool on = false;
  std::int64_t at = 0;
  nlohmann::ordered_json toWire() const;
  static std::optional<ShotsWord> fromWire(const nlohmann::json& j);
};
// The stamp as exactly 13 digits, clamped to 0 .. 9,999,999,999,999.
std::string stampDigits(std::int64_t at);

std::optional<std::int64_t> shotsCanAfter(std::int64_t stored, bool hasWord, bool plain,
                                          std::optional<std::int64_t> writtenAt);
bool shotsInTime(const ShotsWord& word, std::int64_t now);

// ---- capability words ------------------------------------------------------------------

// Distinct words, sorted, joined by ","; empty words and words with a comma are left out.
std::string capsText(const std::vector<std::string>& words);
// The new (time, text) of a peer's capabilities, or none for no change.
std::optional<std::pair<std::int64_t, std::string>> capsAfter(std::string_view storedText, std::int64_t storedAt,
                                                              const std::optional<std::vector<std::string>>& words,
                                                              bool plain, std::optional<std::int64_t> writtenAt,
                                                              std::int64_t now);

// ---- polls ----------------------------------------------------------------------------------

// The sequence number that closes a poll: above any vote's number.
inline constexpr std::int64_t kPollClosedSeq = 4'503'599'627'370'496;  // 2^52
// The highest sequence number a vote may carry.
inline constexpr std::int64_t kMaxVoteSeq = kPollClosedSeq - 1;
// A vote's sequence number as it came on the wire (any JSON number), clamped
// to 0 .. kMaxVoteSeq before it becomes an integer; none for a value that is
// not a number.
std::optional<std::int64_t> voteSeqOf(const nlohmann::json& value);
std::int64_t clampVoteSeq(std::int64_t seq);

struct PollSpec {
  std::vector<std::string> options;
  bool multi = false;
  bool closed = false;
  static std::optional<PollSpec> parse(std::string_view text);
  PollSpec closedNow() const;
  // {"o": [...], "mu": 1 when multi, "cl": 1 when closed}
  std::string toRow() const;
};

struct PollVote {
  std::vector<std::int64_t> choices;
  bool operator==(const PollVote&) const = default;
};

// ---- rooms --------------------------------------------------------------------------------------

// The first 16 hex digits of SHA-256 over the JSON text of ["room-late-uid", room, uid].
std::string roomUidPart(std::string_view room, std::string_view uid);
// roomUidPart followed by the first 16 hex digits of SHA-256 over the JSON text
// of ["room-late-body", room, uid, body].
std::string roomEntry(std::string_view room, std::string_view uid, std::string_view body);

// ---- small shared helpers ---------------------------------------------------------------

// Trimmed and in lower case (keys).
std::string lowerTrimmed(std::string_view s);
// "05" + the key in lower case for a 64-digit hex X25519 key; none otherwise.
std::optional<std::string> identityKeyHex(std::string_view xpub);
// "?, ?, ?" bound lists are cut into slices of this size.
inline constexpr std::size_t kInSlice = 400;

}  // namespace velmo::db
