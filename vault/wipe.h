#pragma once
// The panic wipe: every secret, setting and file of every container goes, then
// the process ends. Entries leave their folders by a rename at once into the
// holding folder "wipe_held" and are overwritten behind; database files and the
// engine's folder are unlinked (the engine's key files are overwritten first);
// every outside call is bounded; an interrupted wipe is finished at the next
// start (sweepWipeLeftovers). What the wipe needs of its neighbours comes in
// its ports (vault/ports.h, realWipePorts for the parts this layer serves).
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "runtime/task.h"
#include "vault/ports.h"

namespace velmo::vault {

using rt::Task;

// Set at the start of a wipe and never cleared; loops and timers test it.
bool& wipeUnderWay();

struct WipeOptions {
  bool releaseHandle = false;
  std::function<Task<void>()> afterErase;
  bool stay = false;
  bool thenLink = false;
};
Task<void> wipeWrem(WipePorts ports, WipeOptions options = {});
// The platform's wipe and the process exit (status 0).
Task<void> wipeFinish(WipePorts ports, bool link = false);
// One erase pass; names in keep stay in the documents folder.
Task<void> erasePass(WipePorts ports, std::set<std::string> keep = {});
// Shreds a moved entry (a folder file by file, links not followed).
Task<void> shredHeld(std::string path);
// Shreds what an interrupted wipe left in the holding folder.
Task<void> sweepWipeLeftovers(WipePorts ports);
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
