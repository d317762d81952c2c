#include "media/file_copy.h"

#include <exception>

#include "runtime/files.h"
#include "vault/shredder.h"

namespace velmo::media {

void copyFileThrough(const std::string& from, const std::string& to) {
  auto out = rt::file(to)->open(rt::FileMode::writeOnly);
  std::exception_ptr failure;
  try {
    rt::file(from)->readChunks([&](std::span<const std::uint8_t> block) {
      out->write(block);
      return true;
    });
    out->flush();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    out->close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void moveOrCopy(const std::string& from, const std::string& to) {
  try {
    rt::file(from)->rename(to);
    return;
  } catch (...) {
    if (!vault::isFileLayerError(std::current_exception())) throw;
  }
  copyFileThrough(from, to);
  // Outside the shredder's folders the source is still removed: a moved file
  // must not stay behind in plain.
  if (!vault::shredNow(from) && rt::typeOf(from, false) != rt::EntityType::notFound) rt::file(from)->remove();
}

}  // namespace velmo::media
