#include "vault/real_ports.h"

#include "app/db/common.h"
#include "engine/ffi_paths.h"
#include "engine/wrem_engine.h"
#include "runtime/channels.h"
#include "vault/files_work.h"

namespace velmo::vault {

namespace {
std::optional<DecoyEngine::Texts> textsOf(const std::optional<engine::QuietRecord>& r) {
  if (!r) return std::nullopt;
  DecoyEngine::Texts out;
  for (const auto& [k, v] : r->texts) out.emplace(k, std::string(v.view()));
  return out;
}
}  // namespace

std::optional<DecoyEngine::Texts> EngineDecoy::quietIdentity() { return textsOf(engine::_engine().quietIdentity()); }

std::optional<DecoyEngine::Texts> EngineDecoy::quietDescribe(const rt::SecureString& ed, const rt::SecureString& x,
                                                             const rt::SecureString& onion) {
  return textsOf(engine::_engine().quietDescribe(ed.view(), x.view(), onion.view()));
}

std::string EngineDecoy::quietFirstContactPk(const rt::SecureString& x) {
  return engine::_engine().quietFirstContactPk(x.view());
}

std::string EngineDecoy::decoyLaneNew() { return engine::_engine().decoyLaneNew(); }

std::pair<std::string, rt::SecureString> EngineDecoy::vaultKeys() {
  auto pair = engine::_engine().vaultKeys();
  return std::make_pair(pair.pub, pair.priv);
}

std::shared_ptr<ChatMover> SqlChatMovers::mover(DbPtr primary, DbPtr vault) {
  return std::make_shared<SqlMover>(std::move(primary), std::move(vault));
}

Task<void> FileLayerMoves::moveFile(std::string source, std::string target) {
  return vault::moveFile(std::move(source), std::move(target));
}

Task<std::string> DataLayerFolders::documents() { return rt::ready(db::documentsDir()); }
Task<std::string> DataLayerFolders::support() { return rt::ready(std::string()); }
Task<std::string> DataLayerFolders::temporary() { return rt::ready(std::string()); }

Task<std::string> EngineWipe::releaseHandle(std::string handle) {
  std::vector<std::string> args{std::move(handle)};
  return engine::coreCallOnWorker("WremHandleRelease", std::move(args), 75'000, "handle");
}

Task<std::string> EngineWipe::holdEngine() {
  std::vector<std::string> none;
  return engine::coreCallOnWorker("WremWipeHold", std::move(none), 70'000, "tor");
}

Task<std::optional<bool>> PlatformChannel::call(std::string method, codec::Value args) {
  static const rt::MethodChannel channel("wrem/platform");
  auto answer = channel.invokeMethod(method, std::move(args));
  codec::Value v = co_await answer;
  co_return v.asBool();
}

VaultPorts realVaultPorts() {
  VaultPorts p;
  p.decoyEngine = std::make_shared<EngineDecoy>();
  p.movers = std::make_shared<SqlChatMovers>();
  p.files = std::make_shared<FileLayerMoves>();
  return p;
}

WipePorts realWipePorts() {
  WipePorts p;
  p.folders = std::make_shared<DataLayerFolders>();
  p.engine = std::make_shared<EngineWipe>();
  p.platform = std::make_shared<PlatformChannel>();
  return p;
}

}  // namespace velmo::vault
