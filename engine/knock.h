#pragma once
// Helper delivery: the relay knocks on endpoints issued by a push helper app
// on the device, so the device can stop its Tor listener and still learn at
// once that something has arrived. Each registration pairs a relay address (or
// a slot's random key) with the endpoint of the slot that carries it; the
// slots themselves are planned in helper_slots.h. Work is done in passes: a
// sync pass sends at most one register call, for one batch picked at random
// among the due ones; a forget pass withdraws one left-over registration of a
// helper that was stopped. Everything runs on the interface thread; the three
// knock calls of the core run on workers of their own.
//
// Registration states, slot keys and endpoints live in preferences and are
// never written to the trace.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/helper_slots.h"
#include "engine/push.h"
#include "engine/tor_status.h"
#include "runtime/chain.h"
#include "runtime/task.h"

namespace velmo::engine {

// --- The knock operations of the core -----------------------------------------------------------

// WremKnockRegister (request JSON), 100 s; the answer's lists "done", "dup",
// "refused", "unknown". Never throws: a failure answers "error: <type>".
rt::Task<std::string> knockRegister(std::string request);
// WremKnockAddresses (JSON array of the hidden addresses), 10 s.
rt::Task<std::string> knockAddresses(std::string hidden);
// WremKnockCheck (), 100 s: "yes" or "no".
rt::Task<std::string> knockCheck();

// The knock operations helper delivery reaches the core through.
class KnockOps {
 public:
  virtual ~KnockOps() = default;
  virtual rt::Task<std::string> knockRegister(std::string request) = 0;
  virtual rt::Task<std::string> knockAddresses(std::string hidden) = 0;
  virtual rt::Task<std::string> knockCheck() = 0;
};

// Forwards to the process's core.
class EngineKnocks final : public KnockOps {
 public:
  rt::Task<std::string> knockRegister(std::string request) override;
  rt::Task<std::string> knockAddresses(std::string hidden) override;
  rt::Task<std::string> knockCheck() override;
};

// --- Stored state ----------------------------------------------------------------------------------

// The state of one registration, under the knock item's name.
struct SyncedState {
  std::string state;  // the endpoint taken, "!dup", or "!refused:<n>:<endpoint>"
  std::int64_t at = 0;
  std::int64_t until = 0;
  std::int64_t refusals() const;
  std::string refusedEndpoint() const;
  bool operator==(const SyncedState&) const = default;
};
using SyncedMap = Ordered<std::string, SyncedState>;

SyncedMap readSynced(const std::optional<std::string>& text);
std::string writeSynced(const SyncedMap& states);

// The quiet watch of one slot.
struct QuietWatch {
  std::int64_t tries = 0;
  std::int64_t until = 0;
  bool operator==(const QuietWatch&) const = default;
};
// Entries whose generation is not the slot's generation in the book are skipped.
std::map<int, QuietWatch> readQuiet(const std::optional<std::string>& text, const SlotBook& book);
std::string writeQuiet(const std::map<int, QuietWatch>& quiet, const SlotBook& book);

// The due rule of one item with its state (or none), at now.
bool knockDue(const std::string& endpoint, const SyncedState* state, std::int64_t nowMs);
// The signed registration time in seconds: up to 20 minutes in the past,
// after the last time (ms) when there is one, never in the future.
std::int64_t signedTime(std::int64_t nowMs, std::optional<std::int64_t> lastMs,
                        const std::function<std::uint32_t(std::uint32_t)>& random);

// --- Helper delivery ------------------------------------------------------------------------------

class HelperDelivery {
 public:
  HelperDelivery(std::shared_ptr<KnockOps> knocks, std::function<std::vector<std::string>()> hidden,
                 HelperPush* push);
  HelperDelivery(const HelperDelivery&) = delete;
  HelperDelivery& operator=(const HelperDelivery&) = delete;

  std::shared_ptr<KnockOps> knocks;
  HelperPush* push;  // the provider in use; not owned
  std::function<std::vector<std::string>()> hidden;
  // A uniform integer from 0 to n - 1 from a secure source.
  std::function<std::uint32_t(std::uint32_t n)> random;
  // Now, in ms since the epoch.
  std::function<std::int64_t()> clock;
  std::optional<rt::Task<int>> running;
  bool more = false;
  bool registered = false;

  // One sync pass (while one runs, its future); answers the names taken.
  rt::Task<int> sync();
  // One forget pass; answers the names taken.
  rt::Task<int> forgetRound();
  rt::Task<bool> forgetsLeft();
  rt::Task<void> dropForgets();
  // Some registration was refused three or more times in a row.
  rt::Task<bool> refusedLasting();
  // Registers the sixteen instances with the helper app and waits for endpoints.
  rt::Task<bool> setUp(std::string package);
  // Turns the registrations into forgets and unregisters from the provider.
  rt::Task<void> stop(HelperPush* provider);
  rt::Task<bool> relayKnocks(bool ask = false);
  rt::Task<std::optional<std::string>> relayAnswer();

 private:
  rt::Task<int> _sync();
  std::string hiddenJson() const;
};

// --- The delivery part of the application state --------------------------------------------------

// What the application state keeps of helper delivery, and the members that
// read and write it. The application state gives what it reads through the
// callbacks; on the desktop nobody serves the helper channels, so the chosen
// helper is always none and nothing here changes the delivery mode.
struct AppStateDelivery {
  // Written here.
  bool helperRelayKnocks = false;
  bool helperRelaySaidNo = false;
  bool helperRefusedLasting = false;
  std::string helperGone;
  std::optional<std::string> helperAppName;

  // Read here.
  HelperDelivery* helper = nullptr;
  HelperPush* helperPush = nullptr;  // the helper app
  GooglePush* googlePush = nullptr;  // the platform push
  rt::SerialChain* helperOps = nullptr;  // the delivery layer's chain of helper operations
  std::function<DeliveryMode()> mode = [] { return DeliveryMode::always; };
  std::function<std::string()> sendMode = [] { return std::string("private"); };
  std::function<bool()> linkedComputer = [] { return false; };
  // Switches the delivery mode to check-ins (leaving the old mode stops its provider).
  std::function<rt::Task<void>()> toCheckins = [] { return rt::ready(); };
  std::function<void()> notify = [] {};

  bool helperOffered() const;
  rt::Task<bool> useGoogle();
  rt::Task<void> _loadHelper();
  rt::Task<void> _lookAtHelper();
  rt::Task<void> _helperFallBack(std::string reason, std::string package);
};

}  // namespace velmo::engine
