#include "app/pair_flow.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "runtime/encoding.h"
#include "ui/pair_code_input.h"

namespace velmo::app {

namespace {

std::int64_t pairNow() { return rt::appClock().nowMs(); }

std::vector<std::string_view> pairWords(std::string_view reply) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = reply.find(' ', from);
    if (at == std::string_view::npos) {
      out.push_back(reply.substr(from));
      return out;
    }
    out.push_back(reply.substr(from, at - from));
    from = at + 1;
  }
}

std::optional<std::int64_t> pairDecimal(std::string_view word) {
  std::int64_t n = 0;
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, n);
  if (word.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return n;
}

bool pairStarts(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

std::optional<std::int64_t> pairHandleOf(std::string_view reply) {
  const auto words = pairWords(reply);
  if (words.size() < 2 || words[0] != "ok") return std::nullopt;
  return pairDecimal(words[1]);
}

PairRun::PairRun(std::shared_ptr<engine::PairCodeCalls> hooks, bool sharing)
    : hooks_(std::move(hooks)), sharing_(sharing) {}

PairRun::~PairRun() = default;

std::shared_ptr<PairRun> PairRun::share(std::shared_ptr<engine::PairCodeCalls> hooks) {
  return std::shared_ptr<PairRun>(new PairRun(std::move(hooks), true));
}

std::shared_ptr<PairRun> PairRun::join(std::shared_ptr<engine::PairCodeCalls> hooks) {
  return std::shared_ptr<PairRun>(new PairRun(std::move(hooks), false));
}

void PairRun::set(PairLine line, bool warn) {
  line_ = line;
  warn_ = warn;
  if (!cancelled_) notifyListeners();
}

void PairRun::closeTaken() {
  const std::optional<std::int64_t> h = handle_;
  handle_.reset();
  if (!h) return;
  try {
    hooks_->closeRun(*h);
  } catch (...) {
  }
}

rt::Task<void> PairRun::letGo(engine::PairMine mine) {
  auto self = shared_from_this();
  bool thrown = false;
  try {
    auto dropping = hooks_->dropInvite(mine);
    co_await dropping;
  } catch (...) {
    thrown = true;
  }
  (void)thrown;
}

rt::Task<void> PairRun::dropMine() {
  auto self = shared_from_this();
  std::optional<engine::PairMine> mine = std::move(mine_);
  mine_.reset();
  if (mine) {
    auto going = letGo(std::move(*mine));
    co_await going;
  }
}

rt::Task<void> PairRun::end(PairLine line, bool warn) {
  auto self = shared_from_this();
  phase_ = PairPhase::ended;
  burnTimer_.cancel();
  closeTaken();
  auto dropping = dropMine();
  co_await dropping;
  set(line, warn);
}

rt::Task<void> PairRun::refused(PairLine line, bool warn) {
  auto self = shared_from_this();
  phase_ = PairPhase::ended;
  auto dropping = dropMine();
  co_await dropping;
  set(line, warn);
}

// Makes the own invite that a run shares or answers with. A run cancelled
// meanwhile lets a made invite go; a run without one ends with its line.
rt::Task<bool> PairRun::takeOwnInvite(bool warn) {
  std::optional<engine::PairMine> mine;
  try {
    auto making = hooks_->ownInvite();
    mine = co_await making;
  } catch (...) {
    mine.reset();
  }
  if (cancelled_) {
    if (mine) {
      auto going = letGo(std::move(*mine));
      co_await going;
    }
    co_return false;
  }
  if (!mine) {
    phase_ = PairPhase::ended;
    set(PairLine::inviteNotReady, warn);
    co_return false;
  }
  mine_ = std::move(mine);
  mineMadeAt_ = pairNow();
  co_return true;
}

rt::Task<void> PairRun::start() {
  if (!sharing_ || phase_ != PairPhase::idle) co_return;
  auto self = shared_from_this();
  phase_ = PairPhase::making;
  set(PairLine::making);

  auto taking = takeOwnInvite(false);
  const bool taken = co_await taking;
  if (!taken) co_return;
  burnsAt_ = mineMadeAt_ + kPairBurnMs;

  std::string reply;
  try {
    auto sharing = hooks_->shareCode(mine_->bytes);
    reply = co_await sharing;
  } catch (...) {
    reply = "error";
  }
  const std::optional<std::int64_t> h = pairHandleOf(reply);
  if (cancelled_) {
    if (h) handle_ = h;
    closeTaken();
    auto dropping = dropMine();
    co_await dropping;
    co_return;
  }
  const auto words = pairWords(reply);
  if (!h || words.size() != 5) {
    // A pairing the core opened under a reply that does not read is closed too.
    if (h) handle_ = h;
    closeTaken();
    auto ending = refused(reply == "error: unreached" ? PairLine::unreached : PairLine::failed, true);
    co_await ending;
    co_return;
  }
  handle_ = h;
  code_ = std::string(words[2]) + " " + std::string(words[3]) + " " + std::string(words[4]);
  phase_ = PairPhase::live;
  set(PairLine::waiting);

  std::weak_ptr<PairRun> weak = self;
  burnTimer_ = rt::Timer::once(std::max<std::int64_t>(0, *burnsAt_ - pairNow()), [weak] {
    auto run = weak.lock();
    if (!run || run->cancelled_ || run->phase_ != PairPhase::live) return;
    rt::detach(run->end(PairLine::burned), "pair burn");
  });
  rt::detach(loop(), "pair loop");
}

rt::Task<void> PairRun::begin(std::string typed) {
  if (sharing_ || phase_ == PairPhase::making || phase_ == PairPhase::adding || phase_ == PairPhase::live) co_return;
  auto self = shared_from_this();
  const std::optional<std::string> digits = ui::pairDigits(typed);
  if (digits && digits->size() == ui::kPairOldCodeDigits) {
    phase_ = PairPhase::idle;
    set(PairLine::oldCode, true);
    co_return;
  }
  if (!digits || digits->size() != ui::kPairCodeDigits) {
    phase_ = PairPhase::idle;
    set(PairLine::eightDigits, true);
    co_return;
  }
  phase_ = PairPhase::making;
  set(PairLine::looking);

  auto taking = takeOwnInvite(true);
  const bool taken = co_await taking;
  if (!taken) co_return;

  std::string reply;
  try {
    auto joining = hooks_->joinCode(*digits, mine_->bytes);
    reply = co_await joining;
  } catch (...) {
    reply = "error";
  }
  const std::optional<std::int64_t> h = pairHandleOf(reply);
  if (cancelled_) {
    if (h) handle_ = h;
    closeTaken();
    auto dropping = dropMine();
    co_await dropping;
    co_return;
  }
  if (!h) {
    PairLine line = PairLine::failed;
    if (reply == "error: old")
      line = PairLine::oldCode;
    else if (reply == "error: code")
      line = PairLine::eightDigits;
    else if (reply == "error: tries")
      line = PairLine::tooManyTries;
    else if (reply == "error: unreached")
      line = PairLine::unreached;
    auto ending = refused(line, true);
    co_await ending;
    co_return;
  }
  handle_ = h;
  joinedAt_ = pairNow();
  phase_ = PairPhase::live;
  set(PairLine::looking);
  rt::detach(loop(), "pair loop");
}

rt::Task<void> PairRun::loop() {
  auto self = shared_from_this();
  while (!cancelled_ && phase_ == PairPhase::live && handle_) {
    if (sharing_ && !finishing_ && burnsAt_ && pairNow() >= *burnsAt_) {
      auto ending = end(PairLine::burned);
      co_await ending;
      break;
    }
    std::string reply;
    try {
      auto stepping = hooks_->stepRun(*handle_);
      reply = co_await stepping;
    } catch (...) {
      reply = "error";
    }
    if (cancelled_ || phase_ != PairPhase::live) break;
    auto taking = took(std::move(reply));
    co_await taking;
    if (cancelled_ || phase_ != PairPhase::live) break;
    auto pause = rt::sleepMs(kPairPollPauseMs);
    co_await pause;
  }
}

rt::Task<void> PairRun::took(std::string reply) {
  auto self = shared_from_this();
  const std::int64_t now = pairNow();
  const std::int64_t sinceJoined = joinedAt_ ? now - *joinedAt_ : 0;

  if (pairStarts(reply, "done ")) {
    std::optional<std::vector<std::uint8_t>> bytes = rt::fromBase64(std::string_view(reply).substr(5));
    if (!bytes) {
      auto ending = end(PairLine::failed, true);
      co_await ending;
      co_return;
    }
    closeTaken();
    burnTimer_.cancel();
    // The peer's invite came over the relays: it stands only when the
    // contacts layer's reader finds it signed by the key its id derives from.
    std::optional<engine::PairPeer> peer;
    try {
      peer = hooks_->peerOfBytes(*bytes);
    } catch (...) {
      peer.reset();
    }
    if (cancelled_) co_return;
    if (!peer || !mine_) {
      auto ending = end(PairLine::failed, true);
      co_await ending;
      co_return;
    }
    if (sharing_) {
      bool held = true;
      try {
        auto holding = hooks_->holdMatch(*mine_, *peer);
        co_await holding;
      } catch (...) {
        held = false;
      }
      if (cancelled_) co_return;
      if (!held) {
        auto ending = end(PairLine::failed, true);
        co_await ending;
        co_return;
      }
    }
    peer_ = std::move(peer);
    phase_ = PairPhase::matched;
    set(PairLine::none);
    co_return;
  }
  if (reply == "finishing" && sharing_) {
    finishing_ = true;
    burnTimer_.cancel();
    set(PairLine::waiting);
    co_return;
  }
  if (pairStarts(reply, "wait ")) {
    const std::int64_t n = pairDecimal(std::string_view(reply).substr(5)).value_or(0);
    if (sharing_) {
      if (n > wrongTries_) {
        wrongTries_ = n;
        set(PairLine::wrongTyped, true);
      } else if (wrongTries_ == 0) {
        set(PairLine::waiting);
      }
    } else {
      if (!waitSeen_) waitSeen_ = now;
      set(now - *waitSeen_ < kPairStillWaitingMs ? PairLine::waiting : PairLine::stillWaiting);
    }
    co_return;
  }
  if (reply == "look") {
    if (sinceJoined >= kPairLookGiveUpMs) {
      auto ending = end(PairLine::nothingAtCode);
      co_await ending;
      co_return;
    }
    set(sinceJoined < kPairLookQuietMs ? PairLine::looking : PairLine::nothingYet);
    co_return;
  }
  if (reply == "unreached") {
    if (!sharing_ && !waitSeen_ && sinceJoined >= kPairLookGiveUpMs) {
      auto ending = end(PairLine::unreached, true);
      co_await ending;
      co_return;
    }
    if (!(sharing_ && wrongTries_ > 0)) set(PairLine::unreached);
    co_return;
  }
  PairLine line = PairLine::failed;
  bool warn = true;
  if (reply == "error: tries") {
    line = sharing_ ? PairLine::threeWrong : PairLine::tooManyTries;
  } else if (reply == "error: expired") {
    line = sharing_ ? PairLine::burned : PairLine::ranOut;
    warn = !sharing_;
  } else if (reply == "error: unanswered") {
    line = PairLine::unanswered;
  }
  auto ending = end(line, warn);
  co_await ending;
}

rt::Task<void> PairRun::confirm() {
  if (phase_ != PairPhase::matched || !peer_ || !mine_) co_return;
  auto self = shared_from_this();
  phase_ = PairPhase::adding;
  set(PairLine::none);
  engine::PairAdded added;
  try {
    auto adding = hooks_->addPeer(*peer_, *mine_, sharing_);
    added = co_await adding;
  } catch (...) {
    added = engine::PairAdded{};
  }
  if (sharing_ && added.added) {
    if (mine_) keepForFirstContact(std::move(*mine_));
    mine_.reset();
  } else {
    auto dropping = dropMine();
    co_await dropping;
  }
  message_ = added.text;
  phase_ = added.added ? PairPhase::added : PairPhase::ended;
  set(PairLine::none, !added.added);
}

void PairRun::keepForFirstContact(engine::PairMine mine) {
  const std::int64_t wait = std::max<std::int64_t>(0, mineMadeAt_ + kPairKeptInviteMs - pairNow());
  rt::detach([](std::shared_ptr<engine::PairCodeCalls> hooks, engine::PairMine own, std::int64_t ms) -> rt::Task<void> {
    auto pause = rt::sleepMs(ms);
    co_await pause;
    bool thrown = false;
    try {
      auto dropping = hooks->dropInvite(own);
      co_await dropping;
    } catch (...) {
      thrown = true;
    }
    (void)thrown;
  }(hooks_, std::move(mine), wait), "pair invite kept");
}

rt::Task<void> PairRun::notThem() {
  if (phase_ != PairPhase::matched) co_return;
  auto self = shared_from_this();
  peer_.reset();
  auto ending = end(PairLine::notAdded);
  co_await ending;
}

rt::Task<void> PairRun::cancel() {
  if (cancelled_) co_return;
  auto self = shared_from_this();
  cancelled_ = true;
  burnTimer_.cancel();
  closeTaken();
  if (phase_ != PairPhase::added) {
    auto dropping = dropMine();
    co_await dropping;
  }
}

void PairRun::dispose() { rt::detach(cancel(), "pair run cancel"); }

contacts::PairRunMaker pairRunMaker() {
  return [](std::shared_ptr<engine::PairCodeCalls> hooks) -> std::shared_ptr<contacts::PairRun> {
    return PairRun::share(std::move(hooks));
  };
}

}  // namespace velmo::app
