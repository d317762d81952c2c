#include "desktop/seal_plain.h"

#include <algorithm>

#include "desktop/paths.h"
#include "desktop/sealed_format.h"
#include "desktop/sealed_io.h"
#include "runtime/files.h"

namespace velmo::desktop {

namespace {
constexpr std::string_view kTmpSuffix = ".sealing";

bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}


void closeQuietly(rt::OpenFile* f) {
  if (!f) return;
  try {
    f->close();
  } catch (...) {
    // Closing on a cleanup path; the caller reports its own failure.
  }
}

// Moves the sealed temporary over its plain source: folder synced, plain bytes
// zeroed, then the raw rename.
void replaceWith(const std::string& tmp, const std::string& path) {
  syncFolder(rt::dirName(path));
  rt::rawFileAccess([&] {
    zeroFile(path);
    rt::file(tmp)->rename(path);
  });
}
}  // namespace

bool zeroBlock(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    const auto block = bytes.subspan(at, std::min<std::size_t>(16, bytes.size() - at));
    if (std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; })) return true;
  }
  return false;
}

bool isPlainFile(const std::string& path) {
  return rt::rawFileAccess([&] {
    auto f = rt::file(path);
    if (f->length() == 0) return false;
    auto in = f->open(rt::FileMode::read);
    std::vector<std::uint8_t> head;
    try {
      head = in->read(kSealedHeader);
    } catch (...) {
      closeQuietly(in.get());
      throw;
    }
    in->close();
    return !isSealedHead(head);
  });
}

void zeroContents(rt::File& f) {
  const std::int64_t n = f.length();
  auto out = f.open(rt::FileMode::append);
  std::exception_ptr err;
  try {
    out->setPosition(0);
    std::vector<std::uint8_t> zeros(65536, 0);
    for (std::int64_t done = 0; done < n;) {
      const std::int64_t c = std::min<std::int64_t>(65536, n - done);
      out->write(zeros.data(), c);
      done += c;
    }
    out->flush();
  } catch (...) {
    err = std::current_exception();
  }
  try {
    out->close();
  } catch (...) {
    if (!err) err = std::current_exception();
  }
  if (err) std::rethrow_exception(err);
}

void zeroFile(const std::string& path) {
  auto f = rt::file(path);
  if (!f->exists()) return;
  zeroContents(*f);
}

void dropTmp(const std::string& path) {
  try {
    rt::rawFileAccess([&] {
      auto f = rt::file(path);
      if (f->exists()) f->remove();
    });
  } catch (...) {
    // Best-effort delete of a temporary file.
  }
}

bool opensWhole(const std::string& path) {
  const std::int64_t n = rt::rawFileAccess([&] { return rt::file(path)->length(); });
  if (n == 0) return false;
  if (isPlainFile(path)) return false;
  try {
    auto in = rt::file(path)->open(rt::FileMode::read);
    std::vector<std::uint8_t> buf(65536);
    try {
      while (in->readInto(buf.data(), 65536) > 0) {
      }
    } catch (...) {
      rt::secureZero(buf.data(), buf.size());
      closeQuietly(in.get());
      throw;
    }
    rt::secureZero(buf.data(), buf.size());
    in->close();
    return true;
  } catch (const SealedDamaged&) {
    return false;
  } catch (const SealedLocked&) {
    return false;
  } catch (const rt::FileSystemError&) {
    return false;
  }
}

void sealOne(const std::string& path) {
  const std::string tmp = path + std::string(kTmpSuffix);
  try {
    auto in = rt::rawFileAccess([&] { return rt::file(path)->open(rt::FileMode::read); });
    std::unique_ptr<rt::OpenFile> out;
    std::exception_ptr err;
    try {
      out = rt::file(tmp)->open(rt::FileMode::write);
      std::vector<std::uint8_t> buf(65536);
      for (;;) {
        const auto n = in->readInto(buf.data(), 65536);
        if (n <= 0) break;
        out->write(buf.data(), n);
        rt::secureZero(buf.data(), static_cast<std::size_t>(n));
      }
      out->flush();
    } catch (...) {
      err = std::current_exception();
    }
    if (out) {
      try {
        out->close();
      } catch (...) {
        if (!err) err = std::current_exception();
      }
    }
    closeQuietly(in.get());
    if (err) std::rethrow_exception(err);
  } catch (...) {
    dropTmp(tmp);
    throw;
  }
  if (!opensWhole(tmp)) {
    dropTmp(tmp);
    throw rt::FileSystemError("not sealed whole", tmp);
  }
  replaceWith(tmp, path);
}

SealSweep sealPlainUnder(const std::string& folder) {
  SealSweep sweep;
  if (!rt::rawFileAccess([&] { return rt::directory(folder)->exists(); })) return sweep;
  std::shared_ptr<SealedAreas> areas;
  if (auto io = currentSealedIO()) areas = io->areas();
  std::vector<std::string> files;
  rt::rawFileAccess([&] {
    for (const auto& e : rt::directory(folder)->list(true, false)) {
      if (e.type == rt::EntityType::file) files.push_back(e.path);
    }
  });
  std::stable_partition(files.begin(), files.end(), [](const std::string& p) { return endsWith(p, kTmpSuffix); });
  for (const auto& p : files) {
    if (areas && !areas->sealedPlace(p)) continue;
    try {
      if (endsWith(p, kTmpSuffix)) {
        const std::string source = p.substr(0, p.size() - kTmpSuffix.size());
        if (opensWhole(p)) {
          replaceWith(p, source);
          ++sweep.resumed;
        } else {
          dropTmp(p);
        }
      } else {
        const bool plain = rt::rawFileAccess([&] { return rt::file(p)->exists(); }) && isPlainFile(p);
        if (plain) {
          sealOne(p);
          ++sweep.sealed;
        }
      }
    } catch (...) {
      // File-layer errors count the file as failed; others end the sweep.
      if (!isFileLayerError(std::current_exception())) throw;
      ++sweep.failed;
    }
  }
  if (sweep.failed > 0) throw rt::FileSystemError(std::to_string(sweep.failed) + " stayed plain", folder);
  return sweep;
}

rt::Task<SealSweep> sealUnderJob(std::string folder) {
  return runSealed([folder] { return sealPlainUnder(folder); });
}

void makePlaceholders(const std::string& docs) {
  rt::rawFileAccess([&] {
    for (const char* k : {"2", "3", "4"}) {
      const std::string file = rt::joinPath(docs, std::string("k") + k + ".db");
      auto f = rt::file(file);
      if (!f->exists()) {
        std::uint8_t b = 0;
        do {
          rt::randomFill(&b, 1);
        } while (b >= 240);
        const int blocks = 40 + b % 80;
        auto out = f->open(rt::FileMode::writeOnly);
        std::exception_ptr err;
        try {
          for (int i = 0; i < blocks; ++i) out->write(rt::randomBytes(4096));
          out->flush();
        } catch (...) {
          err = std::current_exception();
        }
        try {
          out->close();
        } catch (...) {
          if (!err) err = std::current_exception();
        }
        if (err) std::rethrow_exception(err);
      }
      for (const char* stem : {"media_k", "wallpapers_k"}) {
        rt::directory(rt::joinPath(docs, std::string(stem) + k))->create(true);
      }
    }
  });
}

}  // namespace velmo::desktop
