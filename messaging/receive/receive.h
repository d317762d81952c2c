#pragma once
// Receive: relay and onion arrivals from the network to filing. A relay pass
// puts the poll's events into their senders' order, picks a path for each by
// its tag (developers lane, own devices, rooms, hellos, invites, bundle
// control, peer messages), opens peer messages with the right Signal session
// and hands the envelope to filing; it answers the events that must come
// again and those held at the relays for a full stranger shelf. An onion
// drain writes its frames to the retry list of the everyday database before
// it handles them, and takes them out once each is dealt with; each drain has
// a budget of trial openings, and frames beyond it wait for the next drain.
//
// Opening tries, in order: the kept openings, the session mapped to the tag,
// the accepted contacts and the pending requests (most recently seen first),
// the kept ids, and last the parked sessions, whose peer comes back as a
// message request when its session's key matches the key the envelope claims.
// What was opened is kept (bounded by the length of its texts) until filed,
// so that an event that comes again after a failed filing is not decrypted a
// second time; dropOpened forgets it all when the containers change.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/media_forms.h"
#include "engine/relay_traffic.h"
#include "messaging/inbound.h"
#include "messaging/receive/kept.h"
#include "messaging/receive/receive_ports.h"

namespace velmo::db {
struct RetryFrame;
}

namespace velmo::messaging {

// The poll's reach windows (from, until) and written times by index.
using RelayWindows = std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>>;
using RelayWrittenAt = std::vector<std::optional<std::int64_t>>;

inline constexpr std::int64_t kKeptOpenedBudget = 8'388'608;
// Trial openings one onion drain may spend; the frames beyond wait.
inline constexpr std::int64_t kTrialBudget = 16'384;
// A frame whose handling failed this many times is struck and leaves the retry list.
inline constexpr std::int64_t kRetryTries = 3;
inline constexpr std::int64_t kHealAgainMs = 1'800'000;

// An opened arrival kept until it is filed.
struct KeptOpen {
  std::string id;
  bool parked = false;
  std::string plain;
};

struct Opened {
  std::string id;
  std::string plain;
};

// A room knock goes on in the background; the event is to come again.
class KnockWaits : public std::runtime_error {
 public:
  KnockWaits() : std::runtime_error("KnockWaits") {}
};
// A first-contact message was put aside for a later try; the event is to come again.
class FirstWaits : public std::runtime_error {
 public:
  FirstWaits() : std::runtime_error("FirstWaits") {}
};
// The drain's trial openings are spent; the frame waits for the next drain.
class TrialsSpent : public std::runtime_error {
 public:
  TrialsSpent() : std::runtime_error("TrialsSpent") {}
};

// The trial openings left to one drain.
struct TrialBudget {
  std::int64_t left = kTrialBudget;
  std::int64_t spent = 0;
  // Takes n trials; throws TrialsSpent when they are not left (the first
  // frame of a drain always gets its trials, so that every drain moves on).
  void take(std::int64_t n);
};

// The least form of the strike count: in memory, the third strike against a
// hash marks it seen for the long term; the count is forgotten above 512 hashes.
class CountedStrikes final : public Strikes {
 public:
  explicit CountedStrikes(std::function<DbPtr()> everyday) : everyday_(std::move(everyday)) {}
  Task<void> strike(std::string hash, std::string area) override;
  std::int64_t countOf(const std::string& hash) const;

 private:
  std::function<DbPtr()> everyday_;
  std::map<std::string, std::int64_t> counts_;
};

// Lowercase hex SHA-256 of the text's bytes.
std::string frameHash(const std::string& text);
// "^[a-z2-7]{56}\.onion$"
bool isOnionAddress(const std::string& text);
// An invite address "f" + 1 to 4 digits + ":" + 32 lowercase hex digits: (identity, invite id).
std::optional<std::pair<int, std::string>> inviteTagOf(const std::string& tag);

class Receive {
 public:
  Receive(ArrivalState& state, ArrivalFiling& filing, ReceivePorts ports, std::function<DbPtr()> everyday,
          FirstFails* fails = nullptr);
  Receive(const Receive&) = delete;
  Receive& operator=(const Receive&) = delete;
  ~Receive();

  // ---- relay ----
  // One poll: the failed indices; fills held with index → media id.
  Task<std::vector<std::int64_t>> receiveRelay(std::vector<engine::RelayMsg> messages,
                                               std::shared_ptr<std::map<std::int64_t, std::string>> held,
                                               RelayWindows reached, RelayWrittenAt written);
  // One event; raises KnockWaits, FirstWaits, signal::ShelfFull or any other error.
  Task<void> receiveRelayOne(RelayEvent event, Arrived arrived, std::optional<Reached> reached, bool again = false,
                             std::optional<std::int64_t> wrappedAt = std::nullopt);

