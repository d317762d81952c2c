#pragma once
// The bubble of a poll message in the group chat: the question and its
// options, voting (one tap on a single-choice poll; ticks and the Vote button
// on a multi-choice one), changing and taking back the vote, the results
// (shares, bars, and the leaders once closed), the author's Close, and the
// voters sheet that lists who chose what. It keeps no data of its own beyond
// the vote it just cast (shown at once, before storage and the chat's reload
// confirm it) and the ticks of a multi-choice poll not yet sent. Counting and
// cleaning are the polls rules' (groups/polls.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/row_forms.h"
#include "groups/polls.h"
#include "ui/element.h"

namespace velmo::controls {

class PollCard final : public ui::StatefulElement {
 public:
  struct Props {
    std::string question;
    db::PollSpec spec;
    groups::PollVotes votes;  // in the order they were given
    std::string me;           // the member id the user votes under in this group
    bool ownPoll = false;     // the author sees results once anyone voted, and may close
    bool outgoing = false;    // the look of an own bubble (the chat row passes ownPoll)
    ui::El meta;              // the time and send state, at the end of the footer
    ui::El burnPill;          // or none
    std::function<void(std::vector<std::int64_t>)> onVote;  // the cleaned choices
    std::function<void()> onClose;                          // the author's, or none
    std::function<std::string(const std::string&)> nameOf;
    std::function<ui::El(const std::string&, double size)> faceOf;
  };
  explicit PollCard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The key a chat row gives the card, so that its state lives as long as the row.
  static ui::Key keyFor(std::string_view messageUid);
};

// What the card shows for the props and the vote just cast (`pending`).
struct PollCardLook {
  groups::PollTally tally;           // as stored
  std::vector<std::int64_t> shown;   // the choices shown as the viewer's
  bool results = false;              // results mode, else pick mode
  std::set<std::int64_t> leaders;    // only once closed
  std::vector<std::int64_t> counts;  // adjusted by the pending vote
  std::int64_t total = 0;            // adjusted by the pending vote
  bool actionRow = false;
  bool takeBack = false;
  bool closeLink = false;
  double shareOf(std::size_t option) const;
  static PollCardLook of(const PollCard::Props& p, const std::optional<std::vector<std::int64_t>>& pending);
};

// What a tap on an option does.
struct PollTap {
  enum class Kind { voters, stands, vote, pick };
  Kind kind = Kind::stands;
  std::vector<std::int64_t> choices;  // for vote: the raw new vote; for pick: the new ticks
  static PollTap of(const db::PollSpec& spec, std::int64_t option, const std::vector<std::int64_t>& shown,
                    bool fromResult, const std::set<std::int64_t>& picked);
};

class PollCardState final : public ui::State<PollCard> {
 public:
  void didUpdateElement(const PollCard& old) override;
  ui::El build(ui::BuildContext& ctx) override;

  const std::optional<std::vector<std::int64_t>>& pending() const { return pending_; }
  const std::set<std::int64_t>& picked() const { return picked_; }
  // The card's actions, as its rows and links run them.
  void tap(std::int64_t option, bool fromResult);
  void vote(const std::vector<std::int64_t>& raw);
  void takeBack();
  void close();
  void showVoters();

 private:
  std::optional<std::vector<std::int64_t>> pending_;
  std::set<std::int64_t> picked_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The voters sheet's content (the card opens it in a sheet; tests draw it alone).
ui::El pollVotersSheet(const std::string& question, const db::PollSpec& spec, const groups::PollTally& tally,
                       const std::string& me, std::function<std::string(const std::string&)> nameOf,
                       std::function<ui::El(const std::string&, double)> faceOf);

}  // namespace velmo::controls
