#include "desktop/open_seal.h"

#include <cstring>

#include "app/db/container.h"
#include "desktop/engine_files.h"
#include "desktop/native_copies.h"
#include "desktop/paths.h"
#include "desktop/platform_answers.h"
#include "desktop/seal_plain.h"
#include "desktop/sealed_format.h"
#include "desktop/sealed_io.h"
#include "desktop/trace.h"
#include "desktop/vault.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"

namespace velmo::desktop {

namespace {
std::shared_ptr<SealState>& currentSeal() {
  static auto* s = new std::shared_ptr<SealState>();
  return *s;
}

const db::WremContainer* containerOfSuffix(const std::string& suffix) {
  for (const auto* c : {&db::WremContainer::everyday(), &db::WremContainer::quiet(), &db::WremContainer::vault(),
                        &db::WremContainer::decoyVault()}) {
    if (c->folderSuffix() == suffix) return c;
  }
  return nullptr;
}

const db::WremContainer* containerOfId(const std::string& id) {
  for (const auto* c : {&db::WremContainer::everyday(), &db::WremContainer::quiet(), &db::WremContainer::vault(),
                        &db::WremContainer::decoyVault()}) {
    if (c->id == id) return c;
  }
  return nullptr;
}

// The sealed layer as the runtime's port: filled in as openSeal brings each
// part up; a part not up yet answers as the plain behaviour would.
class DeskSealedLayer final : public rt::SealedLayer {
 public:
  DeskSealedLayer(std::shared_ptr<SealedAreas> areas, std::optional<std::string> copyFolder, std::string dataDir)
      : areas_(std::move(areas)), copyFolder_(std::move(copyFolder)), dataDir_(std::move(dataDir)) {}

  rt::Task<void> runJob(Job job) override { return runSealed(std::move(job)); }
  rt::Task<void> nativeFiles(std::vector<std::string> reads, std::vector<std::string> writes, NativeStep step,
                             std::function<bool()> ok) override {
    return nativeFilesSealed(areas_, std::move(reads), std::move(writes), std::move(step), std::move(ok),
                             copyFolder_);
  }
  std::optional<std::string> engineDir(const std::string&) override {
    if (!engine_) return std::nullopt;
    return engine_->dir();
  }
  rt::Task<std::string> startEngine(std::string folder, EngineStart start) override {
    if (!engine_) return start(std::move(folder));
    return engine_->start(std::move(start));
  }
  rt::Task<std::string> diskTmp() override {
    const std::string path = dataDir_ + "/tmp";
    if (!makePrivateDir(path)) throw rt::FileSystemError("cannot make the folder private", path);
    co_return path;
  }
  void dbOpened(const std::string& id, const std::string& suffix, const rt::SecureString& key) override {
    if (keys_) keys_->opened(id, suffix, key.view());
  }
  void dbClosed(const std::string& id) override {
    if (!keys_) return;
    std::optional<std::string> suffix;
    if (const auto* c = containerOfId(id)) suffix = c->folderSuffix();
    keys_->closed(id, suffix);
  }
  void containersSwept() override {
    if (docs_) makePlaceholders(*docs_);
  }

  void useKeys(std::shared_ptr<ContainerKeys> keys) { keys_ = std::move(keys); }
  void usePlaceholders(std::string docs) { docs_ = std::move(docs); }
  void useEngine(std::shared_ptr<EngineFiles> engine) { engine_ = std::move(engine); }

