#pragma once
// The parts of the vault's and the wipe's ports that this layer serves itself:
// the engine's decoy and vault-key calls, the database core's chat mover, the
// file layer's move, the engine's calls of a wipe, the "wrem/platform" channel
// and the data layer's documents folder.
#include "vault/ports.h"

namespace velmo::vault {

class EngineDecoy final : public DecoyEngine {
 public:
  std::optional<Texts> quietIdentity() override;
  std::optional<Texts> quietDescribe(const rt::SecureString& ed, const rt::SecureString& x,
                                     const rt::SecureString& onion) override;
  std::string quietFirstContactPk(const rt::SecureString& x) override;
  std::string decoyLaneNew() override;
  std::pair<std::string, rt::SecureString> vaultKeys() override;
};

// The database core's chat mover (SqlMover).
class SqlChatMovers final : public ChatMovers {
 public:
  std::shared_ptr<ChatMover> mover(DbPtr primary, DbPtr vault) override;
};

// The file layer's move (a rename, or a whole copy across file systems).
class FileLayerMoves final : public FileMoves {
 public:
  Task<void> moveFile(std::string source, std::string target) override;
};

// The documents folder of the data layer; it knows no support or temporary
// folder (those come from the desktop's folders).
class DataLayerFolders final : public WipeFolders {
 public:
  Task<std::string> documents() override;
  Task<std::string> support() override;
  Task<std::string> temporary() override;
};

// WremHandleRelease (within 75 s) and WremWipeHold (within 70 s) on a worker.
class EngineWipe final : public WipeEngine {
 public:
  Task<std::string> releaseHandle(std::string handle) override;
  Task<std::string> holdEngine() override;
};

// The "wrem/platform" method channel.
class PlatformChannel final : public WipePlatform {
 public:
  Task<std::optional<bool>> call(std::string method, codec::Value args) override;
};

// The NotYet stand-ins with the parts above in place.
VaultPorts realVaultPorts();
WipePorts realWipePorts();

}  // namespace velmo::vault
