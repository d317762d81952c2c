#include "messaging/chat/burns.h"

#include <algorithm>
#include <cmath>

#include "app/db/common.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "runtime/clock.h"
#include "ui/scroll.h"

namespace velmo::messaging::chat {

namespace {
std::int64_t burnNow() { return rt::appClock().nowMs(); }
constexpr std::int64_t kBeatMs = 500;
constexpr std::int64_t kFirstBackOffMs = 2000;
constexpr std::int64_t kLongestBackOffMs = 60'000;
}  // namespace

// ---- Pure helpers --------------------------------------------------------------------------------

bool rowInView(const ui::RenderObject* row) {
  if (!row) return false;
  const ui::RenderBox* view = nullptr;
  const std::optional<ui::Rect> shown = ui::visibleInViewport(*row, &view);
  if (!shown || !view || !(shown->width() > 0) || !(shown->height() > 0)) return false;
  const auto* box = static_cast<const ui::RenderBox*>(row);  // visibleInViewport checked it is a box
  const double need = std::min(box->size().height, view->size().height) / 2;
  return shown->height() >= need;
}

SeenWait burnWait(std::int64_t nowMs, bool running, std::optional<std::int64_t> soonest) {
  if (!running) return std::nullopt;
  const std::int64_t intoSecond = ((nowMs % 1000) + 1000) % 1000;
  std::int64_t wait = 1000 - intoSecond;
  if (soonest && *soonest - nowMs < wait) wait = *soonest - nowMs;
  return std::max<std::int64_t>(0, wait);
}

SeenWait burnWaitStarts(std::int64_t nowMs, bool anyLit, std::optional<std::int64_t> soonest,
                        const std::vector<std::int64_t>& starts) {
  std::optional<std::int64_t> next;
  bool running = anyLit;
  for (std::int64_t s : starts) {
    if (s > nowMs) {
      if (!next || s < *next) next = s;
    } else {
      running = true;
    }
  }
  const SeenWait tick = burnWait(nowMs, running, soonest);
  if (!next) return tick;
  const std::int64_t toStart = *next - nowMs;
  if (!tick) return toStart;
  return *tick <= toStart ? *tick : toStart;
}

std::string burnLeft(std::int64_t ms) {
  const auto& words = loc::l10n();
  const std::int64_t secs = std::llround(static_cast<double>(ms) / 1000.0);  // halves away from zero
  if (secs < 1) return words.chat0s();
  const std::int64_t hours = secs / 3600;
  const std::int64_t minutes = (secs % 3600) / 60;
  const std::int64_t seconds = secs % 60;
  if (hours == 0 && minutes >= 1) return words.chatMS(loc::whole(minutes), loc::twoDigits(seconds));
  if (hours == 0) return words.chatS(loc::whole(seconds));
  return words.chatHM(loc::whole(hours), loc::twoDigits(minutes));
}

// ---- ReadBurns -----------------------------------------------------------------------------------

struct ReadBurns::State : std::enable_shared_from_this<ReadBurns::State> {
  ReadBurnsCalls calls;
  std::set<std::string> lighting;
  std::set<std::string> givenUp;
  std::shared_ptr<SeenJob> beat;
  bool lookPending = false;
  bool disposed = false;
  int failures = 0;
  std::int64_t notBefore = 0;

  std::vector<std::string> open() const {
    std::vector<std::string> out;
    if (!calls.waiting) return out;
    for (auto& id : calls.waiting()) {
      if (!lighting.count(id) && !givenUp.count(id)) out.push_back(std::move(id));
    }
    return out;
  }

  SeenWait nextBeat() const {
    if (disposed || open().empty()) return std::nullopt;
    const std::int64_t d = notBefore - burnNow();
    return d <= kBeatMs ? kBeatMs : d;
  }

  void poke() const {
    if (beat && !disposed) beat->poke();
  }

