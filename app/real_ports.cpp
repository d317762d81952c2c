// The ports whose subsystems exist, served for real: the core library's
// identity, status and relay calls, the database core's rows and session, the
// data layer's flags, the desktop's trace, engine files and launch link, and
// the file layer's shredding.
#include "app/real_ports.h"


#include <gtk/gtk.h>

#include <algorithm>
#include <sstream>

#include "app/app_state.h"
#include "app/core_functions.h"
#include "app/media_ports.h"
#include "media/picks.h"
#include "app/db/common.h"
#include "app/db/ports.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/desk_links.h"
#include "app/embedding.h"
#include "app/not_yet_ports.h"
#include "desktop/mode_hooks.h"
#include "desktop/trace.h"
#include "engine/ffi_paths.h"
#include "engine/relay_traffic.h"
#include "engine/route.h"
#include "engine/wrem_engine.h"
#include "runtime/native_text.h"
#include "runtime/sealed_layer.h"
#include "ui/gtk_host.h"
#include "vault/router.h"
#include "vault/shredder.h"

namespace velmo::app {

namespace {
std::string& tmpSlot() {
  static std::string t;
  return t;
}

engine::WremEngine& eng() { return engine::_engine(); }

std::shared_ptr<const db::Session> sessionOf(const SessionToken& t) {
  auto s = std::static_pointer_cast<const db::Session>(t);
  if (!s) throw std::logic_error("no session");
  return s;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// ---- the core library ---------------------------------------------------------------------------

class EngineCoreLibrary final : public CoreLibrary {
 public:
  std::string generateIdentity() override { return eng().generateIdentity(); }
  rt::SecureString myEdPrivkey() override { return eng().myEdPrivkey(); }
  rt::SecureString myXPrivkey() override { return eng().myXPrivkey(); }
  std::string restoreIdentity(const rt::SecureString& ed, const rt::SecureString& x) override {
    return eng().restoreIdentity(ed.view(), x.view());
  }
  std::string myXPubkey() override { return eng().myXPubkey(); }
  bool startCaught() override {
    try {
      auto& e = eng();
      return engineTake(e.bound(e._startCaught)()) != "0";
    } catch (...) {
      return true;
    }
  }
  std::vector<std::string> startSteps() override {
    auto& e = eng();
    return linesOf(engineTake(e.bound(e._startSteps)()));
  }
  std::string getStatus() override { return engine::getStatus(eng()); }
  std::string bridgeStatus() override {
    auto& e = eng();
    return engineTake(e.bound(e._bridgeStatus)());
  }
  bool traceCrash(const std::string& path) override {
    try {
      auto fn = eng().eachCall<char*(const char*)>("WremTraceCrash");
      const std::string a = engineTake(fn(path.c_str()));
      return a == "ok" || a == "true" || a == "1";
    } catch (...) {
      return false;
    }
  }
  std::string relaysFor(const std::string& mode) override { return engine::relaysFor(mode); }
  TorStatus takeTorStatus(const std::string& line) override { return engine::parseTorStatus(line); }
};

class EngineNetwork final : public Network {
 public:
  EngineNetwork() {
    // The first-contact listening of invites whose outgoing hellos the rows dropped ends.
    helloListens_ = engine::endDroppedHelloListens();
  }
  std::vector<std::string> drainInbox() override { return engine::drainInbox(eng()); }
  engine::RelayPoll nostrPoll() override { return engine::nostrPoll(eng()); }
  std::string nostrAck(const std::string& token, const std::vector<std::int64_t>& failed,
                       const std::vector<std::string>& heldTexts,
                       const std::vector<std::int64_t>& heldPlaces) override {
    return engine::nostrAck(eng(), token, failed, heldTexts, heldPlaces);
  }
  void setTransportMode(const std::string& mode) override { engine::setTransportMode(eng(), mode); }
  void nostrInit(const std::string& relays) override { engine::nostrInit(eng(), relays); }
  rt::Task<std::string> startListener(std::string folder) override {
    return rt::startEngineIn(std::move(folder),
                             [](std::string f) { return engine::startListenerOnWorker(std::move(f)); });
  }
  rt::Task<std::string> torControl(std::string name) override { return torCtlOnWorker(std::move(name)); }

 private:
  rt::Subscription helloListens_;
};

// ---- the database core --------------------------------------------------------------------------

class DbStore final : public Store {
 public:
  rt::Task<IdentityRow> loadIdentity() override {
    auto loading = db::liveDb()->loadIdentity();
    std::optional<Row> row = co_await loading;
    IdentityRow out;
    if (!row) co_return out;
    out.id = row->textOf("id");
    out.edPriv = row->takeSecret("ed_priv");
    out.xPriv = row->takeSecret("x_priv");
    co_return out;
  }
  rt::Task<void> saveIdentity(std::string id, rt::SecureString ed, rt::SecureString x) override {
    auto saving = db::liveDb()->saveIdentity(id, ed, x);
    co_await saving;
  }
  bool everydayOpen() override { return db::liveDb()->isOpen(); }
  rt::Task<void> everydayDb() override {
    auto opening = db::liveDb()->open();
    co_await opening;
  }
  SessionToken currentSession() override { return db::currentSession(); }
  rt::Task<Rows> sessionContacts(SessionToken session) override { return sessionOf(session)->contacts(); }
  rt::Task<std::map<std::string, Row>> lastMessages(SessionToken session) override {
    return sessionOf(session)->lastMessages();
  }
  rt::Task<std::int64_t> pendingRequestCount(SessionToken session) override {
    return sessionOf(session)->pendingRequestCount();
  }
  bool chatInVault(SessionToken t, const std::string& id) override {
    auto session = std::static_pointer_cast<const db::Session>(t);
    return session && session->vault() && &session->ofChat(id) == session->vault().get();
  }
  bool groupInVault(SessionToken t, const std::string& id) override {
    auto session = std::static_pointer_cast<const db::Session>(t);
    return session && session->vault() && &session->ofGroup(id) == session->vault().get();
  }
  // Closes the open container databases (everyday, the session's, its vault),
  // each once; a failure of one does not stop the others.
  rt::Task<int> shutDatabases() override {
    std::vector<std::shared_ptr<db::WremDb>> dbs{db::liveDb()};
    if (auto s = db::currentSession()) {
      dbs.push_back(s->primary());
      dbs.push_back(s->vault());
    }
    int closed = 0;
    std::vector<const void*> seen;
    for (auto& d : dbs) {
      if (!d || std::find(seen.begin(), seen.end(), d.get()) != seen.end()) continue;
      seen.push_back(d.get());
      try {
        auto closing = d->close();
        co_await closing;
        ++closed;
      } catch (...) {
        desktop::traceError("close database", std::current_exception());
      }
    }
    co_return closed;
  }
};

// The launch tidying's rows live in the everyday database; the others answer none.
class DbLaunchTidy final : public LaunchTidy {
 public:
  rt::Task<std::vector<std::string>> dropGroupLeftovers(std::string dbId) override {
    if (dbId != kEverydayDb) return rt::ready(std::vector<std::string>());
    return db::liveDb()->dropGroupLeftovers();
  }
  rt::Task<std::vector<std::string>> unnamedMedia(std::string dbId, std::int64_t cutOff) override {
    if (dbId != kEverydayDb) return rt::ready(std::vector<std::string>());
    return db::liveDb()->unnamedMedia(cutOff);
  }
  std::string mediaDir(std::string dbId) override {
    return dbId == kEverydayDb ? db::WremContainer::everyday().madeFolder("media") : std::string();
  }
};

class DbDataFlags final : public DataFlags {
 public:
  bool wipeBegun() override { return db::wipeStarted(); }
  bool backupBusy() override { return db::backupsInFlight() > 0 || db::restoreRunning(); }
};

// ---- the desktop's links ------------------------------------------------------------------------

class DeskLinkSource final : public LinkSource {
 public:
  // The desktop's first link is its launch link (takeDeskLaunchLink); it has no
  // platform link source of a phone.
  rt::Task<std::optional<std::string>> initialLink() override { return rt::ready(std::optional<std::string>()); }
  std::optional<std::string> takeDeskLaunchLink() override { return desktop::takeDeskLaunchLink(); }
  rt::Subscription listenLinks(std::function<void(const std::string&)> link) override {
    return listenDeskLinks(std::move(link));
  }
};

}  // namespace

// ---- the embedded platform ----------------------------------------------------------------------

EmbeddedPlatform::EmbeddedPlatform() = default;
void EmbeddedPlatform::trace(const std::string& line) { desktop::trace(line); }
std::optional<std::string> EmbeddedPlatform::traceFolder() { return desktop::traceDir(); }
rt::Task<std::string> EmbeddedPlatform::documentsDir() { return rt::ready(db::documentsDir()); }
rt::Task<std::string> EmbeddedPlatform::temporaryDir() { return rt::ready(tmpSlot()); }
bool EmbeddedPlatform::hasWindow() { return embedding() != nullptr && embedding()->content != nullptr; }
void EmbeddedPlatform::runRoot(ui::El root) {
  if (auto* e = embedding()) {
    if (e->content) ui::GtkHost::attach(e->content, std::move(root));
  }
}
void EmbeddedPlatform::setClipboard(const std::string& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), int(text.size()));
}
rt::Task<void> EmbeddedPlatform::shredFile(std::string path) { return vault::shredFile(std::move(path)); }

