#pragma once
// The post-quantum restart of old sessions. Between two contacts whose session
// is classic, the side whose identity key sorts first sends a restart request
// (an envelope carrying "rq": a bundle of its signed and post-quantum
// pre-keys); the other side builds a post-quantum session on top of the old
// record and answers with an empty envelope, the new session's opener. The time
// a chat went post-quantum is kept in "pq_restarts", and 16 days later the
// classic states are dropped. Requests repeat with a growing back-off.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/db/sql.h"
#include "runtime/task.h"
#include "signal/ports.h"
#include "signal/signal_session.h"

namespace velmo::signal {

enum class PqRestartTake { refused, started };

class PqRestart {
 public:
  explicit PqRestart(PqRestartPorts ports = {}) : ports_(std::move(ports)) { fillNotYet(ports_); }
  // The application's one; tests make their own, one per side.
  static PqRestart& instance();
  // The neighbours this one reaches (the composition root and tests give theirs).
  void usePorts(PqRestartPorts ports) {
    ports_ = std::move(ports);
    fillNotYet(ports_);
  }
  const PqRestartPorts& usedPorts() const { return ports_; }
  // The main session (tests give their own; none: SignalSession::main()).
  void useMainStore(SignalSession* s) { mainStore_ = s; }

  Task<void> notePqOver(std::string peer, std::optional<std::int64_t> nowMs = std::nullopt);
  Task<PqRestartTake> takePqRestart(std::string peer, std::string rq, db::Db chatDb,
                                    std::optional<std::int64_t> writtenAt);
  Task<void> pqUpkeep(std::optional<std::string> only = std::nullopt);
  Task<void> pqUpkeepDue();
  Task<std::optional<std::int64_t>> pqLineAt(std::string peer);

  void resetForTests();

 private:
  SignalSession& main();
  Task<void> round(std::int64_t now, std::optional<std::string> only);
  Task<void> drops(db::Db db, std::int64_t now);
  Task<void> sendRestart(db::Db db, std::string peer, std::string key, std::int64_t asks, std::int64_t now);
  bool decoy() const { return ports_.decoy->inUse(); }

  PqRestartPorts ports_;
  SignalSession* mainStore_ = nullptr;
  std::set<std::string> noted_;
  std::set<std::string> asking_;
  std::optional<Task<void>> running_;
  std::int64_t lastFull_ = 0;
};

// The restart request bundle: "VDB1", the byte 1, and the block of device 1
// with the store's session signed pre-key and a new post-quantum pre-key for healing.
Task<Bytes> phoneRestartBundle(SignalSession& store, std::int64_t now);
// The envelope with the member "rq": base64 of the bundle.
std::string pqRestartFrame(const std::string& envelope, ByteView bundle);
// True when a sorts strictly before b (bytewise, a prefix first).
bool keyBefore(ByteView a, ByteView b);

// Rows of "pq_restarts" for the main identity (exposed for tests).
Task<std::optional<db::Row>> pqRow(db::Executor& ex, const std::string& peer, const std::string& key);
Task<void> putPqRow(db::Executor& ex, const std::string& peer, const std::string& key,
                    std::vector<std::pair<std::string, db::Value>> values);

}  // namespace velmo::signal
