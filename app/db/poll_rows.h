#pragma once
// Poll rows: the votes of polls (one row per poll and voter, kept only when
// newer by sequence number), the poll of a message row, closing a poll with
// its final votes, and the purge of stray votes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/message_rows.h"
#include "app/db/row_forms.h"
#include "app/db/rows_base.h"

namespace velmo::db {

struct PollRow {
  std::optional<std::string> groupId;
  bool mine = false;
  PollSpec spec;
};

class PollRows : protected RowsBase {
 public:
  Task<std::map<std::string, std::map<std::string, PollVote>>> pollVotesFor(const std::vector<std::string>& uids);
  // With a scope only the poll of that chat is read.
  Task<std::optional<PollRow>> pollRow(std::string_view uid, const ChatScope& scope);
  Task<std::optional<PollRow>> pollRow(std::string_view uid) { return pollRow(uid, ChatScope{}); }
  // The sequence number is clamped below the closing number first, so that no
  // vote outranks a close.
  Task<bool> putPollVote(std::string_view uid, std::string_view voter, std::optional<std::string_view> group,
                         const std::vector<std::int64_t>& choices, std::int64_t seq);
  Task<std::optional<std::int64_t>> pollVoteSeq(std::string_view uid, std::string_view voter);
  Task<bool> pollGone(std::string_view uid);
  // Closes the poll of the group (or, without a group, of the one-to-one chat
  // of peer when one is given); another chat's message with the same uid stays.
  Task<void> closePollRow(std::string_view uid, const PollSpec& spec,
                          const std::map<std::string, std::vector<std::int64_t>>& finalVotes,
                          std::optional<std::string_view> group, std::optional<std::string_view> peer);
  Task<void> closePollRow(std::string_view uid, const PollSpec& spec,
                          const std::map<std::string, std::vector<std::int64_t>>& finalVotes,
                          std::optional<std::string_view> group) {
    return closePollRow(uid, spec, finalVotes, group, std::nullopt);
  }
  Task<void> purgeStrayVotes();

 protected:
  explicit PollRows(WremDb& db) : RowsBase(db) {}
};

}  // namespace velmo::db
