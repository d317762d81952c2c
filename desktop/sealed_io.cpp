#include "desktop/sealed_io.h"

#include <cstring>

#include "desktop/sealed_file.h"

namespace velmo::desktop {

bool isFileLayerError(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const rt::FileSystemError&) {
    return true;
  } catch (const SealedLocked&) {
    return true;
  } catch (const SealedDamaged&) {
    return true;
  } catch (...) {
    return false;
  }
}


namespace {

std::mutex g_fd_mu;
std::set<int>& layerFds() {
  static auto* s = new std::set<int>();
  return *s;
}

bool ioStartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "_k2", "_k3", "_k4" or "" after a stem, or none for anything else.
std::optional<std::string> suffixAfter(std::string_view seg, std::string_view stem) {
  if (!ioStartsWith(seg, stem)) return std::nullopt;
  std::string_view rest = seg.substr(stem.size());
  if (rest.empty()) return std::string();
  if (rest.size() == 3 && rest[0] == '_' && rest[1] == 'k' && rest[2] >= '2' && rest[2] <= '4') {
    return std::string(rest);
  }
  return std::nullopt;
}

bool isOnionKeyName(std::string_view seg) {
  // onion(_k[234])?.key(.new)?
  if (!ioStartsWith(seg, "onion")) return false;
  std::string_view rest = seg.substr(5);
  if (rest.size() >= 4 && rest[0] == '_' && rest[1] == 'k' && rest[2] >= '2' && rest[2] <= '4') rest = rest.substr(3);
  if (!ioStartsWith(rest, ".key")) return false;
  rest = rest.substr(4);
  return rest.empty() || rest == ".new";
}

std::vector<std::string> segmentsUnder(const std::string& folder, const std::string& path) {
  std::vector<std::string> out;
  std::string_view rest = std::string_view(path).substr(folder == "/" ? 1 : folder.size() + 1);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    out.emplace_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return out;
}

const std::vector<std::string>& containerDatabases() {
  static const std::vector<std::string> names{"wrem.db", "k2.db", "k3.db", "k4.db"};
  return names;
}

bool sameKey(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t acc = 0;
  for (std::size_t i = 0; i < a.size(); ++i) acc |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return acc == 0;
}

void closeIoQuietly(rt::OpenFile* f) {
  if (!f) return;
  try {
    f->close();
  } catch (...) {
    // Closing on a cleanup path; the caller reports its own failure.
  }
}

}  // namespace

void registerLayerDescriptor(int fd) {
  std::lock_guard<std::mutex> lock(g_fd_mu);
  layerFds().insert(fd);
}
void forgetLayerDescriptor(int fd) {
  std::lock_guard<std::mutex> lock(g_fd_mu);
  layerFds().erase(fd);
}
bool isLayerDescriptor(int fd) {
  std::lock_guard<std::mutex> lock(g_fd_mu);
  return layerFds().count(fd) != 0;
}

// --- SealedAreas ----------------------------------------------------------------------

SealedAreas::SealedAreas(std::string docs, std::optional<std::string> runtime, std::string support)
    : docs_(rt::normalizePath(docs)), support_(rt::normalizePath(support)) {
  if (runtime) runtime_ = rt::normalizePath(*runtime);
}

SealedAreas::~SealedAreas() { clearKeys(); }

bool SealedAreas::exempt(const std::string& p) const {
  for (const auto& name : containerDatabases()) {
    const std::string base = rt::joinPath(docs_, name);
    if (p == base || p == base + "-wal" || p == base + "-shm" || p == base + "-journal") return true;
  }
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& e : exempt_) {
    if (p == e || p == e + "-wal" || p == e + "-shm" || p == e + "-journal") return true;
  }
  return false;
}

void SealedAreas::exemptDatabase(const std::string& path) {
  const std::string p = rt::normalizePath(path);
  std::lock_guard<std::mutex> lock(mu_);
  exempt_.insert(p);
}

std::optional<std::string> SealedAreas::areaOf(const std::string& path) const {
  const std::string p = rt::normalizePath(path);
  if (exempt(p)) return std::nullopt;
  if (rt::isWithin(docs_, p)) {
    const auto segs = segmentsUnder(docs_, p);
    if (segs.size() == 1 && isOnionKeyName(segs[0])) return std::string("*");
    if (segs.size() < 2) return std::nullopt;
    if (segs[0] == "restore_stage" || segs[0] == "restore_hidden") return std::string("*");
    auto suffix = suffixAfter(segs[0], "media");
    if (!suffix) suffix = suffixAfter(segs[0], "wallpapers");
    if (suffix) {
      if (segs.size() >= 3 && (segs[1] == "fetch" || segs[1] == "held")) return std::nullopt;
      return suffix;
    }
    return std::nullopt;
  }
  if (rt::isWithin(support_, p)) {
    const auto segs = segmentsUnder(support_, p);
    if (segs.empty()) return std::nullopt;
    if (segs[0] == "translate" || segs[0] == "voice" || ioStartsWith(segs[0], "shared_preferences")) return std::nullopt;
    return std::string("*");
  }
  return std::nullopt;
}