void setTemporaryDirectory(std::string dir) {
  tmpSlot() = std::move(dir);
  vault::addShredRoot(tmpSlot());  // the hand-over copies and voice leftovers live there
}

RouterKeyContainers::RouterKeyContainers(std::shared_ptr<Containers> rest, RouterOf router)
    : rt::NotYet("Containers"), rest_(std::move(rest)), router_(std::move(router)) {
  if (!rest_) rest_ = notYetContainers();
  if (!router_) router_ = []() -> vault::VaultRouter& { return vault::vaultRouter(); };
}

rt::Task<void> RouterKeyContainers::routerLoad() { return router_().load(); }

rt::Task<void> RouterKeyContainers::dropPickerCopies() { return media::dropPickerCopies(); }

bool RouterKeyContainers::routerHidesKey(const std::string& key) {
  const vault::VaultRouter& router = router_();
  // Before the router has read its hidden chats no key can be cleared.
  if (!router.loaded()) return true;
  return router.hidesKey(key);
}

std::vector<std::string> RouterKeyContainers::routerListenKeys() {
  std::vector<std::string> keys;
  for (const auto& [key, peer] : router_().listenFor()) keys.push_back(key);
  return keys;
}

void addRealPorts(AppPorts& ports, bool network) {
  ports.platform = std::make_shared<EmbeddedPlatform>();
  ports.core = std::make_shared<EngineCoreLibrary>();
  if (network) ports.network = std::make_shared<EngineNetwork>();
  ports.store = std::make_shared<DbStore>();
  ports.tidy = std::make_shared<DbLaunchTidy>();
  ports.flags = std::make_shared<DbDataFlags>();
  ports.links = std::make_shared<DeskLinkSource>();
  ports.containers = std::make_shared<RouterKeyContainers>(ports.containers);
  // The start-up's sweep of slice rows and the transfer notice are the media layer's.
  ports.media = sliceMediaFiles(ports.media);
}

}  // namespace velmo::app
