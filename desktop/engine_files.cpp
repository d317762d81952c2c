#include "desktop/engine_files.h"

#include <sodium.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "desktop/paths.h"
#include "desktop/seal_plain.h"
#include "desktop/sealed_io.h"
#include "desktop/trace.h"
#include "desktop/vault.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/secure.h"

namespace velmo::desktop {

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class F>
decltype(auto) plainly(F&& fn) {
  return rt::rawFileAccess(std::forward<F>(fn));
}

// Zeroes a buffer when it goes, on every path.
struct Wiped {
  Bytes b;
  ~Wiped() { rt::secureZero(b); }
};

void writeFlushed(const std::string& path, std::span<const std::uint8_t> bytes) {
  rt::file(path)->writeAsBytes(bytes, rt::FileMode::writeOnly, true);
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> b) {
  std::array<std::uint8_t, 32> out{};
  crypto_hash_sha256(out.data(), b.data(), b.size());
  return out;
}

std::string nameOf(const std::string& path) { return rt::baseName(path); }

// Plain files directly in a folder, in listing order.
std::vector<std::string> plainFilesIn(const std::string& folder) {
  return plainly([&] {
    std::vector<std::string> out;
    auto d = rt::directory(folder);
    if (!d->exists()) return out;
    for (const auto& e : d->list(false, false)) {
      if (e.type == rt::EntityType::file) out.push_back(e.path);
    }
    return out;
  });
}

void zeroAndDelete(const std::string& path) {
  plainly([&] {
    zeroFile(path);
    auto f = rt::file(path);
    if (f->exists()) f->remove();
  });
}

std::string markJson(const MarkMap& marks) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [k, v] : marks) j[k] = v;
  return j.dump();
}

std::optional<MarkMap> decodeMarks(const std::string& text) {
  auto j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  MarkMap out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it.value().is_string()) return std::nullopt;
    out.emplace_back(it.key(), it.value().get<std::string>());
  }
  return out;
}

}  // namespace

bool keptMarkName(const std::string& name) {
  static const std::regex re(R"(^nostr_((seen|last|heard)_[0-9a-f]+(\.[0-9])?|book)$)");
  return std::regex_search(name, re);
}

bool markName(const std::string& name) {
  static const std::regex re(R"(^nostr_((seen|last|heard)_|book$))");
  return std::regex_search(name, re);
}

std::vector<std::uint8_t> wholeLines(const std::string& name, std::vector<std::uint8_t> bytes) {
  if (name.starts_with("nostr_last_") || name == "nostr_book") return bytes;
  if (bytes.empty() || bytes.back() == 10) return bytes;
  for (std::size_t i = bytes.size(); i > 0; --i) {
    if (bytes[i - 1] == 10) {
      bytes.resize(i);
      return bytes;
    }
  }
  return {};
}

std::optional<MarkMap> readMarkState(const std::string& path) {
  bool noted = false;
  for (const std::string& p : {path, path + ".old"}) {
    try {
      auto f = rt::file(p);
      if (!f->exists()) continue;
      if (auto m = decodeMarks(f->readAsString())) return m;
      noted = true;
    } catch (...) {
      noted = true;
    }
  }
  if (noted) return std::nullopt;
  return MarkMap{};
}

void writeMarkState(const std::string& path, const MarkMap& marks, const std::string& writer) {
  const std::string tmp = path + "." + writer;
  const std::string text = markJson(marks);
  writeFlushed(tmp, rt::bytesOf(text));
  plainly([&] {
    auto f = rt::file(path);
    if (f->exists()) f->rename(path + ".old");
    rt::file(tmp)->rename(path);
  });
}

MarkMap keepMarksIn(const std::string& engineDir, const std::string& stateFile, const std::string& writer) {
  MarkMap now;
  for (const auto& p : plainFilesIn(engineDir)) {
    const auto name = nameOf(p);
    if (!keptMarkName(name)) continue;
    Wiped bytes{plainly([&] { return rt::file(p)->readAsBytes(); })};
    now.emplace_back(name, rt::toBase64(bytes.b));
  }
  const auto before = readMarkState(stateFile);
  if (!before || *before != now) writeMarkState(stateFile, now, writer);
  MarkMap positions;
  for (const auto& e : now) {
    if (e.first.starts_with("nostr_last_")) positions.push_back(e);
  }
  return positions;
}

// ---- EngineFiles ----------------------------------------------------------------------

EngineFiles::EngineFiles(std::string docs, std::string support, std::string runtime)
    : docs_(std::move(docs)), support_(std::move(support)), runtime_(std::move(runtime)) {}

rt::Task<void> EngineFiles::prepare(DesktopVault& vault) {
  clearMemory();
  plainly([&] {
    rt::directory(dir())->create(true);
    rt::directory(docs_ + "/tor")->create(true);
  });
  linkTor();
  auto older = fromOlderLayout(vault);
  co_await older;
  restoreMarks(vault);
}

