// Launch-time tidying: repairs half-done chat moves, drops what ended groups
// left, and shreds media, fetch and wallpaper files that no row names any
// more and that were last modified over ten minutes before the boot.
#include "app/app_state.h"
#include "app/ports.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"

namespace velmo::app {

namespace {
constexpr std::int64_t kTidyMarginMs = 600'000;

// While a restore runs or a backup is written, and in the decoy while its
// vault is shut but present, a sweep lists nothing.
bool sweepHeld(const std::string& db, bool vaultOpen) {
  const AppPorts& s = ports();
  if (s.flags->backupBusy()) return true;
  return s.rules->isDecoy(db) && !vaultOpen && s.containers->decoyVaultOnDisk();
}

rt::Task<void> shredInTurn(std::vector<std::string> paths) {
  try {
    for (auto& p : paths) {
      std::string path = p;
      auto shred = ports().platform->shredFile(std::move(path));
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
  auto repair = ports().containers->repairVaultMoves();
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
  const AppPorts& s = ports();
  try {
    auto wipes = s.containers->finishEndedWipes(db);
    co_await wipes;
  } catch (...) {
    ports().platform->trace("tidy: ended groups not wiped (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  try {
    auto dropping = s.tidy->dropGroupLeftovers(db);
    std::vector<std::string> paths = co_await dropping;
    if (!paths.empty()) startShredJob(std::move(paths));
  } catch (...) {
    ports().platform->trace("tidy: group leftovers not dropped (" + rt::errorTypeName(std::current_exception()) + ")");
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
    ports().platform->trace("tidy: unnamed media not swept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<std::vector<std::string>> AppState::sweepableMedia(std::string db, std::int64_t cutOff, bool vaultOpen) {
  if (sweepHeld(db, vaultOpen)) co_return std::vector<std::string>();
  auto listing = ports().tidy->unnamedMedia(db, cutOff);
  co_return co_await listing;
}

rt::Task<std::vector<std::string>> AppState::_strayFetches(std::string db, bool vaultOpen) {
  const AppPorts& s = ports();
  if (sweepHeld(db, vaultOpen)) co_return std::vector<std::string>();
  auto pathsTask = s.media->fetchPaths(db);
  std::set<std::string> running = co_await pathsTask;
  const std::string dir = s.tidy->mediaDir(db);
  std::vector<std::string> out = s.media->strayFetchFiles(dir, std::move(running));
  std::vector<std::string> stale = s.media->staleHeldFiles(dir, rt::appClock().nowMs());
  out.insert(out.end(), stale.begin(), stale.end());
  co_return out;
}

rt::Task<void> AppState::_sweepUnnamedWallpapers(std::string db, std::int64_t cutOff, bool vaultOpen) {
  try {
    auto listing = tidyWallpapers(db, cutOff, vaultOpen);
    std::vector<std::string> files = co_await listing;
    if (!files.empty()) startShredJob(std::move(files));
  } catch (...) {
    ports().platform->trace("tidy: unnamed wallpapers not swept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<std::vector<std::string>> AppState::tidyWallpapers(std::string db, std::int64_t cutOff, bool vaultOpen) {
  const AppPorts& s = ports();
  if (sweepHeld(db, vaultOpen)) co_return std::vector<std::string>();
  auto renaming = s.wallpapers->renameNamedWallpapers(db);
  co_await renaming;
  auto listing = s.wallpapers->unnamedWallpapers(db, cutOff);
  co_return co_await listing;
}

}  // namespace velmo::app
