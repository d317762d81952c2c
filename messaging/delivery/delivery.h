#pragma once
// Delivery: when Tor, the onion listener and the relay connections are up.
// The mode (always, check-ins, a helper app, the platform's push), Tor's sleep
// a short while after the application left the front and its wake when it
// comes back, all on one serial chain; the record of when the application was
// alive (beats, gaps, job runs) with the verdict on the last run; the
// time-boxed check-ins of a background job or push; and the helper rounds.
// The desktop program runs in mode always only: Tor never sleeps there and the
// 300 s delivery beat runs. All of it runs on the interface thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/delivery/delivery_host.h"
#include "runtime/clock.h"

namespace velmo::messaging::delivery {

// ---- modes ----
// The stored name of a mode ("always", "checkins", "helper", "google").
std::string storedName(DeliveryMode mode);
// The mode of a stored name: "google" comes back as check-ins, anything
// unknown (or nothing) as always; on the desktop always whatever is stored.
DeliveryMode deliveryModeOf(const std::optional<std::string>& stored, bool desktop);
// "DeliveryMode." followed by the value's name.
std::string deliveryModeText(DeliveryMode mode);

// ---- the last-run verdict ----
struct RestartVerdict {
  bool killed = false;
  std::vector<std::int64_t> kills;  // the kills of the last 24 hours, a new one included
  bool nudge = false;
  bool operator==(const RestartVerdict&) const = default;
};
RestartVerdict judgeRestart(std::int64_t bootedAt, const std::vector<std::int64_t>& kills, std::int64_t lastBeat,
                            DeliveryMode mode, std::int64_t now, bool shown, bool desktop);

// The delays of the stop retries: 30 s shifted left by min(tries, 5), at most 600 s.
std::int64_t sleepRetryMs(int tries);

// Waits at most ms for a task: its value, or none when the time ran out first
// (the task's own error passes on).
template <class T>
Task<std::optional<T>> atMost(Task<T> task, std::int64_t ms);
Task<bool> atMostVoid(Task<void> task, std::int64_t ms);

// Preference keys of the record.
inline constexpr const char* kModeKey = "delivery_mode";
inline constexpr const char* kDeliveryBeatKey = "delivery_heartbeat";
inline constexpr const char* kListenKey = "hb.listen";
inline constexpr const char* kDrainKey = "hb.drain";
inline constexpr const char* kGapsKey = "hb.gaps";
inline constexpr const char* kJobsKey = "hb.jobs";
inline constexpr const char* kJobAtKey = "hb.jobAt";
inline constexpr const char* kKillsKey = "delivery_kills";
inline constexpr const char* kNudgeShownKey = "delivery_nudge_shown";
inline constexpr const char* kLastCheckKey = "delivery_last_check";
inline constexpr const char* kLastWakeKey = "delivery_last_wake";
inline constexpr const char* kLastHowKey = "delivery_last_how";
inline constexpr const char* kLastRelaysKey = "delivery_last_relays";
inline constexpr const char* kLastTriedKey = "delivery_last_tried";

// The relays' catch-up figures of a transport state, as the JSON list the
// record keeps (the empty text when no relay has caught up).
std::string relayCatchupData(const nlohmann::json& transport);

class DeliveryState {
 public:
  explicit DeliveryState(std::shared_ptr<DeliveryHost> host);
  ~DeliveryState();
  DeliveryState(const DeliveryState&) = delete;
  DeliveryState& operator=(const DeliveryState&) = delete;

  DeliveryHost& host() { return *host_; }

  // ---- modes, sleep and wake ----
  Task<DeliveryMode> loadDeliveryMode();
  Task<void> saveDeliveryMode(DeliveryMode mode);
  // Switches the mode; `left` when the caller already stopped the old helper.
  Task<void> setDeliveryMode(DeliveryMode mode, bool left = false);
  void appInFront(bool front);
  Task<void> torSleep();
  Task<bool> torWake();
  Task<void> languageChanged();

  // ---- heartbeat and job runs ----
  void beat();
  void noteDrain();
  void noteJobRun();
  Task<void> writeBeat();
  Task<void> loadHeartbeat();
  Task<void> clearHeartbeatHistory();
  void startHeartbeat();
  Task<void> judgeLastRun();
  Task<std::int64_t> drainNow(std::optional<std::int64_t> ago, bool up, std::string why);
  bool nudgeDue();
  Task<void> nudgeAnswered();

