#pragma once
// The desktop start: claims the data folder and its single-instance lock, starts
// the trace, takes the launch link and the environment, puts the desktop's own
// answers and services in place of a phone host's, answers the runner on
// "velmo/desktop", watches the window's frames and shows the lock screen. Once
// the vault opens it restores the tray and autostart state, opens the sealed
// layer and runs the common application entry. A start that cannot go on shows
// the stop screen with a message that fits what went wrong.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/root.h"
#include "desktop/call_limit.h"
#include "desktop/stop_screen.h"
#include "runtime/codec.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::app {
struct Embedding;
}

namespace velmo::desktop {

class DesktopDb;
class DesktopHost;
class DesktopPaths;
class DesktopVault;
class DeskFrameWatch;
class SealedAreas;
class DesktopComputerLock;
class SystemSeal;
struct FrameSource;
struct SealState;


// Claims the data folder: made private (notPrivate), the user's own (notYours),
// and its "lock" held, tried every 200 ms for 3 s (alreadyOpen). None when claimed.
// A folder that cannot be written stops as notPrivate with the detail notWritable.
rt::Task<std::optional<DesktopStop>> claimFolder(std::string dataDir, StopDetail* detail = nullptr);

// What a data folder without "vault.kv" holds: the top-level entries with at
// least one file in them (a bare folder holds nothing), Velmo's own apart from
// the others. "lock", "trace.txt" and "engine-crash.txt" are not counted.
struct FolderFinds {
  std::vector<std::string> own;      // what this program makes ("docs", "vault.kv.new", ...)
  std::vector<std::string> unknown;  // everything else
  bool empty() const { return own.empty() && unknown.empty(); }
};
FolderFinds findsWithoutVault(const std::string& dataDir);
// "vault.kv" is there but is no regular file that can be read (a folder, a
// dangling link, a file without read permission).
bool vaultUnreadable(const std::string& vaultPath);
// The user's Start fresh on a data folder without "vault.kv": zero-fills and
// removes Velmo's own files (a "vault.kv.new" too), leaves the others; answers
// what of Velmo's own is left.
std::vector<std::string> clearOwnWithoutVault(const std::string& dataDir);

using Environment = std::map<std::string, std::string>;
// VELMO_LINK_NEXT is exactly "1" and neither "vault.kv" nor "vault.kv.new" exists.
bool linkAsked(const std::string& dataDir, const Environment& env);

// The last "sessionLock" word of the runner (true until told otherwise).
rt::ValueNotifier<bool>& sessionLocked();
// Locked unless the value is the boolean false; answers the new value.
bool heardSessionLock(const codec::Value& value);

// The cache folder, for the voice playback.
const std::string& deskCachePath();

// Fails with std::logic_error("desktop storage is not the vault") unless the
// secure storage and the preference store are the vault's.
void assertVaultOnly();

// Tells the layers above which paths lie in the sealed areas (the blur
// placeholders are kept only there); none: no path does.
void tellSealedPlaces(std::shared_ptr<SealedAreas> areas);

// The two steps of the application's wipe on the desktop (none before the start set them).
std::function<rt::Task<void>()>& wipeVaultHook();
std::function<rt::Task<void>()>& wipeDatabasesHook();
// Sets both from the host's wipe hooks: the vault step runs onWipeSecrets, then
// onWipeKeyring for at most 5 s; the database step onWipeDatabases for at most 3 s.
void wipeThrough(DesktopHost& host);

// The one process-wide listener of the application's end (the toolkit's detach).
std::function<void()>& detachListener();

// What the start reaches outside itself; each empty one is the real thing.
struct DeskStartParts {
  std::function<std::unique_ptr<SystemSeal>()> makeSeal;
  // The first screen (the lock app) and the stop screen.
  std::function<ui::El(DesktopVault& vault, std::function<void()> onOpened, SystemSeal& seal)> lockApp;
  std::function<ui::El(DesktopStop reason, StopDetail detail, const std::string& path)> stopApp;
  // The stop of a data folder without its vault file, with its Start fresh.
  std::function<ui::El(std::shared_ptr<NoVaultChoice> choice)> noVaultApp;
  // Runs a root screen (typeName as the trace names it).
  std::function<void(ui::El root, const std::string& typeName)> runApp;
  FrameSource* frames = nullptr;
  // Opens the sealed layer once the vault is open.
  std::function<rt::Task<std::shared_ptr<SealState>>(DesktopHost&, const DesktopPaths&, std::string dataDir,
                                                     std::optional<std::string> runtimeDir, DesktopVault&)>
      openSeal;
  // Ends the process (signals); the host's exit when empty.
  std::function<void(int status)> exit;
  bool watchSignals = true;
  bool mediaServices = true;
  // Runs right after the vault's stores are installed (tests swap them here).
  std::function<void()> afterStores;
};

// The start-up state, one for the life of the process.
class DesktopStart {
 public:
  DesktopStart(std::function<rt::Task<void>()> continuation, DeskStartParts parts);
  ~DesktopStart();
  DesktopStart(const DesktopStart&) = delete;
  DesktopStart& operator=(const DesktopStart&) = delete;

