#include "runtime/files.h"
#include "runtime/real_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "runtime/secure.h"
#include "runtime/utf8.h"

namespace velmo::rt {

namespace {

std::string errorTextOf(const std::string& message, const std::string& path, int os) {
  std::string t = "FileSystemException: " + message + ", path = '" + path + "'";
  if (os != 0) t += " (OS Error: " + std::string(std::strerror(os)) + ", errno = " + std::to_string(os) + ")";
  return t;
}

[[noreturn]] void fail(const std::string& message, const std::string& path, int os = errno) {
  throw FileSystemError(message, path, os);
}

EntityType typeOfMode(mode_t m) {
  if (S_ISREG(m)) return EntityType::file;
  if (S_ISDIR(m)) return EntityType::directory;
  if (S_ISLNK(m)) return EntityType::link;
  return EntityType::other;
}

FileStat statOf(const std::string& path, bool follow) {
  struct stat st {};
  FileStat out;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return out;
  out.type = typeOfMode(st.st_mode);
  out.size = static_cast<std::int64_t>(st.st_size);
  out.modifiedMs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return out;
}

void makeDirs(const std::string& path) {
  if (path.empty()) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    fail("Creation failed", path, ENOTDIR);
  }
  const std::string up = dirName(path);
  if (up != path) makeDirs(up);
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) fail("Creation failed", path);
}

// --- Plain open file ------------------------------------------------------------

class PlainOpenFile final : public OpenFile {
 public:
  PlainOpenFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PlainOpenFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& path() const override { return path_; }
  std::int64_t readInto(std::uint8_t* buf, std::int64_t count) override {
    check();
    std::int64_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, buf + done, static_cast<std::size_t>(count - done), pos_);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("Read failed", path_);
      }
      if (n == 0) break;
      done += n;
      pos_ += n;
    }
    return done;
  }
  void write(const std::uint8_t* buf, std::int64_t count) override {
    check();
    std::int64_t done = 0;
    while (done < count) {
      const ssize_t n = ::pwrite(fd_, buf + done, static_cast<std::size_t>(count - done), pos_);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("Write failed", path_);
      }
      done += n;
      pos_ += n;
    }
  }
  std::int64_t position() override {
    check();
    return pos_;
  }
  void setPosition(std::int64_t p) override {
    check();
    if (p < 0) fail("negative position", path_, 0);
    pos_ = p;
  }
  std::int64_t length() override {
    check();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("Length failed", path_);
    return static_cast<std::int64_t>(st.st_size);
  }
  void truncate(std::int64_t len) override {
    check();
    if (len < 0) fail("negative length", path_, 0);
    if (::ftruncate(fd_, len) != 0) fail("Truncate failed", path_);
  }
  void flush() override {
    check();
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) fail("Flush failed", path_);
  }
  void close() override {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) fail("Close failed", path_);
  }
  std::string describe() const override { return "RandomAccessFile: '" + path_ + "'"; }

 private:
  void check() const {
    if (fd_ < 0) fail("file is closed", path_, 0);
  }
  int fd_;
  std::string path_;
  std::int64_t pos_ = 0;
};

// --- Plain file and folder --------------------------------------------------------

