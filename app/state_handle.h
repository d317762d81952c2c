#pragma once
// The own public handle as the application state keeps it: the handle, its
// listing and display name, whether the registry gives it to another key, the
// repoint gate with its timer, and the one chain on which the operations that
// talk to the registry about the own handle (repoint, check, release) run, at
// least 1,100 ms apart. In the decoy container the handle reads as unset.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "contacts/handle_repoint.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::app {

// What the handle asks of neighbours built elsewhere: the main identity's
// current version 4 invite link (the invites) and whether the first-contact
// state has been loaded (first contact).
class HandleNeighbours {
 public:
  virtual ~HandleNeighbours() = default;
  virtual rt::Task<std::optional<std::string>> myV4Invite() = 0;
  virtual bool firstContactLoaded() = 0;
};

// Until they are wired: no invite (so nothing is claimed) and not loaded (so no
// repoint starts).
class NotYetHandleNeighbours final : public HandleNeighbours, public rt::NotYet {
 public:
  NotYetHandleNeighbours() : rt::NotYet("HandleNeighbours") {}
  rt::Task<std::optional<std::string>> myV4Invite() override;
  bool firstContactLoaded() override;
};

// What the handle reads of the running application.
class HandleNeeds {
 public:
  virtual ~HandleNeeds() = default;
  virtual bool quietContainer() = 0;      // the decoy container is in use
  virtual bool onionKnown() = 0;          // the own onion address is known
  virtual bool firstContactLoaded() = 0;
  virtual bool linkUp() = 0;              // Tor awake and bootstrapped, publishing or reachable
  virtual bool everydayHeld() = 0;        // the everyday identity is held back
  virtual bool wiping() = 0;              // a wipe is under way
  virtual rt::Task<std::optional<std::string>> myV4Invite() = 0;
  virtual void changed() = 0;             // the state notifies its listeners
  virtual void trace(const std::string& line) = 0;
};

// HandleNeeds over the current AppState, the wipe flag and the neighbours.
std::shared_ptr<HandleNeeds> appHandleNeeds(std::shared_ptr<HandleNeighbours> neighbours =
                                                std::make_shared<NotYetHandleNeighbours>());

// The registry calls and the store the handle uses (the engine's calls over
// Tor and the guarded secure storage unless a test gives others).
struct HandleCalls {
  std::function<rt::Task<std::string>(std::string handle, std::string invite, std::string bio)> claim;
  std::function<rt::Task<std::string>(std::string url)> ownGet;
  std::function<rt::Task<std::string>(std::string handle)> release;
  std::function<rt::Task<std::string>(std::string handle, bool listed, std::string name)> listing;
  std::function<std::string()> edPub;
  std::function<rt::Task<std::optional<std::string>>(std::string item)> read;
  std::function<rt::Task<void>(std::string item, std::optional<std::string> value)> write;
  std::function<std::uint32_t(std::uint32_t)> below = contacts::secureBelow;
};
HandleCalls engineHandleCalls();

class StateHandle {
 public:
  StateHandle(std::shared_ptr<HandleNeeds> needs, HandleCalls calls);
  ~StateHandle();
  StateHandle(const StateHandle&) = delete;
  StateHandle& operator=(const StateHandle&) = delete;

  // Read in the decoy container as unset, unlisted, unnamed and not foreign.
  std::optional<std::string> myHandle() const;
  bool handleListed() const;
  std::string handleName() const;
  bool handleForeign() const;

  // At boot: the handle, its listing and name from secure storage.
  rt::Task<void> loadMyHandle();
  // Records a claim (with the invite claimed, when given) or forgets the handle.
  rt::Task<void> setMyHandle(std::optional<std::string> handle, std::string bio = {},
                             std::optional<std::string> invite = std::nullopt);
  // Releases the handle at the registry; the stored handle is forgotten only
  // when it is this one and the registry answered "ok".
  rt::Task<std::string> releaseHandle(std::string handle);
  // Asks the registry what it holds and sets foreign; errors are swallowed.
  rt::Task<void> checkHandle();
  // Lists or withdraws the handle in the people search.
  rt::Task<std::string> setHandleListing(bool listed, std::string name);
  // The wipe: no more repoints, the handle cleared in the state.
  void stopRepoint();
  // A trigger: starts a repoint after its random delay when one may run.
  void maybeRepoint();
  // The reset of the invite address: repoints at once, without the random delay.
  void repointAtOnce();

  // Tests.
  const contacts::RepointGate& gate() const { return gate_; }
  bool repointTimerSet() const { return timer_.active(); }
  contacts::HandleRepoint& repointer() { return repoint_; }

 private:
  rt::Task<void> repointHandle();
  rt::Task<std::optional<std::string>> repointHandleNow();
  void repointLater(const std::optional<std::string>& answer);
  void setForeign(bool on);
  // Runs body after the previous handle operation, at least 1,100 ms after its end.
  rt::Task<std::optional<std::string>> inTurn(std::function<rt::Task<std::optional<std::string>>()> body);
  rt::Task<std::optional<std::string>> releaseNow(std::string handle);
  rt::Task<std::optional<std::string>> checkNow(std::string handle);

  std::shared_ptr<HandleNeeds> needs_;
  HandleCalls calls_;
  contacts::HandleRepoint repoint_;
  contacts::RepointGate gate_;
  rt::Timer timer_;
  std::optional<std::string> handle_;
  bool listed_ = false;
  std::string name_;
  bool foreign_ = false;
  std::optional<rt::Task<void>> lastOp_;
  std::uint64_t opSeq_ = 0;
  std::optional<std::int64_t> lastOpEnd_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::app