 private:
  std::shared_ptr<SealedAreas> areas_;
  std::optional<std::string> copyFolder_;
  std::string dataDir_;
  std::shared_ptr<ContainerKeys> keys_;
  std::optional<std::string> docs_;
  std::shared_ptr<EngineFiles> engine_;
};
}  // namespace

std::shared_ptr<SealState> sealState() { return currentSeal(); }

rt::Task<rt::SecureBytes> filesKeyFrom(DesktopVault& vault) {
  if (auto held = vault.read("velmo.files")) {
    auto decoded = rt::fromBase64(held->view());
    if (!decoded || decoded->size() != 32) {
      if (decoded) rt::secureZero(*decoded);
      throw std::runtime_error("the files key in the vault is damaged");
    }
    co_return rt::SecureBytes::takeFrom(*decoded);
  }
  auto key = rt::randomSecret(32);
  std::string text = rt::toBase64(key.span());
  auto writing = vault.write("velmo.files", rt::SecureString::takeFrom(text));
  co_await writing;
  co_return key;
}

rt::SecureBytes mediaKeyOf(std::string_view dbKey, std::string_view containerId) {
  rt::SecureBytes out(32);
  hmacSha256(rt::bytesOf(dbKey), {rt::bytesOf(kMediaLabel), rt::bytesOf(containerId)}, out.data());
  return out;
}

std::string sweptEntry(const std::string& area) { return "velmo.swept." + area; }

rt::Task<void> sweepArea(std::shared_ptr<SealedAreas> areas, DesktopVault& vault, std::string area,
                         std::vector<std::string> folders) {
  if (areas->swept(area)) co_return;
  try {
    for (const auto& folder : folders) {
      auto job = sealUnderJob(folder);
      co_await job;
    }
    auto writing = vault.write(sweptEntry(area), rt::SecureString("1"));
    co_await writing;
    areas->markSwept(area);
  } catch (...) {
    traceError("sweep", std::current_exception());
  }
}

// ---- ContainerKeys ----------------------------------------------------------------------

void ContainerKeys::opened(const std::string& id, const std::string& suffix, std::string_view keyText) {
  const int n = counts_.count(id) ? counts_[id] : 0;
  counts_[id] = n + 1;
  suffixes_[id] = suffix;
  if (n >= 1) return;
  areas_->putKey(suffix, mediaKeyOf(keyText, id));
  if (onOpened) onOpened(suffix);
}

void ContainerKeys::closed(const std::string& id, const std::optional<std::string>& suffix) {
  const int n = counts_.count(id) ? counts_[id] : 0;
  if (n <= 1) {
    std::optional<std::string> removed;
    if (auto it = suffixes_.find(id); it != suffixes_.end()) removed = it->second;
    counts_.erase(id);
    suffixes_.erase(id);
    const auto which = removed ? removed : suffix;
    if (which) areas_->removeKey(*which);  // zeroed there
  } else {
    counts_[id] = n - 1;
  }
}

void ContainerKeys::closeAll() {
  areas_->clearKeys();
  counts_.clear();
  suffixes_.clear();
}

int ContainerKeys::count(const std::string& id) const {
  auto it = counts_.find(id);
  return it == counts_.end() ? 0 : it->second;
}

// ---- openSeal -----------------------------------------------------------------------------

rt::Task<std::shared_ptr<SealState>> openSeal(DesktopHost& host, const DesktopPaths& paths, std::string dataDir,
                                              std::optional<std::string> runtimeDir, DesktopVault& vault) {
  auto docsAsked = paths.getApplicationDocumentsPath();
  const std::string docs = co_await docsAsked;
  auto supportAsked = paths.getApplicationSupportPath();
  const std::string support = co_await supportAsked;
  if (docs.empty() || support.empty()) throw std::runtime_error("no documents or support folder");
  std::optional<std::string> tmp;
  if (runtimeDir) {
    auto tmpAsked = paths.getTemporaryPath();
    tmp = co_await tmpAsked;
  }

  auto state = std::make_shared<SealState>();
  state->areas = std::make_shared<SealedAreas>(docs, tmp, support);
  auto keyAsked = filesKeyFrom(vault);
  rt::SecureBytes files = co_await keyAsked;
  state->areas->setFiles(std::move(files));
  state->io = std::make_shared<SealedIO>(state->areas, engineChunkCrypto());
  rt::setProcessFileSystem(state->io);
  currentSeal() = state;

  std::optional<std::string> copyFolder;
  if (!runtimeDir) copyFolder = dataDir + "/tmp/native";

  auto areas = state->areas;
  auto layer = std::make_shared<DeskSealedLayer>(areas, copyFolder, dataDir);
  rt::setSealedLayer(layer);

  for (const char* area : {"", "_k2", "_k3", "_k4", "*"}) {
    if (vault.read(sweptEntry(area))) state->areas->markSwept(area);
  }

  state->keys = std::make_shared<ContainerKeys>(state->areas);
  DesktopVault* v = &vault;
  auto sweeps = std::weak_ptr<SealState>(state);
  state->keys->onOpened = [areas, v, docs, sweeps](const std::string& suffix) {
    std::vector<std::string> folders{docs + "/media" + suffix, docs + "/wallpapers" + suffix};
    auto sweeping = sweepArea(areas, *v, suffix, std::move(folders));
    if (auto s = sweeps.lock()) s->sweeps.push_back(sweeping);
  };
  auto keys = state->keys;
  layer->useKeys(keys);

  state->areas->setKeyLookup([v](const std::string& area) -> std::optional<rt::SecureBytes> {
    if (area != "" && area != "_k2") return std::nullopt;
    const auto* c = containerOfSuffix(area);
    if (!c || !c->hasKeyItem() || !v->isOpen()) return std::nullopt;
    auto held = v->read(c->keyItem);
    if (!held) return std::nullopt;
    return mediaKeyOf(held->view(), c->id);
  });

  {
    std::vector<std::string> folders{support, docs + "/restore_stage", docs + "/restore_hidden"};
    state->sweeps.push_back(sweepArea(state->areas, vault, "*", std::move(folders)));
  }

  makePlaceholders(docs);
  layer->usePlaceholders(docs);

  auto wipeSecrets = host.onWipeSecrets;
  const std::string engineRuntime = runtimeDir ? *runtimeDir : dataDir + "/tmp";
  state->engine = std::make_shared<EngineFiles>(docs, support, engineRuntime);
  auto preparing = state->engine->prepare(vault);
  co_await preparing;
  state->engine->watch(vault);

  auto engine = state->engine;
  layer->useEngine(engine);

  host.onWipeSecrets = [keys, areas, wipeSecrets] {
    keys->closeAll();
    areas->setFiles(std::nullopt);
    if (wipeSecrets) wipeSecrets();
  };
  host.onWipeEngine = [engine] { engine->destroy(); };
  host.onDetach = [engine, keys, areas] {
    try {
      engine->detach();
    } catch (...) {
      traceError("engine detach", std::current_exception());
    }
    keys->closeAll();
    areas->setFiles(std::nullopt);
  };
  co_return state;
}

}  // namespace velmo::desktop
