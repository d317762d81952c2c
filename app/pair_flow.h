#pragma once
// One pair-code exchange on one side. The sharing side makes a one-time invite
// of the own identity, hands it to the core under a new eight-digit code and
// polls until the peer's invite arrives; the joining side does the same under
// the code the user typed. A match waits for the user to confirm it, then the
// peer is added. The run never looks inside the invites and never talks to
// the network itself: every outside effect goes through the pair calls it was
// made with, and it only reads their reply texts.
//
// Every failure ends the run with a line; nothing is thrown to the screens.
// Before a run ends its pairing in the core is closed and its own invite let
// go, so an invite made for a failed exchange never stays usable. The one
// exception is a sharing run that added its peer: the peer's first contact
// arrives on that invite, which is then let go 30 minutes after it was made.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "contacts/pair_codes.h"
#include "controls/pair_code_panel.h"
#include "engine/pair_code.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::app {

// The phases and status lines the pair-code views show.
using controls::PairLine;
using controls::PairPhase;

// How long a shown code lives, the pause between two polls, and the joiner's
// bounds for a code not found and for relays not reached.
inline constexpr std::int64_t kPairBurnMs = 600'000;
inline constexpr std::int64_t kPairPollPauseMs = 3'000;
inline constexpr std::int64_t kPairLookQuietMs = 12'000;
inline constexpr std::int64_t kPairLookGiveUpMs = 60'000;
inline constexpr std::int64_t kPairStillWaitingMs = 30'000;
// A sharer's invite kept for the added peer's first contact lives this long
// after it was made (as long as the start-up's upkeep lets held pairs live).
inline constexpr std::int64_t kPairKeptInviteMs = 30 * 60'000;

// The core's handle in a first reply: at least two words, the first "ok", the
// second a decimal integer.
std::optional<std::int64_t> pairHandleOf(std::string_view reply);

class PairRun final : public contacts::PairRun,
                      public controls::PairShown,
                      public rt::Notifier,
                      public std::enable_shared_from_this<PairRun> {
 public:
  static std::shared_ptr<PairRun> share(std::shared_ptr<engine::PairCodeCalls> hooks);
  static std::shared_ptr<PairRun> join(std::shared_ptr<engine::PairCodeCalls> hooks);
  ~PairRun() override;
  PairRun(const PairRun&) = delete;
  PairRun& operator=(const PairRun&) = delete;

  // Sharer: make the code. Ignored unless sharing and idle.
  rt::Task<void> start();
  // Joiner: join the typed code. Ignored on a sharing run and while making,
  // live or adding.
  rt::Task<void> begin(std::string typed) override;
  // Add the matched peer. Ignored unless matched with a peer and an own invite.
  rt::Task<void> confirm() override;
  // Refuse the matched peer. Ignored unless matched.
  rt::Task<void> notThem() override;
  // Stops everything and silences the run; only the first call acts.
  rt::Task<void> cancel() override;
  // Cancels without waiting and lets the listeners go.
  void dispose() override;

  std::optional<std::int64_t> burnsAt() const override { return burnsAt_; }
  bool sharing() const { return sharing_; }
  PairPhase phase() const override { return phase_; }
  PairLine line() const override { return line_; }
  bool warn() const override { return warn_; }
  const std::optional<std::string>& code() const override { return code_; }
  std::int64_t wrongTries() const override { return wrongTries_; }
  const std::optional<engine::PairPeer>& peer() const override { return peer_; }
  const std::optional<std::string>& message() const override { return message_; }
  bool endShown() const override { return endShown_; }
  void setEndShown() override { endShown_ = true; }
  rt::Notifier& changes() override { return *this; }
  bool cancelled() const { return cancelled_; }
  std::optional<std::int64_t> handle() const { return handle_; }
  bool holdsInvite() const { return mine_.has_value(); }

 private:
  PairRun(std::shared_ptr<engine::PairCodeCalls> hooks, bool sharing);

  rt::Task<void> loop();
  rt::Task<void> took(std::string reply);
  rt::Task<void> end(PairLine line, bool warn = false);
  rt::Task<void> dropMine();
  rt::Task<void> letGo(engine::PairMine mine);
  rt::Task<bool> takeOwnInvite(bool warn);
  // An ended making step: its invite let go, then the line.
  rt::Task<void> refused(PairLine line, bool warn);
  void closeTaken();
  void set(PairLine line, bool warn = false);
  void keepForFirstContact(engine::PairMine mine);

  std::shared_ptr<engine::PairCodeCalls> hooks_;
  bool sharing_;
  PairPhase phase_ = PairPhase::idle;
  PairLine line_ = PairLine::none;
  bool warn_ = false;
  std::optional<std::string> code_;
  std::optional<std::int64_t> burnsAt_;
  std::int64_t wrongTries_ = 0;
  std::optional<engine::PairPeer> peer_;
  std::optional<std::string> message_;
  bool endShown_ = false;
  std::optional<std::int64_t> handle_;
  std::optional<engine::PairMine> mine_;
  std::int64_t mineMadeAt_ = 0;
  bool cancelled_ = false;
  rt::Timer burnTimer_;
  bool finishing_ = false;
  std::optional<std::int64_t> joinedAt_;
  std::optional<std::int64_t> waitSeen_;
};

// The maker the process's pair-code registry takes: a sharing run over the calls.
contacts::PairRunMaker pairRunMaker();

}  // namespace velmo::app
