#pragma once
// The ports of a wipe that stays (no exit) over three given folders: the
// platform and the engine answer yes, the stores close at once, the side is
// the everyday one. Shared by the loop-gap test and its benchmark.
#include <memory>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "vault/ports.h"

namespace velmo::testing {

class StayingWipeRig final : public vault::WipeForgetting,
                             public vault::WipeStores,
                             public vault::WipeFolders,
                             public vault::WipeSide,
                             public vault::WipeEngine,
                             public vault::WipePlatform,
                             public vault::ProcessExit {
 public:
  StayingWipeRig(std::string docs, std::string support, std::string tmp)
      : docs_(std::move(docs)), support_(std::move(support)), tmp_(std::move(tmp)) {}

  void forget() override {}
  void forgetAllDrafts() override {}
  void stopRepoint() override {}
  rt::Task<void> dropClip() override { return rt::ready(); }
  rt::Task<void> destroyStore() override { return rt::ready(); }
  rt::Task<void> closeDatabases() override { return rt::ready(); }
  rt::Task<std::string> documents() override { return rt::ready(docs_); }
  rt::Task<std::string> support() override { return rt::ready(support_); }
  rt::Task<std::string> temporary() override { return rt::ready(tmp_); }
  bool onDecoySide() override { return false; }
  std::string handleItem() override { return "my_handle"; }
  rt::Task<std::string> releaseHandle(std::string) override { return rt::ready(std::string("ok")); }
  rt::Task<std::string> holdEngine() override { return rt::ready(std::string("ok")); }
  rt::Task<std::optional<bool>> call(std::string, codec::Value) override {
    return rt::ready(std::optional<bool>(true));
  }
  void exit(int status) override { exits.push_back(status); }

  std::vector<int> exits;

  // The wipe's ports over this rig.
  static vault::WipePorts portsOf(const std::shared_ptr<StayingWipeRig>& rig) {
    vault::WipePorts p;
    p.forgetting = rig;
    p.stores = rig;
    p.folders = rig;
    p.side = rig;
    p.engine = rig;
    p.platform = rig;
    p.exit = rig;
    return p;
  }

 private:
  std::string docs_, support_, tmp_;
};

}  // namespace velmo::testing
