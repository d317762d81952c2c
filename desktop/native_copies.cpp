#include "desktop/native_copies.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "runtime/encoding.h"
#include "desktop/seal_plain.h"
#include "runtime/files.h"

namespace velmo::desktop {

namespace {
std::atomic<bool> g_no_memfd{false};

void zeroFileInPlace(const std::string& path) {
  auto f = rt::plainFileSystem()->file(path);
  zeroContents(*f);
}

// Copies in 64 KiB blocks, zeroing each block after it is written.
void pump(rt::OpenFile& in, rt::OpenFile& out) {
  std::vector<std::uint8_t> buf(65536);
  try {
    for (;;) {
      const auto n = in.readInto(buf.data(), 65536);
      if (n <= 0) break;
      out.write(buf.data(), n);
      rt::secureZero(buf.data(), static_cast<std::size_t>(n));
    }
  } catch (...) {
    rt::secureZero(buf.data(), buf.size());
    throw;
  }
}

void closeBoth(rt::OpenFile* a, rt::OpenFile* b, std::exception_ptr err) {
  for (auto* f : {a, b}) {
    if (!f) continue;
    try {
      f->close();
    } catch (...) {
      if (!err) err = std::current_exception();
    }
  }
  if (err) std::rethrow_exception(err);
}

// The sealed file at path, copied into the copy (opened raw, emptied).
void fill(const NativeCopy& copy, const std::string& path) {
  auto in = rt::file(path)->open(rt::FileMode::read);
  std::unique_ptr<rt::OpenFile> out;
  std::exception_ptr err;
  try {
    out = rt::plainFileSystem()->file(copy.path())->open(rt::FileMode::writeOnly);
    pump(*in, *out);
  } catch (...) {
    err = std::current_exception();
  }
  closeBoth(in.get(), out.get(), err);
}

// The copy's bytes sealed into the file at path (written through the layer).
void sealFromMem(const NativeCopy& copy, const std::string& path) {
  auto in = rt::plainFileSystem()->file(copy.path())->open(rt::FileMode::read);
  std::unique_ptr<rt::OpenFile> out;
  std::exception_ptr err;
  try {
    out = rt::file(path)->open(rt::FileMode::write);
    pump(*in, *out);
  } catch (...) {
    err = std::current_exception();
  }
  closeBoth(in.get(), out.get(), err);
}

std::unique_ptr<NativeCopy> newCopy(const std::optional<std::string>& folder) {
  try {
    return MemFile::create();
  } catch (const rt::FileSystemError&) {
    if (!folder) throw;
  }
  return DiskCopy::create(*folder);
}
}  // namespace

void MemFile::failForTesting(bool fail) { g_no_memfd = fail; }

MemFile::MemFile(int fd) : fd_(fd), path_("/proc/self/fd/" + std::to_string(fd)) { registerLayerDescriptor(fd); }

std::unique_ptr<MemFile> MemFile::create() {
  const int fd = g_no_memfd ? -1 : ::memfd_create("velmo", MFD_CLOEXEC);
  if (fd < 0) throw rt::FileSystemError("no memfd", "");
  return std::unique_ptr<MemFile>(new MemFile(fd));
}

void MemFile::close() {
  if (closed_) return;
  closed_ = true;
  try {
    zeroFileInPlace(path_);
  } catch (...) {
    // Closing a memory copy: its descriptor goes below all the same.
  }
  forgetLayerDescriptor(fd_);
  ::close(fd_);
}

std::unique_ptr<DiskCopy> DiskCopy::create(const std::string& folder) {
  rt::plainFileSystem()->directory(folder)->create(true);
  const std::string name = rt::toHex(rt::randomBytes(16));
  auto copy = std::unique_ptr<DiskCopy>(new DiskCopy(rt::joinPath(folder, name)));
  rt::plainFileSystem()->file(copy->path())->writeAsBytes({});
  return copy;
}

void DiskCopy::close() {
  if (closed_) return;
  closed_ = true;
  try {
    auto f = rt::plainFileSystem()->file(path_);
    if (!f->exists()) return;
    try {
      zeroFileInPlace(path_);
    } catch (...) {
      // Best-effort zeroing; the removal below takes the copy all the same.
    }
    f->remove();
  } catch (...) {
    // Closing a copy: a failed removal leaves nothing the caller could act on.
  }
}

std::unique_ptr<MemFile> memCopyOf(const std::string& path) {
  auto mem = MemFile::create();
  try {
    fill(*mem, path);
  } catch (...) {
    mem->close();
    throw;
  }
  return mem;
}

rt::Task<void> nativeFilesSealed(std::shared_ptr<SealedAreas> areas, std::vector<std::string> reads,
                                 std::vector<std::string> writes, NativeStep step, std::function<bool()> ok,
                                 std::optional<std::string> copyFolder) {
  std::vector<std::unique_ptr<NativeCopy>> copies;
  std::vector<std::pair<const NativeCopy*, std::string>> outputs;
  std::vector<std::string> readList, writeList;
  auto closeAll = [&] {
    for (auto& c : copies) c->close();
  };
  std::exception_ptr err;
  try {
    for (const auto& p : reads) {
      if (areas->sealedPlace(p) && rt::file(p)->exists()) {
        copies.push_back(newCopy(copyFolder));
        fill(*copies.back(), p);
        readList.push_back(copies.back()->path());
      } else {
        readList.push_back(p);
      }
    }
    for (const auto& p : writes) {
      if (areas->sealedPlace(p)) {
        copies.push_back(newCopy(copyFolder));
        outputs.emplace_back(copies.back().get(), p);
        writeList.push_back(copies.back()->path());
      } else {
        writeList.push_back(p);
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    closeAll();
    std::rethrow_exception(err);
  }
  try {
    auto running = step(std::move(readList), std::move(writeList));
    co_await running;
    if (!ok || ok()) {
      for (const auto& [copy, target] : outputs) {
        if (rt::plainFileSystem()->file(copy->path())->length() > 0) sealFromMem(*copy, target);
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  closeAll();
  if (err) std::rethrow_exception(err);
}

}  // namespace velmo::desktop
