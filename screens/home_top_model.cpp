#include "screens/home_top_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "l10n/l10n.h"

namespace velmo::screens {

using controls::WremColors;

const char* homeCardKey(HomeCardId id) {
  switch (id) {
    case HomeCardId::strip: return "strip";
    case HomeCardId::autoStrip: return "auto";
    case HomeCardId::autoOffer: return "auto-offer";
    case HomeCardId::bridgeHint: return "bridges";
    case HomeCardId::bridgeStuck: return "bridges-stuck";
    case HomeCardId::relayDown: return "relay-down";
    case HomeCardId::merged: return "merged";
    case HomeCardId::offline: return "offline";
    case HomeCardId::keepsStopping: return "keeps-stopping";
    case HomeCardId::helperGone: return "helper-gone";
    case HomeCardId::shotsPerChat: return "shots-per-chat";
    case HomeCardId::linkNotice: return "link-notice";
    case HomeCardId::historyCopy: return "history-copy";
  }
  return "";
}

std::optional<HomeCardId> bridgeCardOf(const HomeTopFacts& f) {
  if (f.decoyView || f.vaultOpen || !f.bridgeCard) return std::nullopt;
  const std::string& a = *f.bridgeCard;
  if (a == "auto") return HomeCardId::autoStrip;
  if (a == "stuck") return HomeCardId::bridgeStuck;
  if (a == "hint") return HomeCardId::bridgeHint;
  if (a == "offer") return HomeCardId::autoOffer;
  return std::nullopt;
}

std::int64_t stripWaiting(const HomeTopFacts& f) {
  if (f.quiet) return 0;
  return f.queued - f.parked;
}

namespace {

bool connectedKind(LinkLook k) { return k == LinkLook::ready || k == LinkLook::relay || k == LinkLook::fast; }

bool historyShown(const HomeTopFacts& f) {
  if (!f.historyCopy || f.decoyView || f.quiet) return false;
  return !(f.historyCopy->done && f.historyCopy->seen);
}

}  // namespace

bool homeCardShown(HomeCardId id, const HomeTopFacts& f, bool desktop) {
  switch (id) {
    case HomeCardId::strip:
      if (connectedKind(f.link.kind)) return false;
      return f.link.kind == LinkLook::offline || stripWaiting(f) >= 1;
    case HomeCardId::autoStrip:
    case HomeCardId::autoOffer:
    case HomeCardId::bridgeHint:
    case HomeCardId::bridgeStuck:
      return bridgeCardOf(f) == id;
    case HomeCardId::relayDown:
      return f.relayHintDue && f.route == "balanced" && f.online;
    case HomeCardId::merged:
      return f.routeMergeDue && f.route == "balanced" && !f.decoyView;
    case HomeCardId::offline:
      return !f.quiet && f.offlineForMs && *f.offlineForMs >= kOfflineCardMs;
    case HomeCardId::keepsStopping:
      return f.nudgeDue && !desktop && !f.quiet;
    case HomeCardId::helperGone:
      return f.helperNote.starts_with("due:") && !f.quiet;
    case HomeCardId::shotsPerChat:
      return f.shotsCardDue && !f.quiet && !f.vaultOpen;
    case HomeCardId::linkNotice:
      return f.linkNotice.has_value() && !f.decoyView && !f.quiet;
    case HomeCardId::historyCopy:
      return historyShown(f);
  }
  return false;
}

StripWords stripWords(const HomeTopFacts& f) {
  const auto& l = loc::l10n();
  StripWords w;
  w.offline = f.link.kind == LinkLook::offline;
  w.label = w.offline ? l.appOffline() : l.homeWaiting();
  const std::int64_t waiting = stripWaiting(f);
  if (waiting > 0 && w.offline) {
    w.line = l.homeWaitingSendsWhenYou(waiting);
  } else if (waiting > 0) {
    w.line = l.homeWaitingState(waiting, f.link.text);
  } else {
    w.line = l.homeNothingWaitingToSend();
  }
  return w;
}

std::string offlineTimeWords(std::int64_t offlineMs) {
  const auto& l = loc::l10n();
  const std::int64_t minutes = std::max<std::int64_t>(0, offlineMs) / 60'000;
  if (minutes < 60) return l.homeMinutes(minutes);
  if (minutes < 120) return l.homeAnHour();
  return l.homeHours(minutes / 60);
}

ValveButton valveButton(controls::ValveCardStage stage) {
  const auto& l = loc::l10n();
  switch (stage) {
    case controls::ValveCardStage::working:
    case controls::ValveCardStage::cooling:
      return {l.homeReconnecting(), ValveAct::none};
    case controls::ValveCardStage::restart:
      return {l.valveRestartVelmo(), ValveAct::restart};
    default:
      return {l.homeReconnect(), ValveAct::reconnect};
  }
}

std::string helperGoneTitle(const std::string& note) {
  const auto& l = loc::l10n();
  if (note.starts_with("due:relay:")) return l.homeHelperRelayTitle();
  if (note.starts_with("due:gone:google")) return l.homeGoogleGoneTitle();
  return l.homeHelperGoneTitle();
}

std::string historyCopySizeWords(std::int64_t bytes) {
  constexpr std::int64_t mb = 1'000'000;
  constexpr std::int64_t gib = std::int64_t(1) << 30;
  if (bytes < gib) {
    const std::int64_t whole = std::max<std::int64_t>(1, (bytes + mb - 1) / mb);
    return std::to_string(whole) + " MB";
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f GB", double(bytes) / 1e9);
  return buf;
}

std::string historyCopyLine(const HistoryCopyView& v) {
  if (!v.done && v.bytes > 0) return loc::l10n().historyCopySize(historyCopySizeWords(v.bytes));
  return v.line;
}

std::optional<double> historyCopyProgress(const HistoryCopyView& v) {
  if (v.done || v.total <= 0 || v.making) return std::nullopt;
  return std::clamp(double(v.copied) / double(v.total), 0.0, 1.0);
}

bool linkSolid(const LinkFactsView& v) { return v.kind == LinkLook::ready && !v.held && v.reachable; }

bool pillPulses(const LinkFactsView& v) {
  return v.kind == LinkLook::connecting || v.kind == LinkLook::climbing || (v.kind == LinkLook::relayWait && v.starting);
}

PillColours pillColours(const LinkFactsView& v) {
  PillColours c;
  switch (v.kind) {
    case LinkLook::relay:
    case LinkLook::fast:
      c.dot = c.text = WremColors::greenText();
      break;
    case LinkLook::off:
      c.dot = c.text = WremColors::text2();
      break;
    case LinkLook::offline:
      c.dot = WremColors::yellow();
      c.text = WremColors::warnText();
      break;
    case LinkLook::ready:
      c.dot = c.text = WremColors::violetText();
      break;
    default:
      c.dot = c.text = WremColors::warnText();
      break;
  }
  if (v.kind == LinkLook::off) {
    c.ring = WremColors::text3();
    c.ringOpacity = 0.4;
    c.mutedRing = true;
  } else {
    c.ring = c.dot;
    c.ringOpacity = linkSolid(v) ? 1.0 : 0.85;
  }
  c.pulseRing = pillPulses(v);
  return c;
}

PillTap pillTap(const HomeTopFacts& f) {
  if (f.route != "private") return PillTap::none;
  if (!f.decoyView && (f.bridgeExhausted || f.tryingAnother)) return PillTap::bridges;
  return PillTap::sheet;
}

PillPulse::Step PillPulse::step(bool pulsingKind, int attempt, bool running, bool still) {
  Step s;
  if (!pulsingKind) {
    pulsed_ = false;
    s.stop = running;
    return s;
  }
  if (attempt != lastAttempt_) {
    lastAttempt_ = attempt;
    if (attempt > 1) pulsed_ = false;
  }
  if (pulsed_ || running) return s;
  pulsed_ = true;
  if (still) return s;
  s.cycles = lastAttempt_ <= 1 ? firstCycles : laterCycles;
  return s;
}

bool headCompact(bool desktop, double textScale) { return desktop || textScale >= 1.3; }

double headDateScale(double textScale) { return std::clamp(textScale, 1.0, 1.15); }

}  // namespace velmo::screens