  // ---- check-ins ----
  Task<std::int64_t> checkIn(std::optional<std::int64_t> since, std::string why);
  Task<void> loadDeliveryTimes();

  // ---- helper rounds ----
  void helperSoon(std::int64_t delayMs = 3'000);
  Task<int> helperRound();

  // ---- the quiet container and the shut vault ----
  // The session switched into the quiet container (now, with the job count then).
  void enteredQuiet();
  // An arrival was sealed away for the shut vault.
  void noteSealed();

  // ---- the record (read by the status getters and tests) ----
  struct Record {
    std::int64_t beatAt = 0;
    std::int64_t awakeSince = 0;
    std::int64_t beatWrittenAt = 0;
    std::int64_t drainAt = 0;
    std::vector<std::string> gapList;
    std::int64_t jobCount = 0;
    std::int64_t jobAt = 0;
    bool nudgeDue = false;
    // check-ins
    std::int64_t lastCheckAt = 0;
    std::int64_t lastWakeAt = 0;
    std::string lastCheckHow;
    std::string lastCheckRelays;
    std::int64_t lastCheckTriedAt = 0;
    bool checkInBusy = false;
    bool knockAfterCheck = false;
    // the quiet container and the shut vault
    std::int64_t quietSince = 0;
    std::int64_t quietJobBase = 0;
    std::int64_t lastSealedAt = 0;
    // Tor
    int sleepTries = 0;
  };
  const Record& record() const { return rec_; }
  Record& recordForTests() { return rec_; }
  bool sleepScheduled() const { return sleepTimer_.active(); }
  bool sleepRetryPending() const { return sleepRetryTimer_.active(); }
  bool wakeRetryPending() const { return wakeRetryTimer_.active(); }
  bool heartbeatRunning() const { return heartbeatTimer_.active(); }
  bool helperPending() const { return helperTimer_.active(); }
  // The relay lastingly refuses some registration (as the last helper round read it).
  bool helperRefused() const { return refusedLasting_; }

  // ---- getters of the diagnostics pages (hiding what the quiet container and the shut vault must not show) ----
  std::int64_t lastListenAt() const;
  std::int64_t lastDrainAt() const;
  std::int64_t lastJobAt() const;
  std::int64_t jobRuns() const;
  std::vector<std::string> gaps() const;
  std::int64_t lastCheckAt() const;
  std::int64_t lastWakeAt() const;
  std::int64_t lastCheckTriedAt() const;
  std::string lastCheckHow() const;
  std::string lastCheckRelays() const;
  std::int64_t shownRelayIn(const nlohmann::json& transport) const;
  struct Traffic {
    std::int64_t recvSecs = -1;
    std::int64_t sendSecs = -1;
    std::int64_t subs = 0;
    bool operator==(const Traffic&) const = default;
  };
  Traffic shownTraffic(const nlohmann::json& transport, const std::vector<std::string>& vaultListens) const;

 private:
  template <class T>
  Task<T> inTorTurn(std::function<Task<T>()> op);
  Task<void> torSleepNow();
  Task<bool> torWakeNow();
  void scheduleSleep();
  void sleepLater();
  void wakeLater();
  void writeDeliveryBeat();
  bool busy();
  bool beforeQuiet(std::int64_t t) const;
  std::int64_t since(std::int64_t t) const;
  bool maySealedAt(std::int64_t t) const;
  Task<void> checkInEnd(bool torWasAsleep, bool windowOpened, std::string how, std::int64_t trigger,
                        std::string why);

  std::shared_ptr<DeliveryHost> host_;
  Record rec_;
  rt::SerialChain torChain_;
  rt::Timer sleepTimer_, sleepRetryTimer_, wakeRetryTimer_, heartbeatTimer_, helperTimer_;
  int sleepCounter_ = 0;
  bool refusedLasting_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- atMost ----
template <class T>
Task<std::optional<T>> atMost(Task<T> task, std::int64_t ms) {
  rt::Completer<std::optional<T>> done;
  auto timer = std::make_shared<rt::Timer>(rt::Timer::once(ms, [done] { done.complete(std::optional<T>()); }));
  task.onDone([done, task, timer] {
    timer->cancel();
    if (task.failed()) {
      done.fail(task.error());
    } else {
      done.complete(std::optional<T>(task.get()));
    }
  });
  auto waiting = done.task();
  auto value = co_await waiting;
  co_return value;
}

}  // namespace velmo::messaging::delivery
