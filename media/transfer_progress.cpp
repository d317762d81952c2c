// The transfer tables, the pace, the stall sweeper and the texts.
#include "media/transfer_progress.h"

#include <algorithm>
#include <cmath>

#include "l10n/l10n.h"
#include "l10n/numbers.h"

namespace velmo::media {

namespace {

std::int64_t progressNow() { return rt::appClock().nowMs(); }

void progressTick() { mediaProgressTick().notifyListeners(); }

void startSweeper(TransferTables& t) {
  if (t.sweeper.active()) return;
  t.sweeper = rt::Timer::periodic(kStallSweepMs, [] { sweepIncomingStalls(); });
}

}  // namespace

// ---- the pace ---------------------------------------------------------------------------------

void TransferPace::add(std::int64_t atMs, double fraction) {
  if (!samples_.empty() && fraction < samples_.back().second) samples_.clear();  // started over
  if (!startAt_ || samples_.empty()) startAt_ = atMs;
  samples_.emplace_back(atMs, fraction);
  while (samples_.size() > 2 && samples_.front().first < atMs - kWindowMs) samples_.erase(samples_.begin());
}

std::optional<std::int64_t> TransferPace::secondsLeft() const {
  if (samples_.size() < 2 || !startAt_) return std::nullopt;
  const auto& [lastAt, last] = samples_.back();
  if (lastAt - *startAt_ < kMinSpanMs) return std::nullopt;
  if (last >= 1.0) return 0;
  const auto& [firstAt, first] = samples_.front();
  const double elapsed = static_cast<double>(lastAt - firstAt);
  const double gain = last - first;
  if (elapsed <= 0 || gain <= 0) return std::nullopt;
  return static_cast<std::int64_t>(std::ceil((1.0 - last) * elapsed / gain / 1000.0));
}

// ---- the tables -------------------------------------------------------------------------------

TransferTables& transferTables() {
  static auto* t = new TransferTables();
  return *t;
}

rt::Notifier& mediaProgressTick() {
  static auto* n = new rt::Notifier();
  return *n;
}

void mediaProgressStart(const std::string& id, std::int64_t totalBytes, const std::string& chatKey, bool quiet) {
  auto& t = transferTables();
  if (quiet) t.quiet.insert(id);
  t.sendProgress.try_emplace(id, 0.0);
  t.sendChat[id] = chatKey;
  if (totalBytes > 0) t.bytes[id] = totalBytes;
  progressTick();
}

void mediaProgressUpdate(const std::string& id, double fraction) {
  auto& t = transferTables();
  t.sendProgress[id] = fraction;
  t.pace[id].add(progressNow(), fraction);
  progressTick();
}

void mediaProgressEnd(const std::string& id) {
  auto& t = transferTables();
  t.sendChat.erase(id);
  t.quiet.erase(id);
  t.preparing.erase(id);
  t.bytes.erase(id);
  t.pace.erase(id);
  if (t.sendProgress.erase(id) > 0) progressTick();
}

void mediaPreparingSet(const std::string& id, bool on) {
  auto& t = transferTables();
  const bool changed = on ? t.preparing.insert(id).second : t.preparing.erase(id) > 0;
  if (changed) progressTick();
}

bool quietMedia(const std::string& path, const std::optional<std::string>& fileName, bool voice) {
  if (voice) return true;
  if (fileName) return false;
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".gif") == 0;
}

bool mediaQuiet(const std::string& id) { return transferTables().quiet.count(id) > 0; }

std::optional<double> mediaSendFraction(const std::string& id) {
  auto& t = transferTables();
  auto it = t.sendProgress.find(id);
  if (it == t.sendProgress.end()) return std::nullopt;
  return it->second;
}

void incomingMediaUpdate(const std::string& key, std::int64_t have, std::int64_t count,
                         std::optional<std::int64_t> bytes, std::optional<std::string> uid) {
  if (count <= 0) return;
  auto& t = transferTables();
  const double fraction = static_cast<double>(have) / static_cast<double>(count);
  t.incomingProgress[key] = fraction;
  t.incomingCount[key] = {have, count};
  t.incomingStalled.erase(key);
  t.incomingTouch[key] = progressNow();
  t.bytes[key] = bytes ? *bytes : count * 12'288;
  if (uid) {
    t.fetchUid[key] = *uid;
  } else {
    t.fetchUid.erase(key);
  }
  t.pace[key].add(progressNow(), fraction);
  startSweeper(t);
  progressTick();
}

namespace {
bool forgetIncoming(TransferTables& t, const std::string& key) {
  t.incomingTouch.erase(key);
  t.incomingCount.erase(key);
  t.incomingStalled.erase(key);
  t.bytes.erase(key);
  t.pace.erase(key);
  t.fetchUid.erase(key);
  return t.incomingProgress.erase(key) > 0;
}
}  // namespace

void incomingMediaDone(const std::string& key) {
  if (forgetIncoming(transferTables(), key)) progressTick();
}

void sweepIncomingStalls() {
  auto& t = transferTables();
  const std::int64_t now = progressNow();
  bool changed = false;
  std::vector<std::string> keys;
  for (const auto& [key, at] : t.incomingTouch) keys.push_back(key);
  for (const auto& key : keys) {
    const std::int64_t silent = now - t.incomingTouch[key];
    if (silent > kIncomingForgetMs) {
      forgetIncoming(t, key);
      changed = true;
    } else if (silent > kIncomingStallMs) {
      changed = t.incomingStalled.insert(key).second || changed;
    }
  }
  if (changed) progressTick();
}

void resetTransfersForTest() {
  auto& t = transferTables();
  t.sweeper.cancel();
  t = TransferTables();
}

// ---- texts ------------------------------------------------------------------------------------

std::string humanFileSize(const loc::AppLocalizations& l, std::int64_t bytes) {
  if (bytes < 1'024) return l.chatB2(loc::whole(bytes));
  if (bytes > 1'048'575) return l.chatMb2(loc::decimal(1, static_cast<double>(bytes) / 1'048'576.0));
  return l.mediaBubblesKb(loc::whole(std::llround(static_cast<double>(bytes) / 1'024.0)));
}

std::string leftText(const loc::AppLocalizations& l, std::int64_t seconds) {
  if (seconds < 60) return l.transferLeftSoon();
  const std::int64_t minutes = (seconds + 59) / 60;
  if (minutes > 90) return l.transferLeftHours(loc::whole(std::llround(static_cast<double>(minutes) / 60.0)));
  return l.transferLeftMinutes(loc::whole(minutes));
}

std::string doneOfText(const loc::AppLocalizations& l, std::int64_t totalBytes, double fraction) {
  const double f = std::clamp(fraction, 0.0, 1.0);
  const auto done = static_cast<std::int64_t>(std::llround(static_cast<double>(totalBytes) * f));
  return l.translateProgress(humanFileSize(l, done), humanFileSize(l, totalBytes));
}

std::optional<std::string> transferDetail(const loc::AppLocalizations& l, const std::string& key, double fraction) {
  auto& t = transferTables();
  auto b = t.bytes.find(key);
  if (b == t.bytes.end()) return std::nullopt;
  std::string detail = doneOfText(l, b->second, fraction);
  auto p = t.pace.find(key);
  if (p != t.pace.end()) {
    if (auto left = p->second.secondsLeft()) return l.transferDoneLeft(detail, leftText(l, *left));
  }
  return detail;
}

}  // namespace velmo::media
