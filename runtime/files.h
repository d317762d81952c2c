#pragma once
// The file layer: every file and folder the application touches is reached
// through the objects of the current FileSystem. The plain file system talks to
// POSIX directly; the desktop installs its sealed layer over it, which stores
// files under its sealed folders encrypted and answers plain bytes to callers.
//
//   auto f = rt::file("/path/x");          // a File of the current layer
//   auto bytes = f->readAsBytes();
//   auto out = f->open(rt::FileMode::write); out->write(data); out->close();
//   rt::rawFileAccess([&] { ... });         // the stored bytes, unchanged
//
// Which layer answers: a layer set for the running task (withFileSystem, which
// follows awaited tasks and the workers they start), else the one installed on
// the calling thread (setThreadFileSystem, for a worker of its own), else the
// process's (setProcessFileSystem), else the plain one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task_local.h"

namespace velmo::rt {

// A failed file operation: what failed, the path, and the system's error number
// when the system refused (0 otherwise).
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(std::string message, std::string path, int osError = 0);
  const std::string& message() const { return message_; }
  const std::string& path() const { return path_; }
  int osError() const { return osError_; }

 private:
  std::string message_;
  std::string path_;
  int osError_;
};

enum class EntityType { notFound, file, directory, link, other };

// read: read only. write: read and write, created, emptied. append: read and
// write, created, positioned at the end. writeOnly / writeOnlyAppend: the same
// without reading.
enum class FileMode { read, write, append, writeOnly, writeOnlyAppend };

struct FileStat {
  EntityType type = EntityType::notFound;
  std::int64_t size = -1;       // stored bytes
  std::int64_t modifiedMs = 0;  // since the epoch
  std::uint32_t mode = 0;       // permission bits
};