  // The start-up sequence; completes when the first screen has been handed over.
  rt::Task<void> run();
  // The vault has opened (the lock screen may say so more than once; acts once).
  void vaultOpened();
  // The end of the run: the host's onDetach (its failure ignored), then the vault closes.
  void ending();
  // The application's side of "velmo/desktop"; answers null.
  rt::Task<codec::Value> answer(const codec::MethodCall& call);

  // Shows the stop screen for the reason (a failed start with the detail of what
  // failed, and the path that the detail names).
  void stop(DesktopStop reason, StopDetail detail = StopDetail::lock, std::string path = {});
  // The user confirmed Start fresh on a data folder without "vault.kv": Velmo's
  // own files go and the start goes on (true), or some stayed (false).
  rt::Task<bool> startFresh();

  std::string dataDir;
  std::optional<std::string> runtimeDir;
  std::unique_ptr<DesktopDb> db;
  std::unique_ptr<DesktopHost> host;
  std::unique_ptr<DesktopPaths> paths;
  std::unique_ptr<DesktopVault> vault;
  std::unique_ptr<SystemSeal> seal;
  std::unique_ptr<DesktopComputerLock> computerLock;
  std::shared_ptr<SealState> sealed;
  std::unique_ptr<DeskFrameWatch> frameWatch;
  bool opened = false;
  // The stage of the opening ("seal", then "app").
  std::string stage;
  // The last stop shown, and its message.
  std::optional<DesktopStop> stopped;
  StopDetail stopDetail = StopDetail::lock;
  std::string stopMessage;
  // The choice shown for a data folder without "vault.kv" (none otherwise).
  std::shared_ptr<NoVaultChoice> noVault;

 private:
  // Steps 8 to 32 of the start: everything after the data folder has been found fit.
  rt::Task<void> prepare();
  rt::Task<void> afterOpen();
  void runScreen(ui::El root, const std::string& typeName);
  void watchSignals();

  std::function<rt::Task<void>()> continuation_;
  DeskStartParts parts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The process's start (none before startDesktop).
DesktopStart* deskStart();
// Makes the process's start and runs it.
rt::Task<void> startDesktop(std::function<rt::Task<void>()> continuation, DeskStartParts parts = {});
// Tests: forget the process's start.
void resetDeskStartForTesting();

// The desktop entry in the embedding: the launch link of the arguments, the
// composition root (deskRoot), then startDesktop with the common application entry.
void deskMain(app::Embedding& embedded);
// The desktop start's composition root: every real port that exists, the
// desktop's window host as the platform; the rest at NotYet.
app::Root deskRoot();
// The embedding's stop: the detach listener.
void deskStop(app::Embedding& embedded);

}  // namespace velmo::desktop