class PlainFile final : public File {
 public:
  explicit PlainFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }

  std::unique_ptr<OpenFile> open(FileMode mode) override {
    int flags = O_CLOEXEC;
    bool atEnd = false;
    switch (mode) {
      case FileMode::read: flags |= O_RDONLY; break;
      case FileMode::write: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
      case FileMode::append: flags |= O_RDWR | O_CREAT; atEnd = true; break;
      case FileMode::writeOnly: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
      case FileMode::writeOnlyAppend: flags |= O_WRONLY | O_CREAT; atEnd = true; break;
    }
    const int fd = ::open(path_.c_str(), flags, 0666);
    if (fd < 0) fail("Cannot open file", path_);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fail("Cannot open file", path_, EISDIR);
    }
    auto f = std::make_unique<PlainOpenFile>(fd, path_);
    if (atEnd) f->setPosition(f->length());
    return f;
  }
  std::int64_t length() override {
    FileStat s = statOf(path_, true);
    if (s.type == EntityType::notFound) fail("Cannot retrieve length of file", path_, ENOENT);
    if (s.type == EntityType::directory) fail("Cannot retrieve length of file", path_, EISDIR);
    return s.size;
  }
  bool exists() override { return statOf(path_, true).type == EntityType::file; }
  FileStat stat() override { return statOf(path_, true); }
  void create(bool recursive) override {
    if (recursive) makeDirs(dirName(path_));
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail("Cannot create file", path_);
    ::close(fd);
  }
  void remove() override {
    if (statOf(path_, false).type == EntityType::directory) fail("Cannot delete file", path_, EISDIR);
    if (::unlink(path_.c_str()) != 0) fail("Cannot delete file", path_);
  }
  std::shared_ptr<File> rename(const std::string& newPath) override {
    if (::rename(path_.c_str(), newPath.c_str()) != 0) fail("Cannot rename file to '" + newPath + "'", path_);
    return currentFileSystem()->file(newPath);
  }
  std::shared_ptr<File> copy(const std::string& newPath) override {
    auto in = open(FileMode::read);
    PlainFile target(newPath);
    auto out = target.open(FileMode::writeOnly);
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
      const auto n = in->readInto(buf.data(), static_cast<std::int64_t>(buf.size()));
      if (n <= 0) break;
      out->write(buf.data(), n);
    }
    secureZero(buf.data(), buf.size());
    out->close();
    in->close();
    return currentFileSystem()->file(newPath);
  }

 private:
  std::string path_;
};

class PlainDirectory final : public Directory {
 public:
  explicit PlainDirectory(std::string path) : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }

  std::vector<DirEntry> list(bool recursive, bool followLinks) override {
    std::vector<DirEntry> out;
    std::set<std::pair<dev_t, ino_t>> seen;
    struct stat top {};
    if (::stat(path_.c_str(), &top) != 0) fail("Directory listing failed", path_);
    seen.insert({top.st_dev, top.st_ino});
    walk(path_, recursive, followLinks, seen, out, true);
    return out;
  }
  void create(bool recursive) override {
    if (recursive) {
      makeDirs(path_);
      return;
    }
    if (::mkdir(path_.c_str(), 0777) != 0) {
      if (errno == EEXIST && statOf(path_, true).type == EntityType::directory) return;
      fail("Creation failed", path_);
    }
  }
  std::shared_ptr<Directory> createTemp(const std::string& prefix) override {
    std::string templ = joinPath(path_, prefix) + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) fail("Creation of temporary directory failed", templ);
    return currentFileSystem()->directory(std::string(buf.data()));
  }
  std::shared_ptr<Directory> rename(const std::string& newPath) override {
    if (::rename(path_.c_str(), newPath.c_str()) != 0) fail("Rename failed", path_);
    return currentFileSystem()->directory(newPath);
  }
  void remove(bool recursive) override {
    if (recursive) {
      removeTree(path_);
      return;
    }
    if (::rmdir(path_.c_str()) != 0) fail("Deletion failed", path_);
  }
  bool exists() override { return statOf(path_, true).type == EntityType::directory; }
  FileStat stat() override { return statOf(path_, true); }

 private:
  static void removeTree(const std::string& path) {
    FileStat s = statOf(path, false);
    if (s.type == EntityType::notFound) fail("Deletion failed", path, ENOENT);
    if (s.type != EntityType::directory) {
      if (::unlink(path.c_str()) != 0) fail("Deletion failed", path);
      return;
    }
    DIR* d = ::opendir(path.c_str());
    if (!d) fail("Deletion failed", path);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (auto& n : names) removeTree(joinPath(path, n));
    if (::rmdir(path.c_str()) != 0) fail("Deletion failed", path);
  }

  static void walk(const std::string& dir, bool recursive, bool follow, std::set<std::pair<dev_t, ino_t>>& seen,
                   std::vector<DirEntry>& out, bool top) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      if (top) fail("Directory listing failed", dir);
      return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name);
    }
    ::closedir(d);
    auto fs = plainFileSystem();
    for (auto& n : names) {
      const std::string p = joinPath(dir, n);
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) continue;
      EntityType t = typeOfMode(st.st_mode);
      if (t == EntityType::link && follow) {
        struct stat target {};
        if (::stat(p.c_str(), &target) == 0) {
          t = typeOfMode(target.st_mode);
          st = target;
        }
      }
      DirEntry e;
      e.type = t;
      e.path = p;
      if (t == EntityType::file || t == EntityType::other) e.file = fs->file(p);
      if (t == EntityType::directory) e.directory = fs->directory(p);
      out.push_back(std::move(e));
      if (recursive && t == EntityType::directory && seen.insert({st.st_dev, st.st_ino}).second) {
        walk(p, recursive, follow, seen, out, false);
      }
    }
  }

  std::string path_;
};

