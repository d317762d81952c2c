// Launch-time tidying: repairs half-done chat moves, drops what ended groups
// left, and shreds media, fetch and wallpaper files that no row names any
// more and that were last modified over ten minutes before the boot.
#include "app/app_state.h"
#include "app/services.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"

namespace velmo::app {

namespace {
constexpr std::int64_t kTidyMarginMs = 600'000;

// While a restore runs or a backup is written, and in the decoy while its
// vault is shut but present, a sweep lists nothing.
bool sweepHeld(const std::string& db, bool vaultOpen) {
  auto& s = services();
  if (s.backupBusy()) return true;
  return s.isDecoy(db) && !vaultOpen && s.decoyVaultOnDisk();
}

rt::Task<void> shredInTurn(std::vector<std::string> paths) {
  try {
    for (auto& p : paths) {
      std::string path = p;
      auto shred = services().shredFile(std::move(path));
      co_await shred;
    }
  } catch (...) {
    // The job stops at the file that failed; the next start tries again.
  }
}
}  // namespace

void AppState::startShredJob(std::vector<std::string> paths) {
  shredJobs_.push_back(shredInTurn(std::move(paths)));
}

rt::Task<void> AppState::repairVaultMoves() {
  auto repair = services().repairVaultMoves();
  co_await repair;
}

rt::Task<void> AppState::tidyAtStart(std::int64_t bootTimeMs) {
  const std::int64_t cutOff = bootTimeMs - kTidyMarginMs;
  try {
    auto repair = repairVaultMoves();
    co_await repair;
  } catch (...) {
    co_return;  // the rest waits for the next start
  }
  auto groups = _dropGroupLeftovers(kEverydayDb);
  co_await groups;
  auto media = _sweepUnnamedMedia(cutOff, kEverydayDb, false);
  co_await media;
  auto walls = _sweepUnnamedWallpapers(kEverydayDb, cutOff, false);
  co_await walls;
}

rt::Task<void> AppState::_dropGroupLeftovers(std::string db) {
  auto& s = services();
  try {
    auto wipes = s.finishEndedWipes(db);
    co_await wipes;
  } catch (...) {
    services().trace("tidy: ended groups not wiped (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  try {
    auto dropping = s.dropGroupLeftovers(db);
    std::vector<std::string> paths = co_await dropping;
    if (!paths.empty()) startShredJob(std::move(paths));
  } catch (...) {
    services().trace("tidy: group leftovers not dropped (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> AppState::_sweepUnnamedMedia(std::int64_t cutOff, std::string db, bool vaultOpen) {
  try {
    auto listing = sweepableMedia(db, cutOff, vaultOpen);
    std::vector<std::string> all = co_await listing;
    auto fetches = _strayFetches(db, vaultOpen);
    std::vector<std::string> stray = co_await fetches;
    all.insert(all.end(), stray.begin(), stray.end());
    if (!all.empty()) startShredJob(std::move(all));
  } catch (...) {
    services().trace("tidy: unnamed media not swept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<std::vector<std::string>> AppState::sweepableMedia(std::string db, std::int64_t cutOff, bool vaultOpen) {
  if (sweepHeld(db, vaultOpen)) co_return std::vector<std::string>();
  auto listing = services().unnamedMedia(db, cutOff);
  co_return co_await listing;
}

rt::Task<std::vector<std::string>> AppState::_strayFetches(std::string db, bool vaultOpen) {
  auto& s = services();
  if (sweepHeld(db, vaultOpen)) co_return std::vector<std::string>();
  auto pathsTask = s.fetchPaths(db);
  std::set<std::string> running = co_await pathsTask;
  const std::string dir = s.mediaDir(db);
  std::vector<std::string> out = s.strayFetchFiles(dir, std::move(running));
  std::vector<std::string> stale = s.staleHeldFiles(dir, rt::appClock().nowMs());
  out.insert(out.end(), stale.begin(), stale.end());
  co_return out;
}

rt::Task<void> AppState::_sweepUnnamedWallpapers(std::string db, std::int64_t cutOff, bool vaultOpen) {
  try {
    auto listing = tidyWallpapers(db, cutOff, vaultOpen);
    std::vector<std::string> files = co_await listing;
    if (!files.empty()) startShredJob(std::move(files));
  } catch (...) {
    services().trace("tidy: unnamed wallpapers not swept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<std::vector<std::string>> AppState::tidyWallpapers(std::string db, std::int64_t cutOff, bool vaultOpen) {
  auto& s = services();
  if (sweepHeld(db, vaultOpen)) co_return std::vector<std::string>();
  auto renaming = s.renameNamedWallpapers(db);
  co_await renaming;
  auto listing = s.unnamedWallpapers(db, cutOff);
  co_return co_await listing;
}

}  // namespace velmo::app
