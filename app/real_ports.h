#pragma once
// The real implementations of the application core's ports whose subsystems
// exist: the core library's identity, status and network calls, the database
// core's rows and session, the data layer's flags, the desktop's trace, folders,
// window and launch link, and the file layer's shredding.
#include <functional>
#include <memory>
#include <string>

#include "app/ports.h"
#include "runtime/not_yet.h"

namespace velmo::vault {
class VaultRouter;
}

namespace velmo::app {

// The platform of a window embedded through the C entry point: the desktop's
// trace and folders, the window's content container, the GTK clipboard and the
// vault layer's shredder. The desktop start runs its roots in its own window
// host (a class of its own over this one).
class EmbeddedPlatform : public Platform {
 public:
  EmbeddedPlatform();
  void trace(const std::string& line) override;
  std::optional<std::string> traceFolder() override;
  rt::Task<std::string> documentsDir() override;
  rt::Task<std::string> temporaryDir() override;
  bool hasWindow() override;
  void runRoot(ui::El root) override;
  void setClipboard(const std::string& text) override;
  rt::Task<void> shredFile(std::string path) override;
};

// The containers port with the vault router's load and listened keys served
// for real: routerLoad reads the router's table of hidden chats (the boot's
// step), routerListenKeys gives the keys of the hidden chats the router still
// listens on, routerHidesKey whether a key is a hidden chat's (every key
// counts as hidden until the router has loaded). Its other calls go to the
// port it wraps; while the containers are not built whole it still counts as
// their stand-in.
class RouterKeyContainers final : public Containers, public rt::NotYet {
 public:
  using RouterOf = std::function<vault::VaultRouter&()>;
  // router: the router to read (none: the process's one).
  explicit RouterKeyContainers(std::shared_ptr<Containers> rest, RouterOf router = nullptr);
  rt::Task<void> openContainers(AppState& app) override { return rest_->openContainers(app); }
  rt::Task<void> routerLoad() override;
  bool routerHidesKey(const std::string& key) override;
  std::vector<std::string> routerListenKeys() override;
  rt::Task<void> repairVaultMoves() override { return rest_->repairVaultMoves(); }
  rt::Task<void> unsealOne() override { return rest_->unsealOne(); }
  bool quietContainer() override { return rest_->quietContainer(); }
  bool vaultOpen() override { return rest_->vaultOpen(); }
  bool decoyVaultOnDisk() override { return rest_->decoyVaultOnDisk(); }
  bool movedAway() override { return rest_->movedAway(); }
  std::string sessionId() override { return rest_->sessionId(); }
  int sessionRevision() override { return rest_->sessionRevision(); }
  std::string containerItem(const std::string& name) override { return rest_->containerItem(name); }
  rt::Task<void> wipeWrem() override { return rest_->wipeWrem(); }
  rt::Task<void> finishEndedWipes(std::string db) override { return rest_->finishEndedWipes(std::move(db)); }
  // The picker copies are the media layer's.
  rt::Task<void> dropPickerCopies() override;

 private:
  std::shared_ptr<Containers> rest_;
  RouterOf router_;
};

// Fills the ports whose real implementations exist: the embedded platform, the
// core library, the database core, the launch tidying's rows,
// the data layer's flags, the desktop's links and the vault router's keys. With network off the core
// library's network stays at NotYet (a development run without a network).
void addRealPorts(AppPorts& ports, bool network = true);

// The temporary folder the platform answers.
void setTemporaryDirectory(std::string dir);

}  // namespace velmo::app