// A write stream over an open file of the given file object.
class OpenFileSink final : public FileSink {
 public:
  explicit OpenFileSink(File* file) : file_(file) {}
  ~OpenFileSink() override {
    try {
      close();
    } catch (...) {
      // A destructor must not throw; callers that need the close to hold call close() themselves.
    }
  }
  void add(std::span<const std::uint8_t> bytes) override {
    if (closed_) throw FileSystemError("StreamSink is closed", file_->path());
    if (!out_) out_ = file_->open(FileMode::write);
    out_->write(bytes);
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    if (!out_) out_ = file_->open(FileMode::write);
    out_->close();
  }

 private:
  File* file_;
  std::unique_ptr<OpenFile> out_;
  bool closed_ = false;
};

std::mutex g_fs_mu;
std::shared_ptr<FileSystem>& processSlot() {
  static auto* s = new std::shared_ptr<FileSystem>();
  return *s;
}
thread_local std::shared_ptr<FileSystem> t_fs;

}  // namespace

FileSystemError::FileSystemError(std::string message, std::string path, int osError)
    : std::runtime_error(errorTextOf(message, path, osError)),
      message_(std::move(message)),
      path_(std::move(path)),
      osError_(osError) {}

std::string OpenFile::describe() const { return "RandomAccessFile: '" + path() + "'"; }

