#pragma once
// Accepting a request and letting held arrivals in. A request is a contact
// row with accepted 0; once the caller has written it accepted, afterAccept
// answers the peer's hello, listens for the peer, sends the accept
// acknowledgement, lets the arrivals held on the stranger shelf in, and
// reloads the lists. The same letting-in runs at start (the everyday
// database) and when the vault opens, for contacts accepted earlier. The
// lettings-in of one peer run one after another, so two quick accepts let
// each held row in once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/first_contact_rows.h"
#include "app/db/session.h"
#include "runtime/chain.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::contacts {

using rt::Task;
using DbPtr = std::shared_ptr<db::WremDb>;

// What accepting asks of its neighbours: the hellos, the acknowledgements,
// listening, the relay layer, the Signal store, filing and the state.
class AcceptNeeds {
 public:
  virtual ~AcceptNeeds() = default;
  // The session's container is the quiet one: nothing goes out.
  virtual bool quiet() = 0;
  virtual bool wipeBegun() = 0;
  // Acknowledgements: owe the peer one; send the accept acknowledgement.
  virtual Task<void> oweAck(std::string peer) = 0;
  virtual Task<void> ackOnAccept(std::string peer) = 0;
  // Answers the peer's hello.
  virtual Task<void> answerHello(std::string peer) = 0;
  // Subscribes to the peer on the relays, fresh.
  virtual Task<void> subscribePeer(std::string peer) = 0;
  // What the relay layer does with the peer's held events: "mark" or "free"
  // (never fails).
  virtual Task<void> relayLeft(std::string peer, std::string what) = 0;
  // Opens a sealed wire held from the peer; none when it does not open.
  virtual Task<std::optional<std::string>> decrypt(std::string peer, std::string cipher) = 0;
  // Hands an opened envelope text of the peer to the arrival pipeline, with
  // the reach window from = until = at.
  virtual Task<void> fileArrival(std::string peer, std::string text, std::int64_t at) = 0;
  virtual void bumpRevision(std::string peer) = 0;
  virtual Task<void> refreshContacts() = 0;
  virtual void notifyListeners() = 0;
  virtual Task<void> photoSweep() = 0;
  // The peer's arrivals route to the vault now (vault or sealed).
  virtual bool routesToVault(const std::string& peer) = 0;
  // Tells the core which relay keys belong to the database's accepted contacts.
  virtual Task<void> markHeldOf(DbPtr db) = 0;
  // The desktop trace: whether it is on, and one line.
  virtual bool traceOn() = 0;
  virtual void trace(const std::string& line) = 0;
};

// Until wired: the quiet answer (nothing goes out, nothing is filed) and a
// failure for what must not be skipped silently.
class NotYetAcceptNeeds final : public AcceptNeeds, public rt::NotYet {
 public:
  NotYetAcceptNeeds() : rt::NotYet("AcceptNeeds") {}
  bool quiet() override;
  bool wipeBegun() override;
  Task<void> oweAck(std::string peer) override;
  Task<void> ackOnAccept(std::string peer) override;
  Task<void> answerHello(std::string peer) override;
  Task<void> subscribePeer(std::string peer) override;
  Task<void> relayLeft(std::string peer, std::string what) override;
  Task<std::optional<std::string>> decrypt(std::string peer, std::string cipher) override;
  Task<void> fileArrival(std::string peer, std::string text, std::int64_t at) override;
  void bumpRevision(std::string peer) override;
  Task<void> refreshContacts() override;
  void notifyListeners() override;
  Task<void> photoSweep() override;
  bool routesToVault(const std::string& peer) override;
  Task<void> markHeldOf(DbPtr db) override;
  bool traceOn() override;
  void trace(const std::string& line) override;
};

// A named trace of timed steps: "<name>: <label> +<ms>ms" while the desktop
// trace is on, nothing otherwise.
class TraceSteps {
 public:
  TraceSteps(std::string name, std::shared_ptr<AcceptNeeds> needs);
  void step(const std::string& label);

 private:
  std::string name_;
  std::shared_ptr<AcceptNeeds> needs_;
  std::optional<std::int64_t> startMs_;
};

// How a contact was added: the new name check from the old one.
std::int64_t nameCheckAdded(std::int64_t old, bool wasAccepted, bool scanned, bool tookName, bool tookTomb);

class Accepting {
 public:
  using SessionOf = std::function<db::SessionPtr()>;
  using HeldRows = std::function<Task<std::vector<db::HeldFrame>>()>;
  using DropRow = std::function<Task<void>(std::int64_t id)>;
  using Still = std::function<bool()>;

  Accepting(SessionOf session, std::shared_ptr<AcceptNeeds> needs);

  // After the caller wrote the row accepted.
  Task<void> afterAccept(std::string peer);
  // Lets one peer's held rows in, behind the letting-in of that peer under
  // way; answers the rows let in (filed or dropped as unopenable).
  Task<int> letPeerIn(std::string peer, HeldRows rows, DropRow drop, Still still = {});
  // Lets in the held arrivals of every accepted, unblocked contact of the
  // database (the everyday one, or the open vault's).
  Task<void> letHeldIn(DbPtr db);
  // Notes how a contact was added (its name check).
  Task<void> noteHowAdded(std::string peer, bool wasAccepted, bool scanned, bool tookName, bool tookTomb);

  bool lettingIn(const std::string& peer) const { return chains_.busy(peer); }

 private:
  DbPtr everyday() const;
  bool stillOpen(const DbPtr& db) const;
  Task<int> letRowsIn(std::string peer, HeldRows rows, DropRow drop, Still still);

  SessionOf session_;
  std::shared_ptr<AcceptNeeds> needs_;
  rt::SerialChains<std::string> chains_;
};

}  // namespace velmo::contacts
