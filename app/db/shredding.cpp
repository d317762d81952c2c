#include "app/db/shredding.h"

#include "app/db/common.h"

namespace velmo::db {
namespace {

// Until the vault layer's shredder is installed: nothing is erased, and the
// first request says so.
class NotYetShredder final : public FileShredder {
 public:
  Task<void> shred(std::string) override {
    if (!told_) {
      told_ = true;
      note("shred: no shredder installed, files stay");
    }
    return rt::ready();
  }

 private:
  bool told_ = false;
};

std::shared_ptr<FileShredder>& shredderSlot() {
  static std::shared_ptr<FileShredder> s;
  return s;
}

std::shared_ptr<FileShredder> currentShredder() {
  static const std::shared_ptr<FileShredder> notYet = std::make_shared<NotYetShredder>();
  auto s = shredderSlot();
  return s ? s : notYet;
}

}  // namespace

void installFileShredder(std::shared_ptr<FileShredder> shredder) { shredderSlot() = std::move(shredder); }

Task<void> shredAfterCommit(std::vector<std::string> paths) {
  for (auto& path : paths) {
    std::exception_ptr err;
    try {
      auto shredder = currentShredder();  // kept while its shred runs
      auto shredding = shredder->shred(std::move(path));
      co_await shredding;
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("shred: not done (" + errorType(err) + ")");
  }
}

}  // namespace velmo::db
