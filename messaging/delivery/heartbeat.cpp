// The record of when the application was alive: a beat at every relay poll
// pass, the gaps of more than five minutes between beats, the background job
// runs, the 300 s delivery beat of mode always and, once at boot, the verdict
// on whether the last run was stopped by the host. Every preference write
// swallows its errors: a lost write costs at most one beat.
#include <charconv>

#include "messaging/delivery/delivery.h"
#include "runtime/error_type.h"
#include "runtime/stores.h"

namespace velmo::messaging::delivery {

namespace {

constexpr std::int64_t kAwakeBreakMs = 10'000;
constexpr std::int64_t kGapMs = 300'000;
constexpr std::int64_t kBeatWriteMs = 60'000;
constexpr std::size_t kMostGaps = 24;
constexpr std::int64_t kDeliveryBeatMs = 300'000;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kKillQuietMs = 1'800'000;

std::int64_t beatNow() { return rt::appClock().nowMs(); }

// A whole decimal number, or none.
std::optional<std::int64_t> killTimeOf(const std::string& text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
  return v;
}

Task<void> writeBeatRecord(std::int64_t beatAt, std::int64_t drainAt, std::vector<std::string> gaps, std::int64_t jobs,
                       std::int64_t jobAt) {
  try {
    auto pt = rt::Preferences::instance();
    rt::Preferences* prefs = co_await pt;
    auto a = prefs->setInt(kListenKey, beatAt);
    co_await a;
    auto b = prefs->setInt(kDrainKey, drainAt);
    co_await b;
    auto c = prefs->setStringList(kGapsKey, std::move(gaps));
    co_await c;
    auto d = prefs->setInt(kJobsKey, jobs);
    co_await d;
    auto e = prefs->setInt(kJobAtKey, jobAt);
    co_await e;
  } catch (...) {
    // A lost write is replaced by the next beat's.
  }
}

Task<void> writeDeliveryBeatAt(std::int64_t now) {
  try {
    auto pt = rt::Preferences::instance();
    rt::Preferences* prefs = co_await pt;
    auto writing = prefs->setInt(kDeliveryBeatKey, now);
    co_await writing;
  } catch (...) {
  }
}

}  // namespace

RestartVerdict judgeRestart(std::int64_t bootedAt, const std::vector<std::int64_t>& kills, std::int64_t lastBeat,
                            DeliveryMode mode, std::int64_t now, bool shown, bool desktop) {
  RestartVerdict v;
  for (std::int64_t k : kills) {
    if (k > 0 && now - k < kDayMs && k <= now) v.kills.push_back(k);
  }
  v.killed = !desktop && mode == DeliveryMode::always && lastBeat > 0 && now - lastBeat > kKillQuietMs &&
             bootedAt < lastBeat;
  if (v.killed) v.kills.push_back(now);
  v.nudge = !desktop && !shown && mode == DeliveryMode::always && v.kills.size() >= 3;
  return v;
}

void DeliveryState::beat() {
  const std::int64_t now = beatNow();
  if (rec_.awakeSince == 0 || now - rec_.beatAt > kAwakeBreakMs) rec_.awakeSince = now;
  if (rec_.beatAt > 0 && now - rec_.beatAt > kGapMs) {
    rec_.gapList.push_back(std::to_string(rec_.beatAt) + "-" + std::to_string(now));
    while (rec_.gapList.size() > kMostGaps) rec_.gapList.erase(rec_.gapList.begin());
    host_->trace("heartbeat: gap of " + std::to_string((now - rec_.beatAt) / 60'000) + "m");
    rt::detach(writeBeat(), "heartbeat");
  }
  rec_.beatAt = now;
  if (now - rec_.beatWrittenAt > kBeatWriteMs) {
    rec_.beatWrittenAt = now;
    rt::detach(writeBeat(), "heartbeat");
  }
}

Task<void> DeliveryState::writeBeat() {
  return writeBeatRecord(rec_.beatAt, rec_.drainAt, rec_.gapList, rec_.jobCount, rec_.jobAt);
}

void DeliveryState::noteDrain() {
  rec_.drainAt = beatNow();
  rt::detach(writeBeat(), "heartbeat");
}

void DeliveryState::noteJobRun() {
  rec_.jobCount += 1;
  rec_.jobAt = beatNow();
  rt::detach(writeBeat(), "heartbeat");
}

Task<void> DeliveryState::loadHeartbeat() {
  try {
    auto pt = rt::Preferences::instance();
    rt::Preferences* prefs = co_await pt;
    rec_.beatAt = prefs->getInt(kListenKey).value_or(0);
    rec_.drainAt = prefs->getInt(kDrainKey).value_or(0);
    rec_.jobCount = prefs->getInt(kJobsKey).value_or(0);
    rec_.jobAt = prefs->getInt(kJobAtKey).value_or(0);
    rec_.gapList = prefs->getStringList(kGapsKey).value_or(std::vector<std::string>{});
  } catch (...) {
    host_->trace("heartbeat: not loaded (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

Task<void> DeliveryState::clearHeartbeatHistory() {
  rec_.gapList.clear();
  rec_.jobCount = 0;
  rec_.jobAt = 0;
  auto writing = writeBeat();
  co_await writing;
}

void DeliveryState::writeDeliveryBeat() {
  if (host_->wipeBegun()) return;
  rt::detach(writeDeliveryBeatAt(beatNow()), "delivery beat");
}

void DeliveryState::startHeartbeat() {
  heartbeatTimer_.cancel();
  if (host_->mode() != DeliveryMode::always) return;
  writeDeliveryBeat();
  heartbeatTimer_ = rt::Timer::periodic(kDeliveryBeatMs, [this] { writeDeliveryBeat(); });
}

Task<void> DeliveryState::judgeLastRun() {
  DeliveryHost& h = *host_;
  try {
    auto booting = h.bootedAtMs();
    const std::optional<std::int64_t> booted = co_await booting;
    auto pt = rt::Preferences::instance();
    rt::Preferences* prefs = co_await pt;
    const std::int64_t lastBeat = prefs->getInt(kDeliveryBeatKey).value_or(0);
    std::vector<std::int64_t> kills;
    for (const std::string& k : prefs->getStringList(kKillsKey).value_or(std::vector<std::string>{})) {
      const auto v = killTimeOf(k);
      if (!v) throw std::invalid_argument("a kill time that is no number");
      kills.push_back(*v);
    }
    const bool shown = prefs->getBool(kNudgeShownKey).value_or(false);
    const RestartVerdict v = judgeRestart(booted.value_or(0), kills, lastBeat, h.mode(), beatNow(), shown, h.desktop());
    if (v.killed) {
      h.trace("delivery: this phone stopped velmo, " + std::to_string(v.kills.size()) + " today");
      std::vector<std::string> texts;
      for (std::int64_t k : v.kills) texts.push_back(std::to_string(k));
      auto storing = prefs->setStringList(kKillsKey, std::move(texts));
      co_await storing;
    }
    rec_.nudgeDue = v.nudge;
  } catch (...) {
    h.trace("delivery: could not judge the last run: " + rt::errorText(std::current_exception()));
  }
  startHeartbeat();
}

bool DeliveryState::nudgeDue() {
  if (host_->desktop() || host_->quiet()) return false;
  return rec_.nudgeDue;
}

Task<void> DeliveryState::nudgeAnswered() {
  rec_.nudgeDue = false;
  try {
    auto pt = rt::Preferences::instance();
    rt::Preferences* prefs = co_await pt;
    auto storing = prefs->setBool(kNudgeShownKey, true);
    co_await storing;
  } catch (...) {
  }
  host_->notify();
}

Task<std::int64_t> DeliveryState::drainNow(std::optional<std::int64_t> ago, bool up, std::string why) {
  DeliveryHost& h = *host_;
  std::optional<std::int64_t> since;
  if (ago) since = beatNow() - *ago;
  for (int i = 0; i < 80 && h.engineFolder().empty(); ++i) {
    auto waiting = rt::sleepMs(500);
    co_await waiting;
  }
  if (h.mode() != DeliveryMode::always && (h.torAsleep() || !h.inFront())) {
    auto checking = checkIn(since, why);
    const std::int64_t got = co_await checking;
    co_return got;
  }
  const std::int64_t now = beatNow();
  if (h.mode() == DeliveryMode::always && up && h.torReady() && rec_.beatAt > 0 && now - rec_.beatAt < 10'000 &&
      rec_.awakeSince > 0 && now - rec_.awakeSince >= 120'000) {
    co_return 0;
  }
  auto listened = h.listenedFirst(30'000);
  co_await listened;
  const std::int64_t d0 = rec_.drainAt;
  h.needRouteUp();
  try {
    (void)h.nostrKick();
  } catch (...) {
    h.trace("drainNow: kick: " + rt::errorText(std::current_exception()));
  }
  for (int i = 0; i < 20; ++i) {
    auto waiting = rt::sleepMs(1'000);
    co_await waiting;
    if (rec_.drainAt != d0 && i >= 3) break;
  }
  const bool drained = rec_.drainAt != d0;
  h.trace(std::string("drainNow: drained=") + (drained ? "true" : "false"));
  co_return drained ? 1 : 0;
}

}  // namespace velmo::messaging::delivery