std::vector<std::uint8_t> OpenFile::read(std::int64_t count) {
  if (count <= 0) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
  const auto n = readInto(out.data(), count);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string File::describe() const { return "File: '" + path() + "'"; }
std::string Directory::describe() const { return "Directory: '" + path() + "'"; }

std::vector<std::uint8_t> File::readAsBytes() {
  auto in = open(FileMode::read);
  std::vector<std::uint8_t> out;
  try {
    const auto n = in->length();
    out.resize(static_cast<std::size_t>(n));
    const auto got = in->readInto(out.data(), n);
    out.resize(static_cast<std::size_t>(got));
  } catch (...) {
    secureZero(out);
    try {
      in->close();
    } catch (...) {
      // Cleanup on a path that already failed: the first error is the one rethrown.
    }
    throw;
  }
  in->close();
  return out;
}

std::string File::readAsString() {
  auto bytes = readAsBytes();
  std::string s(bytes.begin(), bytes.end());
  secureZero(bytes);
  if (!isValidUtf8(s)) {
    secureZero(s);
    throw Utf8Error();
  }
  return s;
}

std::vector<std::string> File::readAsLines() {
  std::string text = readAsString();
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(std::move(cur));
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

void File::writeAsBytes(std::span<const std::uint8_t> bytes, FileMode mode, bool flush) {
  auto out = open(mode);
  try {
    out->write(bytes);
    if (flush) out->flush();
  } catch (...) {
    try {
      out->close();
    } catch (...) {
      // Cleanup on a path that already failed: the first error is the one rethrown.
    }
    throw;
  }
  out->close();
}

void File::writeAsString(std::string_view text, FileMode mode, bool flush) {
  writeAsBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, mode, flush);
}

void File::readChunks(const std::function<bool(std::span<const std::uint8_t>)>& sink, std::int64_t start,
                      std::optional<std::int64_t> end) {
  auto in = open(FileMode::read);
  std::vector<std::uint8_t> buf(65536);
  try {
    const std::int64_t stop = end ? *end : in->length();
    in->setPosition(start < 0 ? 0 : start);
    std::int64_t pos = start < 0 ? 0 : start;
    while (pos < stop) {
      const std::int64_t want = std::min<std::int64_t>(65536, stop - pos);
      const auto n = in->readInto(buf.data(), want);
      if (n <= 0) break;
      pos += n;
      const bool more = sink({buf.data(), static_cast<std::size_t>(n)});
      secureZero(buf.data(), static_cast<std::size_t>(n));
      if (!more) break;
    }
  } catch (...) {
    secureZero(buf.data(), buf.size());
    try {
      in->close();
    } catch (...) {
      // Cleanup on a path that already failed: the first error is the one rethrown.
    }
    throw;
  }
  in->close();
}

std::unique_ptr<FileSink> File::openWrite() { return std::make_unique<OpenFileSink>(this); }

std::shared_ptr<Directory> File::parent() { return currentFileSystem()->directory(dirName(path())); }

std::shared_ptr<File> PlainFileSystem::file(const std::string& path) { return std::make_shared<PlainFile>(path); }
std::shared_ptr<Directory> PlainFileSystem::directory(const std::string& path) {
  return std::make_shared<PlainDirectory>(path);
}
EntityType PlainFileSystem::typeOf(const std::string& path, bool followLinks) {
  return statOf(path, followLinks).type;
}

std::shared_ptr<FileSystem> plainFileSystem() {
  static auto* fs = new std::shared_ptr<FileSystem>(std::make_shared<PlainFileSystem>());
  return *fs;
}

const TaskLocal<std::shared_ptr<FileSystem>>& fileSystemScope() {
  static auto* s = new TaskLocal<std::shared_ptr<FileSystem>>();
  return *s;
}

const TaskLocal<bool>& rawFilesScope() {
  static auto* s = new TaskLocal<bool>();
  return *s;
}

bool inRawFileAccess() {
  const bool* v = rawFilesScope().get();
  return v && *v;
}

std::shared_ptr<FileSystem> currentFileSystem() {
  if (const auto* scoped = fileSystemScope().get(); scoped && *scoped) return *scoped;
  if (t_fs) return t_fs;
  {
    std::lock_guard<std::mutex> lock(g_fs_mu);
    if (auto& p = processSlot()) return p;
  }
  return plainFileSystem();
}

void setProcessFileSystem(std::shared_ptr<FileSystem> fs) {
  std::lock_guard<std::mutex> lock(g_fs_mu);
  processSlot() = std::move(fs);
}

std::shared_ptr<FileSystem> processFileSystem() {
  std::lock_guard<std::mutex> lock(g_fs_mu);
  return processSlot();
}

void setThreadFileSystem(std::shared_ptr<FileSystem> fs) { t_fs = std::move(fs); }

std::shared_ptr<File> file(const std::string& path) { return currentFileSystem()->file(path); }
std::shared_ptr<Directory> directory(const std::string& path) { return currentFileSystem()->directory(path); }
EntityType typeOf(const std::string& path, bool followLinks) {
  return currentFileSystem()->typeOf(path, followLinks);
}

std::string normalizePath(std::string_view path) {
  std::string full;
  if (path.empty() || path.front() != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) full = cwd;
    full += '/';
  }
  full.append(path);
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out.append(p);
  }
  return out.empty() ? "/" : out;
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (!b.empty() && b.front() == '/') return std::string(b);
  std::string out(a);
  if (out.back() != '/') out += '/';
  out.append(b);
  return out;
}

std::string dirName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> realPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

std::string ownProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool isWithin(std::string_view folder, std::string_view path) {
  if (folder.empty()) return false;
  if (folder == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

}  // namespace velmo::rt
