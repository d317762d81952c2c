#pragma once
// The desktop's folders and the few system calls the desktop layer makes itself:
// the data folder (mode 0700, owned by the user), the private runtime folder in
// memory, the single-instance lock, folder syncs and restarting in place.
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/task.h"

namespace velmo::desktop {

// "velmo" in XDG_DATA_HOME (when absolute), else in HOME's ".local/share"
// ("/nonexistent" without HOME).
std::string desktopDataDir();
// The first 16 hex digits of SHA-256 over the normalised data folder path.
std::string runtimeTag(const std::string& dataDir);
// A usable runtime folder (a memory-backed folder, not a link, owned by uid,
// mode 0700): "velmo-<tag>" in XDG_RUNTIME_DIR, else "velmo-<uid>-<tag>" in
// "/dev/shm", else a made "velmo-<tag>-XXXXXX" beside either; none when no
// candidate is usable.
std::optional<std::string> desktopRuntimeDir(const std::string& dataDir, std::uint32_t uid);
// Zero-fills and removes the made runtime folders of earlier runs (this data
// folder's, and the older untagged ones); never fails.
void sweepOldRuntimeDirs(const std::optional<std::string>& current, const std::string& dataDir, std::uint32_t uid);

bool makePrivateDir(const std::string& path);
void privateUmask();
std::optional<std::uint32_t> modeOf(const std::string& path);   // follows links
std::optional<std::uint32_t> ownerOf(const std::string& path);  // lstat
std::uint32_t getuid();
// Whether the folder lies on a memory-backed file system (tmpfs, ramfs).
bool memoryBacked(const std::string& path);

enum class DataDirClaim { ok, notPrivate, notYours, notWritable };
// Claims the data folder: made when missing; an existing path must be a real
// folder (not a link) owned by uid before its mode is touched; then mode 0700.
// A folder (or, while it is missing, the nearest folder above it) that this
// process cannot write, such as one on a read-only mount, is notWritable.
DataDirClaim claimDataDir(const std::string& path, std::uint32_t uid);
// Whether this process can make and change entries in the folder (for a missing
// folder: in the nearest existing folder above it); true when that is no folder
// at all, which fails otherwise.
bool folderWritable(const std::string& path);

// True when this process holds the lock at path (now or already). A link at the
// path is refused. The descriptor stays open (close-on-exec) for the process's life.
bool holdLock(const std::string& path);
void syncFolder(const std::string& path);
// Starts the program in place of this process (no arguments but its path);
// returns only when that failed.
void execSelf(const std::string& program);
void setEnvHere();    // VELMO_LINK_NEXT=1
void unsetEnvHere();  // removes VELMO_LINK_NEXT

// The platform's well-known folders on the desktop.
class DesktopPaths {
 public:
  DesktopPaths(std::string dataDir, std::optional<std::string> runtimeDir)
      : data_(std::move(dataDir)), runtime_(std::move(runtimeDir)) {}
  const std::string& dataDir() const { return data_; }
  const std::optional<std::string>& runtimeDir() const { return runtime_; }
  rt::Task<std::string> getApplicationDocumentsPath() const;  // data/docs
  rt::Task<std::string> getApplicationSupportPath() const;    // data/support
  rt::Task<std::string> getApplicationCachePath() const;      // data/cache
  rt::Task<std::string> getTemporaryPath() const;             // runtime/tmp, else data/tmp

 private:
  std::string sub(const std::string& base, const char* name) const;
  std::string data_;
  std::optional<std::string> runtime_;
};

}  // namespace velmo::desktop
