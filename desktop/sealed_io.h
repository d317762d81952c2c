#pragma once
// The sealed-file layer. SealedAreas maps paths to sealed areas and their keys;
// SealedIO is the file system installed over the plain one: files in a sealed
// area are read and written in the sealed format, everything else is plain.
// Inside rt::rawFileAccess the layer hands out plain objects (the stored bytes).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/sealed_format.h"
#include "runtime/codec.h"
#include "runtime/files.h"
#include "runtime/worker.h"

namespace velmo::desktop {

// A file whose area has no key.
class SealedLocked : public std::runtime_error {
 public:
  explicit SealedLocked(std::string path) : std::runtime_error("SealedLocked: " + path), path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  static constexpr const char* message() { return "locked"; }

 private:
  std::string path_;
};

// Whether an error comes from the file layer: the file system, a locked
// area or a damaged sealed file.
bool isFileLayerError(const std::exception_ptr& e);

// Descriptors that the layer itself made (memory files of the plaintext
// copies): only these may receive plain bytes through "/proc/self/fd/N".
void registerLayerDescriptor(int fd);
void forgetLayerDescriptor(int fd);
bool isLayerDescriptor(int fd);

class SealedAreas {
 public:
  using KeyLookup = std::function<std::optional<rt::SecureBytes>(const std::string& area)>;

  SealedAreas(std::string docs, std::optional<std::string> runtime, std::string support);
  ~SealedAreas();

  const std::string& docs() const { return docs_; }
  const std::string& support() const { return support_; }
  const std::optional<std::string>& runtime() const { return runtime_; }

  // "*", "" (everyday media), "_k2", "_k3", "_k4", or none.
  std::optional<std::string> areaOf(const std::string& path) const;
  bool sealedPlace(const std::string& path) const { return areaOf(path).has_value(); }
  // None outside the areas; throws SealedLocked for an area without a key.
  std::optional<rt::SecureBytes> keyFor(const std::string& path);
  bool plainOutAllowed(const std::string& path) const;

  // The common key (area "*"); none removes it (zeroed).
  void setFiles(std::optional<rt::SecureBytes> key);
  bool hasFiles() const;
  void putKey(const std::string& area, rt::SecureBytes key);
  // Removes and zeroes the key of an area; answers whether there was one.
  bool removeKey(const std::string& area);
  void clearKeys();
  bool hasKey(const std::string& area) const;
  void markSwept(const std::string& area);
  bool swept(const std::string& area) const;
  std::set<std::string> sweptSet() const;
  void setKeyLookup(KeyLookup lookup);
  // A database file that its engine encrypts itself and that must stay plain
  // where it lies (the container databases are known already).
  void exemptDatabase(const std::string& path);

  // An independent copy (no key lookup): what a worker gets.
  std::shared_ptr<SealedAreas> snapshot() const;
  // The message form: "docs", "support", "runtime", "files", "keys", "swept".
  codec::Value toMessage() const;
  static std::shared_ptr<SealedAreas> fromMessage(const codec::Value& message);

 private:
  bool exempt(const std::string& normalised) const;

  std::string docs_;
  std::optional<std::string> runtime_;
  std::string support_;
  mutable std::mutex mu_;
  std::optional<rt::SecureBytes> files_;
  std::map<std::string, rt::SecureBytes> keys_;
  std::set<std::string> swept_;
  std::set<std::string> exempt_;
  KeyLookup lookup_;
};

class SealedIO final : public rt::FileSystem, public std::enable_shared_from_this<SealedIO> {
 public:
  SealedIO(std::shared_ptr<SealedAreas> areas, std::shared_ptr<const ChunkCrypto> crypto,
           std::shared_ptr<rt::FileSystem> plain = rt::plainFileSystem());

  std::shared_ptr<rt::File> file(const std::string& path) override;
  std::shared_ptr<rt::Directory> directory(const std::string& path) override;
  // Never follows a link at the path itself.
  rt::EntityType typeOf(const std::string& path, bool followLinks = true) override;

  // The layer's objects whatever the scope.
  std::shared_ptr<rt::File> sealedFile(const std::string& path);
  std::shared_ptr<rt::Directory> listedDirectory(const std::string& path);

  const std::shared_ptr<SealedAreas>& areas() const { return areas_; }
  const std::shared_ptr<const ChunkCrypto>& crypto() const { return crypto_; }
  const std::shared_ptr<rt::FileSystem>& plain() const { return plain_; }

 private:
  std::shared_ptr<SealedAreas> areas_;
  std::shared_ptr<const ChunkCrypto> crypto_;
  std::shared_ptr<rt::FileSystem> plain_;
};

// The sealed layer that answers here, or nullptr when the current one is another.
std::shared_ptr<SealedIO> currentSealedIO();
// Builds the areas from a message and installs a SealedIO with them as the
// calling thread's layer (a worker's own).
void installSealedIO(const codec::Value& message, std::shared_ptr<const ChunkCrypto> crypto);

// Runs a blocking job on a new worker. When the sealed layer answers here, the
// worker gets a snapshot of the area map taken now (keys added later are not
// seen there) and its own layer over it.
template <class F, class R = std::invoke_result_t<F>>
rt::Task<R> runSealed(F job) {
  auto io = currentSealedIO();
  if (!io) return rt::onWorker(std::move(job));
  auto snap = std::make_shared<SealedIO>(io->areas()->snapshot(), io->crypto(), io->plain());
  return rt::onWorker([snap, f = std::move(job)]() mutable -> R {
    return rt::withFileSystem(std::static_pointer_cast<rt::FileSystem>(snap), [&]() -> R { return f(); });
  });
}

}  // namespace velmo::desktop
