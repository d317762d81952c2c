#pragma once
// The model of every running transfer: the fraction done of each media being
// sent (keyed by media id) and of the media coming into each chat (keyed by the
// chat key, container id "|" chat id), the byte totals behind them, a pace
// that gives the time left, and the texts that describe a transfer.
//
// Senders and receivers report here; the views and the transfer notice rebuild
// whenever mediaProgressTick() notifies. Everything lives on the interface
// thread and reads the application clock, so tests move time by hand.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/clock.h"
#include "runtime/notifier.h"

namespace velmo::loc {
class AppLocalizations;
}

namespace velmo::media {

// Samples of one transfer's fraction over the last 12 s.
class TransferPace {
 public:
  static constexpr std::int64_t kWindowMs = 12'000;
  static constexpr std::int64_t kMinSpanMs = 3'000;

  void add(std::int64_t atMs, double fraction);
  // Whole seconds left, none while the pace is unknown.
  std::optional<std::int64_t> secondsLeft() const;
  std::size_t samples() const { return samples_.size(); }

 private:
  std::vector<std::pair<std::int64_t, double>> samples_;
  std::optional<std::int64_t> startAt_;
};

// An incoming transfer silent this long is marked stalled; after a day it is forgotten.
inline constexpr std::int64_t kIncomingStallMs = 75'000;
inline constexpr std::int64_t kIncomingForgetMs = 86'400'000;
inline constexpr std::int64_t kStallSweepMs = 15'000;

// The process-wide tables (made at first use, never freed).
struct TransferTables {
  std::map<std::string, double> sendProgress;       // media id → fraction
  std::map<std::string, std::string> sendChat;      // media id → chat key
  std::set<std::string> quiet;                      // sends that show no progress
  std::set<std::string> preparing;                  // sends still being prepared
  std::map<std::string, double> incomingProgress;   // chat key → fraction
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> incomingCount;  // (have, count)
  std::set<std::string> incomingStalled;
  std::map<std::string, std::int64_t> incomingTouch;  // chat key → last news (ms)
  std::map<std::string, std::string> fetchUid;        // chat key → fetch id
  std::map<std::string, std::int64_t> bytes;          // media id or chat key → total bytes
  std::map<std::string, TransferPace> pace;           // media id or chat key
  rt::Timer sweeper;
};
TransferTables& transferTables();
rt::Notifier& mediaProgressTick();

// ---- the send side
void mediaProgressStart(const std::string& mediaId, std::int64_t totalBytes, const std::string& chatKey, bool quiet);
void mediaProgressUpdate(const std::string& mediaId, double fraction);
void mediaProgressEnd(const std::string& mediaId);
void mediaPreparingSet(const std::string& mediaId, bool on);
bool quietMedia(const std::string& path, const std::optional<std::string>& fileName, bool voice);
bool mediaQuiet(const std::string& mediaId);
std::optional<double> mediaSendFraction(const std::string& mediaId);

// ---- the receive side
void incomingMediaUpdate(const std::string& chatKey, std::int64_t have, std::int64_t count,
                         std::optional<std::int64_t> bytes = std::nullopt,
                         std::optional<std::string> uid = std::nullopt);
void incomingMediaDone(const std::string& chatKey);
// One pass of the stall sweeper (the 15 s timer runs it; tests call it).
void sweepIncomingStalls();

// ---- texts
// A size: bytes (with the byte unit) under 1,024, kibibytes rounded, mebibytes
// with one decimal.
std::string humanFileSize(const loc::AppLocalizations& l, std::int64_t bytes);
std::string leftText(const loc::AppLocalizations& l, std::int64_t seconds);
std::string doneOfText(const loc::AppLocalizations& l, std::int64_t totalBytes, double fraction);
// The size text of a transfer (with the time left when the pace knows it);
// none when its bytes are unknown.
std::optional<std::string> transferDetail(const loc::AppLocalizations& l, const std::string& key, double fraction);

// Forgets every table (tests).
void resetTransfersForTest();

}  // namespace velmo::media
