#pragma once
// What the user sees of running transfers, decided from the progress tables:
// the totals of all transfers, the system notice that sums them (posted on the
// method channel "velmo/transfers", which only phone hosts answer), the strip
// above a chat's composer and the percentage beside a sending bubble. The
// views themselves are drawn by the design system (controls/transfer_strip.h)
// from the facts decided here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/codec.h"
#include "runtime/task.h"

namespace velmo::loc {
class AppLocalizations;
}

namespace velmo::media {

using rt::Task;

inline constexpr const char* kTransfersChannel = "velmo/transfers";

// The totals of all transfers.
struct TransferTotals {
  std::int64_t done = 0;
  std::int64_t incoming = 0;
  std::int64_t sends = 0;
  std::int64_t total = 0;
  bool operator==(const TransferTotals&) const = default;
};

// A file wait that is coming in (the automatic download rules' table).
struct ComingFile {
  std::int64_t size = 0;
  double fraction = 0;
  std::int64_t movedAt = 0;
};

TransferTotals transfersNow(const std::vector<ComingFile>& coming = {});

// The notice: done and total in KiB, its title and text.
struct TransferNotice {
  std::int64_t done = 0;
  std::string text;
  std::string title;
  std::int64_t total = 0;
};
std::optional<TransferNotice> transferNoteOf(const loc::AppLocalizations& l, const TransferTotals& t,
                                             bool hideContent, bool plain);

// The strip above a chat's composer.
struct TransferStripFacts {
  enum class Kind { none, sending, receiving };
  Kind kind = Kind::none;
  std::string text;
  double fraction = 0;  // clamped to 0.05 .. 1 for the ring
  bool stalled = false;
  // The action: cancel for a sending strip, pause for a receiving fetch that is not stalled.
  std::string actionLabel;
  std::string actionSpoken;
  std::string mediaId;  // the send the cancel stops
  std::string fetchId;  // the fetch the pause holds
  bool operator==(const TransferStripFacts&) const = default;
};
TransferStripFacts transferStripFor(const loc::AppLocalizations& l, const std::string& chatKey);

// The percentage beside a sending bubble; none for no fraction or a quiet send.
std::optional<std::string> sendProgressLabelFor(const std::string& mediaId);

// The transfer notice: one per process. It posts "show" at most once a second
// (changes within a second are coalesced) and every 15 s while shown, "end"
// when nothing runs or the lock is quiet.
class TransferNote {
 public:
  struct Host {
    // The lock state is quiet (the notice ends).
    std::function<Task<bool>()> quietNow = [] { return rt::ready(false); };
    std::function<bool()> plainNotifications = [] { return false; };
    std::function<bool()> hideContent = [] { return false; };
    // The delivery mode is "always" (the notice does not hold the app).
    std::function<bool()> deliveryAlways = [] { return false; };
    std::function<std::vector<ComingFile>()> coming = [] { return std::vector<ComingFile>(); };
    // Calls the channel; the default calls "velmo/transfers".
    std::function<Task<codec::Value>(std::string method, codec::Value args)> call;
    std::function<void(const std::string&)> trace = [](const std::string&) {};
  };

  static TransferNote& instance();
  void setHost(Host host);
  // Once, at boot: ends any leftover notice, then follows the progress.
  void start();
  // On lock-state changes and when the active session or the open vault changes.
  void refresh();
  bool shown() const { return shown_; }
  // The chain of posts (tests wait on it).
  Task<void> settled() const { return tail_; }
  // Forgets everything (tests).
  void resetForTest();

 private:
  void soon();
  void post();
  Task<void> postNow(Task<void> before);
  Task<void> endNow();
  Host host_;
  bool shown_ = false;
  bool started_ = false;
  rt::Timer soon_;
  rt::Timer every_;
  std::optional<bool> quiet_;
  std::uint64_t changes_ = 0;
  Task<void> tail_ = rt::ready();
  std::uint64_t listener_ = 0;
};

}  // namespace velmo::media