  void look() {
    if (lookPending || disposed) return;
    if (burnNow() < notBefore) return;
    if (open().empty()) return;
    poke();
    lookPending = true;
    std::weak_ptr<State> weak = weak_from_this();
    auto after = [weak] {
      if (auto st = weak.lock()) {
        st->lookPending = false;
        st->check();
      }
    };
    if (calls.afterFrame) {
      calls.afterFrame(after);
    } else {
      after();
    }
  }

  void check() {
    if (disposed || burnNow() < notBefore) return;
    if (!calls.seen || !calls.seen()) return;
    std::vector<std::string> kept;
    for (auto& id : open()) {
      ui::BuildContext* row = calls.anchors ? calls.anchors(id) : nullptr;
      if (!row || !row->mounted()) continue;
      const ui::RenderObject* ro = row->renderObject();
      if (!ro) continue;
      if (rowInView(ro)) kept.push_back(std::move(id));
    }
    go(std::move(kept));
  }

  void touched(const std::optional<std::string>& id) {
    if (!id || disposed) return;
    if (!calls.mayLight || !calls.mayLight()) return;
    const auto ids = open();
    if (std::find(ids.begin(), ids.end(), *id) == ids.end()) return;
    go({*id});
  }

  void go(std::vector<std::string> ids);
};

namespace {
// Settles one light: the sets, the back-off and the beat.
rt::Task<void> settle(std::shared_ptr<ReadBurns::State> st, std::vector<std::string> ids,
                      rt::Task<std::map<std::string, std::int64_t>> asked) {
  std::exception_ptr err;
  std::map<std::string, std::int64_t> lit;
  try {
    lit = co_await asked;
  } catch (...) {
    err = std::current_exception();
  }
  if (!err) {
    st->failures = 0;
    st->notBefore = 0;
    for (const auto& id : ids) {
      if (!lit.count(id)) st->givenUp.insert(id);
    }
  } else {
    const std::int64_t delay =
        std::min<std::int64_t>(kFirstBackOffMs << std::min(st->failures, 5), kLongestBackOffMs);
    st->failures += 1;
    st->notBefore = burnNow() + delay;
    db::note("read burn: not lit, again in " + std::to_string(delay / 1000) + "s (" + db::errorMessage(err) + ")");
  }
  for (const auto& id : ids) st->lighting.erase(id);
  if (!st->disposed) st->poke();
}
}  // namespace

void ReadBurns::State::go(std::vector<std::string> ids) {
  if (ids.empty()) return;
  lighting.insert(ids.begin(), ids.end());
  rt::Task<std::map<std::string, std::int64_t>> asked;
  try {
    asked = calls.light(ids);
  } catch (...) {
    asked = rt::Task<std::map<std::string, std::int64_t>>::fromError(std::current_exception());
  }
  auto t = settle(shared_from_this(), std::move(ids), std::move(asked));
  rt::detach(std::move(t), "read burn");
}

ReadBurns::ReadBurns(ReadBurnsCalls calls) : s_(std::make_shared<State>()) { s_->calls = std::move(calls); }

ReadBurns::~ReadBurns() { dispose(); }

void ReadBurns::keepTime(SeenTimers& timers) {
  std::weak_ptr<State> weak = s_;
  auto wait = [weak]() -> SeenWait {
    auto st = weak.lock();
    return st ? st->nextBeat() : std::nullopt;
  };
  auto action = [weak](bool back) {
    auto st = weak.lock();
    if (!st) return;
    if (back) {
      st->look();
    } else {
      st->check();
    }
  };
  s_->beat = timers.until(std::move(wait), std::move(action));
}

void ReadBurns::look() { s_->look(); }
void ReadBurns::check() { s_->check(); }
void ReadBurns::touched(const std::optional<std::string>& id) { s_->touched(id); }
void ReadBurns::dispose() { s_->disposed = true; }
int ReadBurns::failures() const { return s_->failures; }
std::int64_t ReadBurns::notBefore() const { return s_->notBefore; }
const std::set<std::string>& ReadBurns::lighting() const { return s_->lighting; }
const std::set<std::string>& ReadBurns::givenUp() const { return s_->givenUp; }
SeenWait ReadBurns::nextBeat() const { return s_->nextBeat(); }

}  // namespace velmo::messaging::chat
