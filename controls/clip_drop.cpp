#include "controls/clip_drop.h"

#include <sodium.h>

#include <memory>
#include <utility>

#include "controls/theme.h"
#include "runtime/channels.h"
#include "runtime/clock.h"
#include "runtime/codec.h"
#include "runtime/error_type.h"
#include "runtime/secure.h"
#include "ui/clipboard.h"

namespace velmo::controls {

namespace clip_parts {

struct ClipState {
  std::optional<ClipDigest> ours;  // the last copy not yet seen cleared
  bool quiet = false;              // it was copied while copies go with the lock
  rt::Timer timer;                 // its pending clear
};

ClipState& clip() {
  static auto* s = new ClipState();
  return *s;
}

const rt::SecureBytes& digestKey() {
  static auto* key = new rt::SecureBytes(rt::randomSecret(crypto_generichash_KEYBYTES));
  return *key;
}

void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// Asks the phone host's platform channel; none answers on the desktop.
rt::Task<codec::Value> askPlatform(std::string method, codec::Map args) {
  static const rt::MethodChannel platform("wrem/platform");
  codec::Value value(std::move(args));
  auto call = platform.invokeMethod(method, std::move(value));
  co_return co_await call;
}

// The clipboard's plain text through the toolkit (none when it holds no text).
rt::Task<std::optional<std::string>> clipboardText() {
  rt::Completer<std::optional<std::string>> done;
  ui::clipboard::requestText([done](std::optional<std::string> t) { done.complete(std::move(t)); });
  co_return co_await done.task();
}

void noteFailure(const std::string& line) {
  if (const auto& trace = clipTrace()) trace(line);
}

}  // namespace clip_parts

using namespace clip_parts;

ClipDigest clipDigest(std::string_view text) {
  ClipDigest out{};
  const rt::SecureBytes& key = digestKey();
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     key.data(), key.size());
  return out;
}

std::function<bool()>& clipGoesWithLock() {
  static auto* f = new std::function<bool()>();
  return *f;
}

std::function<void(const std::string&)>& clipTrace() {
  static auto* f = new std::function<void(const std::string&)>();
  return *f;
}

rt::Task<void> copySensitive(std::string text, bool kept) {
  bool platformCopied = false;
  try {
    codec::Map args;
    args.push_back({codec::Value("text"), codec::Value(text)});
    auto asked = askPlatform("copySensitive", std::move(args));
    codec::Value answer = co_await asked;
    platformCopied = answer.asBool().value_or(false);
  } catch (...) {
    platformCopied = false;
  }
  if (!platformCopied) {
    try {
      ui::clipboard::setSecretText(text);
    } catch (...) {
      noteFailure("clipboard: not copied (" + rt::errorTypeName(std::current_exception()) + ")");
    }
  }
  ClipState& s = clip();
  const ClipDigest digest = clipDigest(text);
  wipe(text);
  s.ours = digest;
  bool quiet = false;
  try {
    quiet = clipGoesWithLock() ? clipGoesWithLock()() : false;
  } catch (...) {
    quiet = false;
  }
  s.quiet = quiet;
  s.timer.cancel();
  if (!kept) {
    s.timer = rt::Timer::once(std::int64_t(WremTimings::clipLifeMs),
                              [digest] { rt::detach(_clearIfOurs(digest), "clipboard clear"); });
  }
}

rt::Task<void> _clearIfOurs(std::optional<ClipDigest> which, bool any, bool force) {
  ClipState& s = clip();
  try {
    bool handled = false;
    try {
      // The platform is never handed the copied text again: it has none kept
      // here, and a platform that clears its own copy needs only the flags.
      codec::Map args;
      args.push_back({codec::Value("text"), codec::Value(std::string())});
      args.push_back({codec::Value("force"), codec::Value(force)});
      args.push_back({codec::Value("any"), codec::Value(any)});
      auto asked = askPlatform("clearClip", std::move(args));
      co_await asked;
      handled = true;
    } catch (...) {
      handled = false;
    }
    if (!handled) {
      auto reading = clipboardText();
      std::optional<std::string> now = co_await reading;
      bool clear = any;
      if (!clear && now && which && clipDigest(*now) == *which) clear = true;
      if (!clear && force && !now) clear = true;
      if (now) wipe(*now);
      if (clear) ui::clipboard::setText(std::string());
    }
    if (s.ours && which && *s.ours == *which) s.ours.reset();
  } catch (...) {
    noteFailure("clipboard: not cleared (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> dropOurClip(ClipDrop how) {
  ClipState& s = clip();
  const bool wipeAll = how.all || how.wipe;
  if (!wipeAll && !(s.ours && (!how.quietOnly || s.quiet))) co_return;
  s.timer.cancel();
  const std::optional<ClipDigest> which = s.ours;
  const bool force = wipeAll || s.quiet;
  auto clearing = _clearIfOurs(which, wipeAll, force);
  co_await clearing;
  if (wipeAll) s.ours.reset();
}

rt::Task<void> dropLabelledClip() {
  try {
    auto asked = askPlatform("clearOurClip", codec::Map());
    co_await asked;
  } catch (...) {
  }
}

ClipMemory clipMemory() {
  const ClipState& s = clip();
  return {s.ours, s.quiet, s.timer.active()};
}

void resetClipForTesting() {
  ClipState& s = clip();
  s.timer.cancel();
  s.ours.reset();
  s.quiet = false;
}

}  // namespace velmo::controls