void EngineFiles::linkTor() {
  const std::string link = dir() + "/tor", target = docs_ + "/tor";
  plainly([&] {
    const auto type = rt::typeOf(link, false);
    if (type == rt::EntityType::link) {
      char buf[4096];
      const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
      if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target) return;
      ::unlink(link.c_str());
    } else if (type == rt::EntityType::directory) {
      rt::directory(link)->remove(true);
    } else if (type != rt::EntityType::notFound) {
      ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) throw rt::FileSystemError("cannot link tor", link, errno);
  });
}

rt::Task<std::string> EngineFiles::start(std::function<rt::Task<std::string>(std::string)> startOp) {
  digest_.reset();
  if (rt::file(sealedKey())->exists()) {
    Wiped key{rt::file(sealedKey())->readAsBytes()};
    plainly([&] { writeFlushed(plainKey(), key.b); });
    digest_ = sha256(key.b);
  }
  auto running = startOp(dir());
  std::string answer = co_await running;
  if (!answer.starts_with("error")) takeKey();
  co_return answer;
}

void EngineFiles::takeKey() {
  sealNewKey();
  plainly([&] {
    if (rt::file(plainKey())->exists()) {
      zeroFile(plainKey());
      rt::file(plainKey())->remove();
    }
  });
}

void EngineFiles::sealNewKey() {
  Wiped plain;
  plainly([&] {
    auto f = rt::file(plainKey());
    if (f->exists()) plain.b = f->readAsBytes();
  });
  if (plain.b.empty()) return;
  const bool changed = !digest_ || sha256(plain.b) != *digest_;
  const std::string tmp = sealedKey() + ".new";
  auto writeSealed = [&] {
    writeFlushed(tmp, plain.b);
    plainly([&] { rt::file(tmp)->rename(sealedKey()); });
  };
  if (!rt::file(sealedKey())->exists()) {
    writeSealed();
  } else if (changed) {
    Wiped stored{rt::file(sealedKey())->readAsBytes()};
    if (stored.b != plain.b) writeSealed();
  }
}

void EngineFiles::watch(DesktopVault& vault) {
  if (watch_.active()) return;
  DesktopVault* v = &vault;
  auto alive = alive_;
  watch_ = rt::Timer::periodic(60'000, [this, v, alive] {
    if (!*alive) return;
    try {
      sealNewKey();
    } catch (...) {
      return;
    }
    rt::detach(
        [](EngineFiles* self, DesktopVault* vv, std::shared_ptr<bool> a) -> rt::Task<void> {
          try {
            if (!*a) co_return;
            auto keeping = self->keepMarksOff(*vv);
            co_await keeping;
          } catch (...) {
            traceError("engine marks", std::current_exception());
          }
        }(this, v, alive),
        "engine marks");
  });
}

rt::Task<void> EngineFiles::keepMarksOff(DesktopVault& vault) {
  const std::string d = dir(), state = stateFile();
  auto alive = alive_;
  auto job = runSealed([d, state] { return keepMarksIn(d, state, "tick"); });
  MarkMap positions = co_await job;
  if (!*alive || positions.empty() || !vault.isOpen()) co_return;
  const std::string text = markJson(positions);
  auto held = vault.read("velmo.anchors");
  if (held && held->view() == text) co_return;
  auto writing = vault.write("velmo.anchors", rt::SecureString(text));
  co_await writing;
}

void EngineFiles::keepMarks() { keepMarksIn(dir(), stateFile(), "exit"); }

void EngineFiles::restoreMarks(DesktopVault& vault) {
  auto state = readMarkState(stateFile());
  MarkMap marks;
  if (state) {
    marks = *state;
  } else if (vault.isOpen()) {
    if (auto held = vault.read("velmo.anchors")) {
      if (auto m = decodeMarks(std::string(held->view()))) marks = *m;
    }
  }
  for (const auto& [name, value] : marks) {
    if (!markName(name) || name.find('/') != std::string::npos) continue;
    auto decoded = rt::fromBase64(value);
    if (!decoded) continue;
    Wiped bytes{wholeLines(name, std::move(*decoded))};
    const std::string target = dir() + "/" + name;
    plainly([&] {
      writeFlushed(target + ".new", bytes.b);
      rt::file(target + ".new")->rename(target);
    });
  }
}