std::optional<rt::SecureBytes> SealedAreas::keyFor(const std::string& path) {
  const auto area = areaOf(path);
  if (!area) return std::nullopt;
  KeyLookup lookup;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (*area == "*") {
      if (files_) return *files_;
      throw SealedLocked(path);
    }
    if (auto it = keys_.find(*area); it != keys_.end()) return it->second;
    lookup = lookup_;
  }
  if (lookup) {
    if (auto key = lookup(*area)) {
      std::lock_guard<std::mutex> lock(mu_);
      auto& slot = keys_[*area];
      if (slot.empty()) slot = *key;
      return slot;
    }
  }
  throw SealedLocked(path);
}

bool SealedAreas::plainOutAllowed(const std::string& path) const {
  const std::string p = rt::normalizePath(path);
  static constexpr std::string_view fdPrefix = "/proc/self/fd/";
  if (ioStartsWith(p, fdPrefix)) {
    std::string_view digits = std::string_view(p).substr(fdPrefix.size());
    if (digits.empty() || digits.size() > 9) return false;
    int fd = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      fd = fd * 10 + (c - '0');
    }
    return isLayerDescriptor(fd);
  }
  return runtime_ && rt::isWithin(*runtime_, p);
}

void SealedAreas::setFiles(std::optional<rt::SecureBytes> key) {
  std::lock_guard<std::mutex> lock(mu_);
  if (files_) files_->clear();
  files_ = std::move(key);
}

bool SealedAreas::hasFiles() const {
  std::lock_guard<std::mutex> lock(mu_);
  return files_.has_value();
}

void SealedAreas::putKey(const std::string& area, rt::SecureBytes key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& slot = keys_[area];
  slot.clear();
  slot = std::move(key);
}

bool SealedAreas::removeKey(const std::string& area) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = keys_.find(area);
  if (it == keys_.end()) return false;
  it->second.clear();
  keys_.erase(it);
  return true;
}

void SealedAreas::clearKeys() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [name, key] : keys_) key.clear();
  keys_.clear();
}

bool SealedAreas::hasKey(const std::string& area) const {
  std::lock_guard<std::mutex> lock(mu_);
  return keys_.count(area) != 0;
}

void SealedAreas::markSwept(const std::string& area) {
  std::lock_guard<std::mutex> lock(mu_);
  swept_.insert(area);
}

bool SealedAreas::swept(const std::string& area) const {
  std::lock_guard<std::mutex> lock(mu_);
  return swept_.count(area) != 0;
}

std::set<std::string> SealedAreas::sweptSet() const {
  std::lock_guard<std::mutex> lock(mu_);
  return swept_;
}

void SealedAreas::setKeyLookup(KeyLookup lookup) {
  std::lock_guard<std::mutex> lock(mu_);
  lookup_ = std::move(lookup);
}

std::shared_ptr<SealedAreas> SealedAreas::snapshot() const {
  auto out = std::make_shared<SealedAreas>(docs_, runtime_, support_);
  std::lock_guard<std::mutex> lock(mu_);
  out->files_ = files_;
  out->keys_ = keys_;
  out->swept_ = swept_;
  out->exempt_ = exempt_;
  return out;
}

codec::Value SealedAreas::toMessage() const {
  std::lock_guard<std::mutex> lock(mu_);
  codec::Map keys;
  for (const auto& [name, key] : keys_) {
    keys.push_back({codec::Value(name), codec::Value(codec::Bytes(key.data(), key.data() + key.size()))});
  }
  codec::List swept;
  for (const auto& s : swept_) swept.emplace_back(s);
  codec::Map m;
  m.push_back({codec::Value("docs"), codec::Value(docs_)});
  m.push_back({codec::Value("support"), codec::Value(support_)});
  m.push_back({codec::Value("runtime"), runtime_ ? codec::Value(*runtime_) : codec::Value()});
  m.push_back({codec::Value("files"),
               files_ ? codec::Value(codec::Bytes(files_->data(), files_->data() + files_->size())) : codec::Value()});
  m.push_back({codec::Value("keys"), codec::Value(std::move(keys))});
  m.push_back({codec::Value("swept"), codec::Value(std::move(swept))});
  return codec::Value(std::move(m));
}

