#pragma once
// The panic wipe: every secret, setting and file of every container goes, then
// the process ends. Entries leave their folders by a rename at once into the
// holding folder "wipe_held" and are overwritten behind; database files and the
// engine's folder are unlinked (the engine's key files are overwritten first);
// every outside call is bounded; an interrupted wipe is finished at the next
// start (sweepWipeLeftovers).
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "runtime/codec.h"
#include "runtime/task.h"

namespace velmo::vault {

using rt::Task;

struct WipeHooks {
  // The receive path's opened state (set by the application state).
  std::function<void()> forget;
  // Pending draft saves cancelled, no draft written any more.
  std::function<void()> forgetAllDrafts;
  // The handle repoint and the profile-photo pacing stop.
  std::function<void()> stopRepoint;
  // The application's clipboard copy (all of it).
  std::function<Task<void>()> dropClip;
  // The desktop layer: destroys its vault file and keyring slot; closes its databases.
  std::function<Task<void>()> storeHook;
  std::function<Task<void>()> closeHook;
  // The three folders: documents, application support, temporary.
  std::function<Task<std::string>()> documents;
  std::function<Task<std::string>()> support;
  std::function<Task<std::string>()> temporary;
  // The current side: the decoy, and the secure-store name of its public handle.
  std::function<bool()> onDecoySide;
  std::function<std::string()> handleItem;
  // Engine calls (defaults: WremHandleRelease within 75 s, WremWipeHold).
  std::function<Task<std::string>(std::string handle)> releaseHandle;
  std::function<Task<std::string>()> holdEngine;
  // "wrem/platform" calls ("pinKeyDrop", "bioDisable", "wipe"); none for no answer.
  std::function<Task<std::optional<bool>>(std::string method, codec::Value args)> platform;
  // The shredder for moved entries (default shredHeld) and the process exit.
  std::function<Task<void>(std::string path)> shred;
  std::function<void(int status)> exit;
  bool desktop = true;
};
WipeHooks& wipeHooks();

// Set at the start of a wipe and never cleared; loops and timers test it.
bool& wipeUnderWay();

struct WipeOptions {
  bool releaseHandle = false;
  std::function<Task<void>()> afterErase;
  bool stay = false;
  bool thenLink = false;
};
Task<void> wipeWrem(WipeOptions options = {});
// The platform's wipe and the process exit (status 0).
Task<void> wipeFinish(bool link = false);
// One erase pass; names in keep stay in the documents folder.
Task<void> erasePass(std::set<std::string> keep = {});
// Shreds a moved entry (a folder file by file, links not followed).
Task<void> shredHeld(std::string path);
// Shreds what an interrupted wipe left in the holding folder.
Task<void> sweepWipeLeftovers();
// The background shredding of the running wipe.
Task<void> wipeShredding();
const std::set<std::string>& wipeMoving();

std::string heldIn(const std::string& documents);
// Whether an entry is unlinked rather than overwritten ("tor", the databases).
bool sealedName(const std::string& name);

// The check behind the settings' wipe confirmation: the typed text, bared, is
// the bared wipe word of the interface language, or "wipe".
bool isWipeWord(const std::optional<std::string>& typed, const std::string& wipeWord);
std::string bareWipeText(const std::string& text);

}  // namespace velmo::vault