rt::Task<void> EngineFiles::fromOlderLayout(DesktopVault& vault) {
  const std::string key = sealedKey();
  const auto type = plainly([&] { return rt::typeOf(key, false); });
  if (type == rt::EntityType::link) {
    plainly([&] { ::unlink(key.c_str()); });
    if (auto held = vault.read("velmo.onion")) {
      auto decoded = rt::fromBase64(held->view());
      if (decoded) {
        Wiped k{std::move(*decoded)};
        writeFlushed(key, k.b);
      }
    }
  } else if (type == rt::EntityType::file) {
    if (isPlainFile(key)) sealPlainKey();
  }
  if (vault.read("velmo.onion")) {
    auto removing = vault.remove("velmo.onion");
    co_await removing;
  }
  engineLeftovers();
  std::vector<std::string> marks;
  for (const auto& p : plainFilesIn(docs_)) {
    if (markName(nameOf(p))) marks.push_back(p);
  }
  if (!marks.empty()) {
    auto state = readMarkState(stateFile()).value_or(MarkMap{});
    for (const auto& p : marks) {
      Wiped bytes{plainly([&] { return rt::file(p)->readAsBytes(); })};
      const auto name = nameOf(p);
      bool replaced = false;
      for (auto& e : state) {
        if (e.first == name) {
          e.second = rt::toBase64(bytes.b);
          replaced = true;
        }
      }
      if (!replaced) state.emplace_back(name, rt::toBase64(bytes.b));
    }
    writeMarkState(stateFile(), state, "new");
    for (const auto& p : marks) zeroAndDelete(p);
  }
}

void EngineFiles::engineLeftovers() {
  plainly([&] {
    const std::string topup = docs_ + "/nostr_topup", here = dir() + "/nostr_topup";
    if (rt::file(topup)->exists() && !rt::file(here)->exists()) {
      Wiped b{rt::file(topup)->readAsBytes()};
      writeFlushed(here + ".new", b.b);
      rt::file(here + ".new")->rename(here);
    }
  });
  for (const char* n : {"nostr_topup", "nostr_topup.tmp", "engine-debug.log"}) {
    const std::string p = docs_ + "/" + n;
    if (plainly([&] { return rt::file(p)->exists(); })) zeroAndDelete(p);
  }
}

bool EngineFiles::keepsCopy(const std::string& tmp, const std::vector<std::uint8_t>& key) {
  if (!plainly([&] { return rt::file(tmp)->exists(); })) return false;
  if (!opensWhole(tmp)) return false;
  if (zeroBlock(key)) return true;
  Wiped held{rt::file(tmp)->readAsBytes()};
  return held.b == key;
}

void EngineFiles::sealPlainKey() {
  const std::string key = sealedKey(), tmp = key + ".new";
  {
    Wiped plain{plainly([&] { return rt::file(key)->readAsBytes(); })};
    if (!keepsCopy(tmp, plain.b)) {
      writeFlushed(tmp, plain.b);
      Wiped back{rt::file(tmp)->readAsBytes()};
      if (back.b != plain.b) throw rt::FileSystemError("not sealed whole", tmp);
    }
  }
  syncFolder(docs_);
  plainly([&] {
    zeroFile(key);
    rt::file(tmp)->rename(key);
  });
}

void EngineFiles::clearMemory() {
  try {
    plainly([&] {
      if (rt::file(plainKey())->exists()) {
        zeroFile(plainKey());
        rt::file(plainKey())->remove();
      }
    });
  } catch (...) {
    traceError("engine key", std::current_exception());
  }
  plainly([&] {
    auto tmp = rt::directory(runtimeTmp());
    if (!tmp->exists()) return;
    std::vector<rt::DirEntry> all;
    try {
      all = tmp->list(true, false);
    } catch (...) {
      return;
    }
    for (const auto& e : all) {
      if (e.type != rt::EntityType::file) continue;
      try {
        zeroFile(e.path);
      } catch (...) {
        // Best-effort zeroing; the removal below takes the file all the same.
      }
    }
    for (const auto& e : tmp->list(false, false)) {
      try {
        if (e.type == rt::EntityType::directory) {
          rt::directory(e.path)->remove(true);
        } else {
          ::unlink(e.path.c_str());
        }
      } catch (...) {
        // Best-effort removal of the engine's temporary files.
      }
    }
  });
}

void EngineFiles::detach() {
  watch_.cancel();
  try {
    keepMarks();
  } catch (...) {
    traceError("engine marks", std::current_exception());
  }
  clearMemory();
}

void EngineFiles::destroy() {
  watch_.cancel();
  clearMemory();
  try {
    plainly([&] {
      for (const auto& p : plainFilesIn(dir())) {
        try {
          zeroFile(p);
        } catch (...) {
          // Best-effort zeroing of each plain file: one that fails does not stop the others.
        }
      }
      // The tor link goes with the folder; what it points to stays.
      if (rt::typeOf(dir() + "/tor", false) == rt::EntityType::link) ::unlink((dir() + "/tor").c_str());
      auto run = rt::directory(runtime_);
      if (run->exists()) run->remove(true);
    });
  } catch (...) {
    traceError("engine destroy", std::current_exception());
  }
}

}  // namespace velmo::desktop
