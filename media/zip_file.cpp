// The ZIP directory of a file of the file layer: the tail read where the
// caller runs, the directory read and walked on a worker.
#include "media/zip_dir.h"

#include <algorithm>

#include "runtime/files.h"
#include "runtime/worker.h"

namespace velmo::media {

namespace {
std::vector<std::uint8_t> readAtOf(rt::OpenFile& f, std::uint64_t pos, std::uint64_t n) {
  f.setPosition(static_cast<std::int64_t>(pos));
  return f.read(static_cast<std::int64_t>(n));
}
}  // namespace

rt::Task<ZipDir> zipDirOf(std::string path) {
  ZipPlan plan;
  {
    auto f = rt::file(path)->open(rt::FileMode::read);
    struct Closer {
      rt::OpenFile& f;
      ~Closer() { f.close(); }
    } closer{*f};
    const std::int64_t length = f->length();
    if (length < 0) throw rt::FileSystemError("no length", path);
    const std::uint64_t len = static_cast<std::uint64_t>(length);
    const std::uint64_t t = std::min(len, kZipTail);
    const std::vector<std::uint8_t> tail = readAtOf(*f, len - t, t);
    if (tail.size() != t) throw rt::FileSystemError("short read", path);
    plan = zipPlanOf(tail, len, [&](std::uint64_t pos, std::uint64_t n) { return readAtOf(*f, pos, n); });
  }
  if (!plan.listable) co_return plan.fallback;
  const ZipPlan p = plan;
  auto listing = [path, p]() -> ZipDir {
        auto f = rt::file(path)->open(rt::FileMode::read);
        std::vector<std::uint8_t> bytes = readAtOf(*f, p.start, p.size);
        f->close();
        if (bytes.size() != p.size) return p.fallback;
        auto names = zipNamesIn(bytes, p.count);
        if (!names) return p.fallback;
        return ZipDir{std::move(names), false};
      };
  rt::Task<ZipDir> walk = rt::onWorker(std::move(listing));
  ZipDir dir = co_await walk;
  co_return dir;
}

}  // namespace velmo::media
