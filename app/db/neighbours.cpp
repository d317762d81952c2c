#include "app/db/neighbours.h"

#include "runtime/files.h"

namespace velmo::db {

Neighbours& neighbours() {
  static Neighbours* n = [] {
    auto* x = new Neighbours();
    x->readFile = [](const std::string& path) -> std::optional<Blob> {
      try {
        return rt::file(path)->readAsBytes();
      } catch (const rt::FileSystemError&) {
        return std::nullopt;
      }
    };
    return x;
  }();
  return *n;
}

}  // namespace velmo::db