  // ---- onion ----
  Task<void> receiveOnion(std::vector<std::string> frames);
  // Stores the unopened frame on the peer's shelf beyond its place limit.
  Task<void> overflow(std::optional<std::string> peer, std::string frame);

  // ---- shelves and helpers ----
  Task<db::Shelved> hold(DbPtr db, std::string peer, std::string wire, UnwrappedMessage message);
  static std::string heldWire(const std::string& wire) { return "wire:" + wire; }
  static bool isPreKeyWire(const std::string& cipher);
  bool takeOpenedBefore(const std::string& cipher);

  // ---- opening ----
  Task<std::optional<std::string>> open(std::string peer, std::string cipher, ShelfMap shelves,
                                        bool flagKeyChange = false);
  Task<std::optional<Opened>> openKnown(std::string cipher, ShelfMap shelves, std::optional<std::string> skip,
                                        TrialBudget* budget = nullptr);
  Task<std::optional<Opened>> openParked(std::string cipher, TrialBudget* budget = nullptr);
  Task<std::optional<std::string>> parkedKey(std::string peer, std::optional<std::string> claimed);
  Task<std::set<std::string>> keptIds();
  Task<ShelfMap> fullShelves(std::optional<std::string> only = std::nullopt);
  void keepOpened(const std::string& hash, const std::string& id, const std::string& plain, std::int64_t generation,
                  bool parked = false);
  void dropOpened();
  Task<void> afterClose();

  // ---- state ----
  Kept<KeptOpen>& keptOpened() { return keptOpened_; }
  std::map<std::string, std::int64_t>& healedAt() { return healedAt_; }
  std::int64_t lastOnionDrain() const { return lastOnionDrain_; }
  // The trial openings each drain may spend (tests and the benchmark).
  void setTrialBudget(std::int64_t n) { trialBudget_ = n; }
  Strikes& strikes() { return *ports_.strikes; }

 private:
  struct OnionTurn;
  Task<void> relayEvent(RelayEvent event, Arrived arrived, std::optional<Reached> reached, bool again,
                        std::optional<std::int64_t> wrappedAt);
  Task<void> roomFrame(const RelayEvent& event, const std::string& hash, Arrived arrived,
                       std::optional<Reached> reached);
  Task<void> hello(const RelayEvent& event, const std::string& hash, Arrived arrived);
  Task<void> peerMessage(RelayEvent event, std::string hash, std::int64_t generation, Arrived arrived,
                         std::optional<Reached> reached, bool again, std::optional<std::int64_t> wrappedAt);
  Task<void> notOpened(const RelayEvent& event, const std::string& hash, std::optional<std::string> id,
                       bool first, Arrived arrived, std::optional<Reached> reached, bool again);
  Task<void> recoverRelayPeer(const std::string& tag, const std::string& id, const UnwrappedMessage& message,
                              const std::string& key, bool first);
  // One onion frame of the retry list; true when it is dealt with (false or
  // an error: it stays for the next drain; TrialsSpent: it waits untouched).
  Task<bool> onionFrame(db::RetryFrame& row, Arrived arrived, TrialBudget& budget);
  // A pre-key cipher tried as a back-pair: what first contact gave, or the
  // error it threw; a refusal is noted and its hash buried (refused is then set).
  struct BackPairTry {
    std::optional<BackPaired> paired;
    bool refused = false;
    std::exception_ptr error;
  };
  Task<BackPairTry> tryBackPair(std::string cipher, std::optional<Reached> reached, std::string hash);
  Task<void> keepOnionOpened(db::RetryFrame& row, const Opened& opened, std::int64_t generation, bool parked);
  Task<void> fileOnion(std::string peer, UnwrappedMessage message, std::string plain, Reached came, bool& noteArrival);
  Task<std::vector<std::string>> tryable(std::vector<std::string> ids, std::set<std::string>& tried);
  DbPtr everyday() const { return everyday_(); }
  void note(const std::string& line) const;

  ArrivalState& state_;
  ArrivalFiling& filing_;
  ReceivePorts ports_;
  std::function<DbPtr()> everyday_;
  FirstFails* fails_;
  Kept<KeptOpen> keptOpened_;
  std::map<std::string, std::int64_t> healedAt_;
  std::int64_t lastOnionDrain_ = 0;
  std::int64_t trialBudget_ = kTrialBudget;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::messaging
