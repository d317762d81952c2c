#pragma once
// The pure rules over polls: cleaning a voter's choices against the poll,
// cleaning the final votes a close carries, counting the votes for one viewer
// (PollTally, with its leaders and shares) and checking the draft of a new
// poll before it is handed back for sending. Nothing here holds state or
// touches storage; the poll itself is db::PollSpec, one voter's choices
// db::PollVote.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/row_forms.h"

namespace velmo::groups {

// The limits of a poll: 2 to 12 options of 1 to 100 UTF-16 units each, a
// question of 1 to 300, all counted after white space is trimmed at both ends.
inline constexpr std::size_t kPollOptionsLeast = 2;
inline constexpr std::size_t kPollOptionsMost = 12;
inline constexpr std::size_t kPollOptionLongest = 100;
inline constexpr std::size_t kPollQuestionLongest = 300;

// The votes of a poll in the order in which they were given.
using PollVotes = std::vector<std::pair<std::string, db::PollVote>>;

// What a poll card shows for one viewer.
struct PollTally {
  std::vector<std::int64_t> counts;              // one per option
  std::int64_t total = 0;                        // voters whose cleaned vote is not empty
  std::vector<std::int64_t> mine;                // the viewer's cleaned choices, empty when none counted
  std::vector<std::vector<std::string>> voters;  // per option, in the order of the votes

  // Every option with the largest count; empty when that count is 0.
  std::set<std::int64_t> leaders() const;
  // The option's count over total; 0 when total is 0 or the index is out of range.
  double share(std::size_t option) const;
  bool operator==(const PollTally&) const = default;
};

// The sorted, distinct option indexes of `raw` that the poll has (integers
// from 0 to the number of options − 1; anything else is dropped); for a
// single-choice poll only the smallest of them.
std::vector<std::int64_t> cleanChoices(const std::vector<std::int64_t>& raw, const db::PollSpec& spec);
// The same over a JSON value as it came from a peer: only integer numbers are
// taken (not 1.5, not "1"); a value that is not an array gives none.
std::vector<std::int64_t> cleanChoices(const nlohmann::json& raw, const db::PollSpec& spec);

// The final votes a close carries: for a JSON object, each member with a
// non-empty key and an array value, cleaned, kept when not empty; anything
// else gives an empty map.
std::map<std::string, std::vector<std::int64_t>> cleanFinal(const nlohmann::json& raw, const db::PollSpec& spec);

// Counts the votes in their order for the viewer `me`. A vote that cleans to
// nothing (taken back, or void) is neither counted nor a voter.
PollTally tallyPoll(const db::PollSpec& spec, const PollVotes& votes, std::string_view me);
// The same over votes keyed by voter (counted in the order of the keys).
PollTally tallyPoll(const db::PollSpec& spec, const std::map<std::string, db::PollVote>& votes, std::string_view me);

// A checked draft of a new poll.
struct PollDraft {
  std::vector<std::string> options;
  std::string question;
  bool operator==(const PollDraft&) const = default;
};
// The question trimmed (1 to 300 units) and the options trimmed, blank ones
// left out and repeats (compared in lower case) dropped after the first; none
// when the question does not fit, an option is longer than 100 units, or
// fewer than 2 or more than 12 options are left.
std::optional<PollDraft> tidyDraft(std::string_view question, const std::vector<std::string>& options);

// The text without the white space at its ends (Unicode white space and the
// byte order mark, as a poll's texts are trimmed).
std::string trimPollText(std::string_view text);

}  // namespace velmo::groups
