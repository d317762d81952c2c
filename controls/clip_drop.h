#pragma once
// Sensitive copy: whatever the application puts on the clipboard (an invite
// link, a pair code, a message) goes again after 60 seconds unless the caller
// keeps it, and goes with the lock, a shut vault, a wipe or a switch of
// container. Clearing only ever removes the application's own copy: when the
// user has copied something else meanwhile it stays.
//
// The copied text itself is never kept: the process remembers a keyed digest
// of it (and whether it was copied while copies go with the lock), and the
// clipboard's text is compared by digest when clearing. The copy is offered
// with the password-manager hint beside the plain text, so clipboard history
// managers leave it out.
//
// The phone host's "wrem/platform" channel ("copySensitive", "clearClip",
// "clearOurClip") is asked first; on the desktop it gives no answer and the
// toolkit's clipboard is used. Interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/task.h"

namespace velmo::controls {

// A keyed digest of a copied text (the key is random per process).
using ClipDigest = std::array<std::uint8_t, 32>;
ClipDigest clipDigest(std::string_view text);

// Whether a copy made now must go when the application locks (the main entry
// installs: the quiet container is in use or the vault is open). False when unset.
std::function<bool()>& clipGoesWithLock();
// Where a failed clear is noted (the main entry points it at the trace).
std::function<void(const std::string&)>& clipTrace();

// Copies the text as sensitive; unless `kept`, it is cleared 60 s later if the
// clipboard still holds it (a later copy restarts the minute). Never fails.
// The caller's text is wiped once it is on the clipboard.
rt::Task<void> copySensitive(std::string text, bool kept = false);

// Clears the clipboard when it holds the text of that digest (or anything,
// with `any`; or no text at all, with `force`), then forgets the remembered
// copy when it is that one. Never fails.
rt::Task<void> _clearIfOurs(std::optional<ClipDigest> which, bool any = false, bool force = false);

// The lock, a shut vault, a wipe or a switch of container: `all` counts as
// `wipe` (whatever is on the clipboard goes, the remembered copy is
// forgotten); `quietOnly` acts only on a copy made while copies go with the
// lock; plain, the remembered copy goes when it is still there.
struct ClipDrop {
  bool all = false;
  bool quietOnly = false;
  bool wipe = false;
};
rt::Task<void> dropOurClip(ClipDrop how = {});
// Asks the platform to remove the clipboard entries the application placed
// ("clearOurClip"); the answer and any failure are ignored.
rt::Task<void> dropLabelledClip();

// What is remembered now (tests and the design page read it).
struct ClipMemory {
  std::optional<ClipDigest> ours;
  bool quiet = false;
  bool timerPending = false;
};
ClipMemory clipMemory();
// Tests: forget everything (the timer too).
void resetClipForTesting();

}  // namespace velmo::controls