// An open file: reads and writes at a position that may lie beyond the end.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  virtual const std::string& path() const = 0;
  // Reads at most count bytes at the position into buf; answers how many came.
  virtual std::int64_t readInto(std::uint8_t* buf, std::int64_t count) = 0;
  // Writes count bytes at the position (a gap up to it reads as zeros).
  virtual void write(const std::uint8_t* buf, std::int64_t count) = 0;
  virtual std::int64_t position() = 0;
  virtual void setPosition(std::int64_t position) = 0;
  virtual std::int64_t length() = 0;
  virtual void truncate(std::int64_t length) = 0;
  // Writes what is held and flushes to the disk (fsync).
  virtual void flush() = 0;
  // Idempotent; every other operation fails afterwards.
  virtual void close() = 0;
  virtual std::string describe() const;

  // At most count bytes from the position (negative counts read nothing).
  std::vector<std::uint8_t> read(std::int64_t count);
  void write(std::span<const std::uint8_t> bytes) { write(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
};

class Directory;

// The receiving end of a write stream: data is written in order; close ends it.
class FileSink {
 public:
  virtual ~FileSink() = default;
  virtual void add(std::span<const std::uint8_t> bytes) = 0;
  virtual void close() = 0;
};

class File {
 public:
  virtual ~File() = default;
  virtual const std::string& path() const = 0;
  virtual std::unique_ptr<OpenFile> open(FileMode mode = FileMode::read) = 0;
  virtual std::int64_t length() = 0;  // the bytes a reader sees
  virtual bool exists() = 0;
  virtual FileStat stat() = 0;  // as stored
  // Makes the file (and, when recursive, its folders); an existing file is kept.
  virtual void create(bool recursive = false) = 0;
  virtual void remove() = 0;
  virtual std::shared_ptr<File> rename(const std::string& newPath) = 0;
  virtual std::shared_ptr<File> copy(const std::string& newPath) = 0;
  virtual std::string describe() const;

  // Built on the operations above; a layer may replace them.
  virtual std::vector<std::uint8_t> readAsBytes();
  virtual std::string readAsString();  // strict UTF-8 (Utf8Error otherwise)
  virtual std::vector<std::string> readAsLines();
  virtual void writeAsBytes(std::span<const std::uint8_t> bytes, FileMode mode = FileMode::write, bool flush = false);
  void writeAsString(std::string_view text, FileMode mode = FileMode::write, bool flush = false);
  // Streams the readable bytes from start up to end (default: the length) in
  // blocks of at most 65536 bytes; the sink answers false to stop early. Every
  // block is zeroed after the sink has seen it.
  virtual void readChunks(const std::function<bool(std::span<const std::uint8_t>)>& sink, std::int64_t start = 0,
                          std::optional<std::int64_t> end = std::nullopt);
  // A write stream (write mode); the file is opened at the first data, or at
  // close when no data came.
  virtual std::unique_ptr<FileSink> openWrite();
  // The layer's folder object for the parent folder.
  std::shared_ptr<Directory> parent();
};

struct DirEntry {
  EntityType type = EntityType::notFound;
  std::string path;
  std::shared_ptr<File> file;            // for files
  std::shared_ptr<Directory> directory;  // for folders
};

class Directory {
 public:
  virtual ~Directory() = default;
  virtual const std::string& path() const = 0;
  // Entries in no fixed order. With followLinks, a link is listed as what it
  // points to (and a folder behind it is entered once); otherwise as a link.
  virtual std::vector<DirEntry> list(bool recursive = false, bool followLinks = true) = 0;
  virtual void create(bool recursive = false) = 0;
  // A new folder named prefix + six random letters or digits inside this one.
  virtual std::shared_ptr<Directory> createTemp(const std::string& prefix) = 0;
  virtual std::shared_ptr<Directory> rename(const std::string& newPath) = 0;
  virtual void remove(bool recursive = false) = 0;
  virtual bool exists() = 0;
  virtual FileStat stat() = 0;
  virtual std::string describe() const;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::shared_ptr<File> file(const std::string& path) = 0;
  virtual std::shared_ptr<Directory> directory(const std::string& path) = 0;
  // Links at the path itself are reported as links unless followLinks.
  virtual EntityType typeOf(const std::string& path, bool followLinks = true) = 0;
};

// The plain file system (POSIX). Files are made with mode 0666 less the umask.
class PlainFileSystem : public FileSystem {
 public:
  std::shared_ptr<File> file(const std::string& path) override;
  std::shared_ptr<Directory> directory(const std::string& path) override;
  EntityType typeOf(const std::string& path, bool followLinks = true) override;
};
std::shared_ptr<FileSystem> plainFileSystem();

// --- Choosing the layer ------------------------------------------------------

std::shared_ptr<FileSystem> currentFileSystem();
// nullptr goes back to the plain layer.
void setProcessFileSystem(std::shared_ptr<FileSystem> fs);
std::shared_ptr<FileSystem> processFileSystem();  // nullptr while plain
// The calling thread's own layer (a worker with a snapshot of its own).
void setThreadFileSystem(std::shared_ptr<FileSystem> fs);

// Runs fn with fs as the layer of the running task (its coroutines, the tasks it
// awaits and the workers it starts); fn's result (often a Task) is returned.
const TaskLocal<std::shared_ptr<FileSystem>>& fileSystemScope();
template <class F>
decltype(auto) withFileSystem(std::shared_ptr<FileSystem> fs, F&& fn) {
  return fileSystemScope().run(std::move(fs), std::forward<F>(fn));
}

// Shortcuts to the current layer.
std::shared_ptr<File> file(const std::string& path);
std::shared_ptr<Directory> directory(const std::string& path);
EntityType typeOf(const std::string& path, bool followLinks = true);

// --- Raw access ----------------------------------------------------------------
// Inside the scope a layer hands out plain objects that reach the stored bytes.
// The scope follows the work started inside it (awaited tasks, continuations,
// workers) but not work that runs at the same time outside it.
const TaskLocal<bool>& rawFilesScope();
bool inRawFileAccess();
template <class F>
decltype(auto) rawFileAccess(F&& fn) {
  return rawFilesScope().run(true, std::forward<F>(fn));
}

// --- Paths -------------------------------------------------------------------------
// Absolute (against the working folder) and normalised: "." and ".." steps and
// repeated separators removed; links are not resolved.
std::string normalizePath(std::string_view path);
std::string joinPath(std::string_view a, std::string_view b);
std::string dirName(std::string_view path);
std::string baseName(std::string_view path);
// Whether path lies strictly inside folder (both normalised by the caller).
bool isWithin(std::string_view folder, std::string_view path);
// The running program's own file (empty when the system does not tell).
std::string ownProgramPath();

}  // namespace velmo::rt