std::shared_ptr<SealedAreas> SealedAreas::fromMessage(const codec::Value& message) {
  const auto* docs = message.get("docs");
  const auto* support = message.get("support");
  if (!docs || !docs->asString() || !support || !support->asString()) {
    throw std::invalid_argument("an area map needs docs and support");
  }
  std::optional<std::string> runtime;
  if (const auto* r = message.get("runtime"); r && r->asString()) runtime = *r->asString();
  auto out = std::make_shared<SealedAreas>(*docs->asString(), runtime, *support->asString());
  if (const auto* f = message.get("files"); f && f->asBytes()) {
    out->files_ = rt::SecureBytes(f->asBytes()->data(), f->asBytes()->size());
  }
  if (const auto* s = message.get("swept"); s && s->asList()) {
    for (const auto& v : *s->asList()) {
      if (v.asString()) out->swept_.insert(*v.asString());
    }
  }
  if (const auto* k = message.get("keys"); k && k->asMap()) {
    for (const auto& e : *k->asMap()) {
      if (e.key.asString() && e.value.asBytes()) {
        out->keys_[*e.key.asString()] = rt::SecureBytes(e.value.asBytes()->data(), e.value.asBytes()->size());
      }
    }
  }
  return out;
}

// --- Sealed files and folders ----------------------------------------------------------

namespace {

class SealedFile final : public rt::File {
 public:
  SealedFile(std::string path, std::shared_ptr<SealedIO> io, std::shared_ptr<rt::File> raw)
      : path_(std::move(path)), io_(std::move(io)), raw_(std::move(raw)) {}

  const std::string& path() const override { return path_; }
  std::string describe() const override { return "File: '" + path_ + "'"; }

  bool here() const { return io_->areas()->sealedPlace(path_); }

  std::unique_ptr<rt::OpenFile> open(rt::FileMode mode) override {
    if (!here()) return raw_->open(mode);
    if (mode == rt::FileMode::read) {
      if (isPlain()) return raw_->open(rt::FileMode::read);
      auto key = areaKey();
      auto raw = raw_->open(rt::FileMode::read);
      return SealedRandomAccessFile::over(std::move(raw), path_, key.span(), io_->crypto(), false);
    }
    auto key = areaKey();
    const bool append = mode == rt::FileMode::append || mode == rt::FileMode::writeOnlyAppend;
    if (append && isPlain()) return raw_->open(mode);
    auto raw = raw_->open(rt::FileMode::append);  // read-write, created, not emptied
    auto f = SealedRandomAccessFile::over(std::move(raw), path_, key.span(), io_->crypto(), true, !append);
    if (append) f->setPosition(f->length());
    return f;
  }

  std::int64_t length() override {
    if (!here()) return raw_->length();
    const std::int64_t size = raw_->length();
    if (size == 0) return 0;
    if (!isSealedHead(head())) return size;
    auto plain = plainLengthOf(size);
    if (!plain) throw SealedDamaged(path_, "cut off");
    return *plain;
  }

  bool exists() override { return raw_->exists(); }
  rt::FileStat stat() override { return raw_->stat(); }

  void create(bool /*recursive*/) override {
    const bool existed = raw_->exists();
    raw_->create(true);
    if (!existed && here()) open(rt::FileMode::write)->close();
  }

  void remove() override { raw_->remove(); }

  std::shared_ptr<rt::File> copy(const std::string& newPath) override {
    auto target = io_->sealedFile(newPath);
    if (!here() && !io_->areas()->sealedPlace(newPath)) {
      raw_->copy(newPath);
      return target;
    }
    carry(*target);
    return target;
  }

  std::shared_ptr<rt::File> rename(const std::string& newPath) override {
    auto target = io_->sealedFile(newPath);
    auto& areas = *io_->areas();
    if (!here() && !areas.sealedPlace(newPath)) {
      raw_->rename(newPath);
      return target;
    }
    std::optional<rt::SecureBytes> a, b;
    try {
      a = areas.keyFor(path_);
      b = areas.keyFor(newPath);
    } catch (const SealedLocked&) {
      a.reset();
      b.reset();
    }
    if (a && b && sameKey(a->span(), b->span()) && !isPlain()) {
      raw_->rename(newPath);
      return target;
    }
    a.reset();
    b.reset();
    carry(*target);
    drop();
    return target;
  }

 private:
  std::vector<std::uint8_t> head() {
    auto in = raw_->open(rt::FileMode::read);
    std::vector<std::uint8_t> h;
    try {
      h = in->read(kSealedHeader);
    } catch (...) {
      closeIoQuietly(in.get());
      throw;
    }
    in->close();
    return h;
  }

  bool isPlain() {
    if (!raw_->exists() || raw_->length() == 0) return false;
    if (isSealedHead(head())) return false;
    const auto area = io_->areas()->areaOf(path_);
    if (area && io_->areas()->swept(*area)) throw SealedDamaged(path_, "plain where all is sealed");
    return true;
  }

  rt::SecureBytes areaKey() {
    auto key = io_->areas()->keyFor(path_);
    if (!key) throw SealedLocked(path_);
    return std::move(*key);
  }

