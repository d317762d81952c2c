// The totals, the notice, the strip and label facts, and the notice's posts.
#include "media/transfer_views.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "media/transfer_progress.h"
#include "runtime/channels.h"
#include "runtime/error_type.h"

namespace velmo::media {

namespace {

constexpr std::int64_t kNoteSoonMs = 1'000;
constexpr std::int64_t kNoteEveryMs = 15'000;

std::int64_t doneBytes(std::int64_t bytes, double fraction) {
  return static_cast<std::int64_t>(std::llround(static_cast<double>(bytes) * fraction));
}

std::int64_t bytesOf(const TransferTables& t, const std::string& key) {
  auto it = t.bytes.find(key);
  return it == t.bytes.end() ? 0 : it->second;
}

}  // namespace

TransferTotals transfersNow(const std::vector<ComingFile>& coming) {
  const auto& t = transferTables();
  TransferTotals out;
  for (const auto& [id, fraction] : t.sendProgress) {
    if (t.quiet.count(id)) continue;
    const std::int64_t bytes = bytesOf(t, id);
    out.total += bytes;
    out.done += doneBytes(bytes, fraction);
    ++out.sends;
  }
  for (const auto& [key, fraction] : t.incomingProgress) {
    if (t.incomingStalled.count(key)) continue;
    const std::int64_t bytes = bytesOf(t, key);
    out.total += bytes;
    out.done += doneBytes(bytes, fraction);
    ++out.incoming;
  }
  const std::int64_t now = rt::appClock().nowMs();
  for (const auto& c : coming) {
    if (now - c.movedAt >= kIncomingStallMs) continue;
    out.total += c.size;
    out.done += doneBytes(c.size, c.fraction);
    ++out.incoming;
  }
  return out;
}

std::optional<TransferNotice> transferNoteOf(const loc::AppLocalizations& l, const TransferTotals& t,
                                             bool hideContent, bool plain) {
  if (t.sends == 0 && t.incoming == 0) return std::nullopt;
  TransferNotice n;
  n.done = t.done / 1'024;
  n.total = t.total / 1'024;
  if (plain) return n;
  n.title = l.transferNoteTitle();
  if (hideContent) return n;
  const double fraction = t.total > 0 ? static_cast<double>(t.done) / static_cast<double>(t.total) : 0.0;
  const std::string detail = doneOfText(l, t.total, fraction);
  if (t.sends > 0 && t.incoming > 0) {
    n.text = l.transferBoth(detail);
  } else if (t.incoming > 0) {
    n.text = l.transferReceiving(detail);
  } else {
    n.text = l.transferSending(detail);
  }
  return n;
}

TransferStripFacts transferStripFor(const loc::AppLocalizations& l, const std::string& chatKey) {
  const auto& t = transferTables();
  TransferStripFacts f;
  for (const auto& [id, chat] : t.sendChat) {
    if (chat != chatKey || t.quiet.count(id)) continue;
    auto frac = t.sendProgress.find(id);
    if (frac == t.sendProgress.end()) continue;
    f.kind = TransferStripFacts::Kind::sending;
    f.mediaId = id;
    f.fraction = frac->second;
    if (t.preparing.count(id)) {
      f.text = l.mediaProgressPreparing();
    } else if (auto detail = transferDetail(l, id, frac->second)) {
      f.text = l.transferSending(*detail);
    } else {
      f.text = l.mediaProgressSendingKeepTheApp(loc::percent(frac->second));
    }
    f.actionLabel = l.commonCancel();
    f.actionSpoken = l.mediaProgressCancelSending();
    break;
  }
  if (f.kind == TransferStripFacts::Kind::none) {
    auto frac = t.incomingProgress.find(chatKey);
    if (frac == t.incomingProgress.end()) return f;
    f.kind = TransferStripFacts::Kind::receiving;
    f.fraction = frac->second;
    f.stalled = t.incomingStalled.count(chatKey) > 0;
    auto counts = t.incomingCount.find(chatKey);
    if (f.stalled && counts != t.incomingCount.end()) {
      f.text = l.mediaProgressPausedOfWaitingFor(loc::whole(counts->second.first), loc::whole(counts->second.second));
    } else if (auto detail = transferDetail(l, chatKey, frac->second)) {
      f.text = l.transferReceiving(*detail);
    } else {
      f.text = l.mediaProgressReceivingMedia(loc::percent(frac->second));
    }
    auto fetch = t.fetchUid.find(chatKey);
    if (fetch != t.fetchUid.end() && !f.stalled) {
      f.fetchId = fetch->second;
      f.actionLabel = l.videoViewerPause();
      f.actionSpoken = l.transferPauseDownload();
    }
  }
  f.fraction = std::clamp(f.fraction, 0.05, 1.0);
  return f;
}

std::optional<std::string> sendProgressLabelFor(const std::string& mediaId) {
  if (mediaQuiet(mediaId)) return std::nullopt;
  auto f = mediaSendFraction(mediaId);
  if (!f) return std::nullopt;
  return loc::percent(*f);
}

// ---- the notice -------------------------------------------------------------------------------

TransferNote& TransferNote::instance() {
  static auto* n = new TransferNote();
  return *n;
}

void TransferNote::setHost(Host host) { host_ = std::move(host); }

void TransferNote::start() {
  if (started_) return;
  started_ = true;
  tail_ = endNow();
  listener_ = mediaProgressTick().addListener([this] { soon(); });
}

void TransferNote::refresh() {
  quiet_.reset();
  ++changes_;
  if (!started_) return;
  soon_.cancel();
  post();
}

void TransferNote::soon() {
  if (soon_.active()) return;
  soon_ = rt::Timer::once(kNoteSoonMs, [this] {
    soon_.cancel();
    post();
  });
}

void TransferNote::post() { tail_ = postNow(tail_); }

Task<void> TransferNote::postNow(Task<void> before) {
  try {
    co_await before;
  } catch (...) {
  }
  bool quiet = false;
  if (quiet_) {
    quiet = *quiet_;
  } else {
    const std::uint64_t seen = changes_;
    try {
      quiet = co_await host_.quietNow();
    } catch (...) {
      quiet = false;
    }
    if (changes_ == seen) quiet_ = quiet;
  }
  if (quiet) {
    if (shown_) co_await endNow();
    co_return;
  }
  const TransferTotals totals = transfersNow(host_.coming());
  const bool plain = host_.plainNotifications();
  const auto& l = loc::l10n();
  std::optional<TransferNotice> note = transferNoteOf(l, totals, host_.hideContent(), plain);
  if (!note) {
    if (shown_) co_await endNow();
    co_return;
  }
  codec::Map args;
  args.push_back({"channel", plain ? l.notifPlainChannel() : l.transferChannel()});
  args.push_back({"channelLine", plain ? std::string() : l.transferChannelLine()});
  args.push_back({"title", note->title});
  args.push_back({"text", note->text});
  args.push_back({"done", note->done});
  args.push_back({"total", note->total});
  args.push_back({"plain", plain});
  args.push_back({"hold", !host_.deliveryAlways()});
  try {
    Task<codec::Value> calling = host_.call ? host_.call("show", codec::Value(std::move(args)))
                                            : rt::MethodChannel(kTransfersChannel).invokeMethod("show", args);
    co_await calling;
  } catch (const rt::NotImplemented&) {
    // The desktop has no handler: nothing is shown.
    co_return;
  } catch (...) {
    host_.trace("transfers: note not posted (" + rt::errorTypeName(std::current_exception()) + ")");
    co_return;
  }
  shown_ = true;
  if (!every_.active()) every_ = rt::Timer::periodic(kNoteEveryMs, [this] { soon(); });
}

Task<void> TransferNote::endNow() {
  shown_ = false;
  every_.cancel();
  try {
    Task<codec::Value> calling = host_.call ? host_.call("end", codec::Value(nullptr))
                                            : rt::MethodChannel(kTransfersChannel).invokeMethod("end");
    co_await calling;
  } catch (const rt::NotImplemented&) {
  } catch (...) {
    host_.trace("transfers: note not ended (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

void TransferNote::resetForTest() {
  if (listener_) mediaProgressTick().removeListener(listener_);
  listener_ = 0;
  soon_.cancel();
  every_.cancel();
  shown_ = false;
  started_ = false;
  quiet_.reset();
  changes_ = 0;
  tail_ = rt::ready();
  host_ = Host();
}

}  // namespace velmo::media
