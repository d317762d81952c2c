#include "vault/files_work.h"

#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/secure.h"
#include "vault/shredder.h"

namespace velmo::vault {

std::optional<std::string> chatFilePath(const std::string& path, const db::WremContainer& container) {
  if (path.size() < 2) return std::nullopt;
  const auto slash = path.find('/', 1);
  if (slash == std::string::npos) return std::nullopt;
  const std::string area = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (area != "media" && area != "wallpapers") return std::nullopt;
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    const auto end = name.find('/', start);
    const std::string_view segment =
        std::string_view(name).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (segment == "..") return std::nullopt;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rt::joinPath(rt::joinPath(db::documentsDir(), area + container.folderSuffix()), name);
}

namespace {

// Copies through the file layer to a temporary name, flushed, then renamed into
// place; the temporary copy goes again when any step fails.
void copyInto(const std::string& source, const std::string& target) {
  const std::string tmp = target + ".part-" + rt::toHex(rt::randomBytes(6));
  try {
    auto in = rt::file(source)->open(rt::FileMode::read);
    auto out = rt::file(tmp)->open(rt::FileMode::writeOnly);
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
      const auto n = in->readInto(buf.data(), static_cast<std::int64_t>(buf.size()));
      if (n <= 0) break;
      out->write(buf.data(), n);
    }
    rt::secureZero(buf.data(), buf.size());
    out->flush();
    out->close();
    in->close();
    rt::file(tmp)->rename(target);
  } catch (...) {
    try {
      if (rt::typeOf(tmp, false) != rt::EntityType::notFound) rt::file(tmp)->remove();
    } catch (...) {
      // Cleanup on a path that already failed: the first error is the one rethrown.
    }
    throw;
  }
}

}  // namespace

rt::Task<void> moveFile(std::string source, std::string target) {
  auto making = runBlocking([t = target] { rt::directory(rt::dirName(t))->create(true); });
  co_await making;
  bool copied = false;
  try {
    auto renaming = runBlocking([s = source, t = target] { rt::file(s)->rename(t); });
    co_await renaming;
  } catch (...) {
    if (!isFileLayerError(std::current_exception())) throw;
    copied = true;
  }
  if (!copied) co_return;
  auto copying = runBlocking([s = source, t = target] { copyInto(s, t); });
  co_await copying;
  co_await shredFile(std::move(source));
}

}  // namespace velmo::vault
