#include "runtime/sealed_layer.h"

#include <mutex>

namespace velmo::rt {
namespace {
std::mutex g_mu;
std::shared_ptr<SealedLayer>& slot() {
  static auto* s = new std::shared_ptr<SealedLayer>();
  return *s;
}
}  // namespace

void setSealedLayer(std::shared_ptr<SealedLayer> layer) {
  std::lock_guard<std::mutex> lock(g_mu);
  slot() = std::move(layer);
}

std::shared_ptr<SealedLayer> sealedLayer() {
  std::lock_guard<std::mutex> lock(g_mu);
  return slot();
}

std::string engineDir(const std::string& folder) {
  if (auto layer = sealedLayer()) {
    if (auto dir = layer->engineDir(folder)) return *dir;
  }
  return folder;
}

Task<std::string> startEngineIn(std::string folder, SealedLayer::EngineStart start) {
  if (auto layer = sealedLayer()) return layer->startEngine(std::move(folder), std::move(start));
  return start(std::move(folder));
}

Task<std::string> diskTmpOr(std::string fallback) {
  if (auto layer = sealedLayer()) return layer->diskTmp();
  return ready(std::move(fallback));
}

void dbOpened(const std::string& containerId, const std::string& suffix, const SecureString& key) {
  if (auto layer = sealedLayer()) layer->dbOpened(containerId, suffix, key);
}

void dbClosed(const std::string& containerId) {
  if (auto layer = sealedLayer()) layer->dbClosed(containerId);
}

void containersSwept() {
  if (auto layer = sealedLayer()) layer->containersSwept();
}

}  // namespace velmo::rt