  void carry(rt::File& target) {
    const bool targetHere = io_->areas()->sealedPlace(target.path());
    if (here() && !targetHere && !io_->areas()->plainOutAllowed(target.path())) {
      throw rt::FileSystemError("a sealed file goes out only by a save", path_);
    }
    auto in = open(rt::FileMode::read);
    std::unique_ptr<rt::OpenFile> out;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(kChunkPlain));
    try {
      out = target.open(rt::FileMode::write);
      for (;;) {
        const auto n = in->readInto(buf.data(), kChunkPlain);
        if (n <= 0) break;
        out->write(buf.data(), n);
        rt::secureZero(buf.data(), static_cast<std::size_t>(n));
      }
      out->flush();
    } catch (...) {
      rt::secureZero(buf.data(), buf.size());
      closeIoQuietly(out.get());
      closeIoQuietly(in.get());
      throw;
    }
    std::exception_ptr err;
    try {
      out->close();
    } catch (...) {
      err = std::current_exception();
    }
    closeIoQuietly(in.get());
    if (err) std::rethrow_exception(err);
  }

  // Overwrites the stored bytes with zeros, then deletes the file.
  void drop() {
    auto plain = io_->plain()->file(path_);
    try {
      const std::int64_t n = plain->length();
      auto out = plain->open(rt::FileMode::append);
      out->setPosition(0);
      std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kChunkPlain), 0);
      for (std::int64_t done = 0; done < n;) {
        const std::int64_t c = std::min<std::int64_t>(kChunkPlain, n - done);
        out->write(zeros.data(), c);
        done += c;
      }
      out->flush();
      out->close();
    } catch (...) {
      // Best-effort zeroing; the removal below takes the file all the same.
    }
    plain->remove();
  }

  std::string path_;
  std::shared_ptr<SealedIO> io_;
  std::shared_ptr<rt::File> raw_;
};

class ListedDirectory final : public rt::Directory {
 public:
  ListedDirectory(std::shared_ptr<rt::Directory> raw, std::shared_ptr<SealedIO> io)
      : raw_(std::move(raw)), io_(std::move(io)) {}
  const std::string& path() const override { return raw_->path(); }
  std::vector<rt::DirEntry> list(bool recursive, bool followLinks) override {
    auto entries = raw_->list(recursive, followLinks);
    for (auto& e : entries) {
      if (e.file) e.file = io_->sealedFile(e.path);
      if (e.directory) e.directory = io_->listedDirectory(e.path);
    }
    return entries;
  }
  void create(bool recursive) override { raw_->create(recursive); }
  std::shared_ptr<rt::Directory> createTemp(const std::string& prefix) override {
    return io_->listedDirectory(raw_->createTemp(prefix)->path());
  }
  std::shared_ptr<rt::Directory> rename(const std::string& newPath) override {
    raw_->rename(newPath);
    return io_->listedDirectory(newPath);
  }
  void remove(bool recursive) override { raw_->remove(recursive); }
  bool exists() override { return raw_->exists(); }
  rt::FileStat stat() override { return raw_->stat(); }

 private:
  std::shared_ptr<rt::Directory> raw_;
  std::shared_ptr<SealedIO> io_;
};

}  // namespace

SealedIO::SealedIO(std::shared_ptr<SealedAreas> areas, std::shared_ptr<const ChunkCrypto> crypto,
                   std::shared_ptr<rt::FileSystem> plain)
    : areas_(std::move(areas)), crypto_(std::move(crypto)), plain_(std::move(plain)) {}

std::shared_ptr<rt::File> SealedIO::file(const std::string& path) {
  if (rt::inRawFileAccess()) return plain_->file(path);
  return sealedFile(path);
}

std::shared_ptr<rt::Directory> SealedIO::directory(const std::string& path) {
  if (rt::inRawFileAccess()) return plain_->directory(path);
  return listedDirectory(path);
}

rt::EntityType SealedIO::typeOf(const std::string& path, bool /*followLinks*/) {
  return plain_->typeOf(path, false);
}

std::shared_ptr<rt::File> SealedIO::sealedFile(const std::string& path) {
  return std::make_shared<SealedFile>(path, shared_from_this(), plain_->file(path));
}

std::shared_ptr<rt::Directory> SealedIO::listedDirectory(const std::string& path) {
  return std::make_shared<ListedDirectory>(plain_->directory(path), shared_from_this());
}

std::shared_ptr<SealedIO> currentSealedIO() { return std::dynamic_pointer_cast<SealedIO>(rt::currentFileSystem()); }

void installSealedIO(const codec::Value& message, std::shared_ptr<const ChunkCrypto> crypto) {
  rt::setThreadFileSystem(std::make_shared<SealedIO>(SealedAreas::fromMessage(message), std::move(crypto)));
}

}  // namespace velmo::desktop
