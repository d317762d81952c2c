// The services whose subsystems exist, wired for real: the core library's
// identity, status and relay calls, the database core's rows and session, the
// desktop's trace, engine files and launch link, and the file layer's shredding.
#include <gtk/gtk.h>

#include <sstream>

#include "app/app_state.h"
#include "app/core_functions.h"
#include "app/desk_links.h"
#include "app/db/ports.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/embedding.h"
#include "app/placeholders.h"
#include "app/root_nav.h"
#include "app/services.h"
#include "desktop/mode_hooks.h"
#include "desktop/trace.h"
#include "engine/ffi_paths.h"
#include "engine/relay_traffic.h"
#include "engine/route.h"
#include "engine/wrem_engine.h"
#include "runtime/native_text.h"
#include "runtime/sealed_layer.h"
#include "ui/gtk_host.h"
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

rt::Task<IdentityRow> loadIdentityRow() {
  auto loading = db::liveDb()->loadIdentity();
  std::optional<Row> row = co_await loading;
  IdentityRow out;
  if (!row) co_return out;
  out.id = row->textOf("id");
  out.edPriv = row->takeSecret("ed_priv");
  out.xPriv = row->takeSecret("x_priv");
  co_return out;
}

rt::Task<int> closeOpenDatabases() {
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

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}
}  // namespace

void setTemporaryDirectory(std::string dir) {
  tmpSlot() = std::move(dir);
  vault::addShredRoot(tmpSlot());  // the hand-over copies and voice leftovers live there
}

void installRealServices(bool network) {
  auto& s = services();

  // Platform and desktop.
  s.trace = [](const std::string& line) { desktop::trace(line); };
  s.traceFolder = [] { return desktop::traceDir(); };
  s.documentsDir = [] { return rt::ready(db::documentsDir()); };
  s.temporaryDir = [] { return rt::ready(tmpSlot()); };
  s.takeDeskLaunchLink = [] { return desktop::takeDeskLaunchLink(); };
  s.listenLinks = [](std::function<void(const std::string&)> fn) { return listenDeskLinks(std::move(fn)); };
  // A link from outside lands on a plain page until the contact screens take it.
  s.outsideLink = [](std::string, std::string) {
    if (auto* nav = rootNavigator()) {
      rt::detach(nav->push(placeholderLink([] {
                   if (auto* n = rootNavigator()) n->pop();
                 })),
                 "link page");
    }
    return rt::ready();
  };
  // The one shredder (vault layer): its blocking work runs on a worker that sees
  // the sealed layer, and the data layer's row operations reach it as well (its
  // other ports stay at their defaults until their neighbours are built).
  db::DataPorts data;
  data.shredder = vault::dataLayerShredder();
  db::bindPorts(std::move(data));
  s.shredFile = [](std::string path) { return vault::shredFile(std::move(path)); };
  s.hasWindow = [] { return embedding() != nullptr && embedding()->content != nullptr; };
  s.runRoot = [](ui::El root) {
    if (auto* e = embedding()) {
      if (e->content) ui::GtkHost::attach(e->content, std::move(root));
    }
  };
  s.setClipboard = [](const std::string& text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), int(text.size()));
  };

  // The core library.
  s.generateIdentity = [] { return eng().generateIdentity(); };
  s.myEdPrivkey = [] { return eng().myEdPrivkey(); };
  s.myXPrivkey = [] { return eng().myXPrivkey(); };
  s.restoreIdentity = [](const rt::SecureString& ed, const rt::SecureString& x) {
    return eng().restoreIdentity(ed.view(), x.view());
  };
  s.myXPubkey = [] { return eng().myXPubkey(); };
  s.getStatus = [] { return engine::getStatus(eng()); };
  s.takeTorStatus = [](const std::string& line) { return engine::parseTorStatus(line); };
  s.startCaught = [] {
    try {
      auto& e = eng();
      return engineTake(e.bound(e._startCaught)()) != "0";
    } catch (...) {
      return true;
    }
  };
  s.startSteps = [] {
    auto& e = eng();
    return linesOf(engineTake(e.bound(e._startSteps)()));
  };
  s.bridgeStatus = [] {
    auto& e = eng();
    return engineTake(e.bound(e._bridgeStatus)());
  };
  s.traceCrash = [](const std::string& path) {
    try {
      auto fn = eng().eachCall<char*(const char*)>("WremTraceCrash");
      const std::string a = engineTake(fn(path.c_str()));
      return a == "ok" || a == "true" || a == "1";
    } catch (...) {
      return false;
    }
  };
  s.relaysFor = [](const std::string& mode) { return engine::relaysFor(mode); };
  if (network) {
    // The first-contact listening of invites whose outgoing hellos the rows dropped ends.
    static auto* helloListens = new rt::Subscription();
    *helloListens = engine::endDroppedHelloListens();
    s.drainInbox = [] { return engine::drainInbox(eng()); };
    s.nostrPoll = [] { return engine::nostrPoll(eng()); };
    s.nostrAck = [](const std::string& token, const std::vector<std::int64_t>& failed,
                    const std::vector<std::string>& texts, const std::vector<std::int64_t>& places) {
      return engine::nostrAck(eng(), token, failed, texts, places);
    };
    s.setTransportMode = [](const std::string& mode) { engine::setTransportMode(eng(), mode); };
    s.nostrInit = [](const std::string& list) { engine::nostrInit(eng(), list); };
    s.startListener = [](std::string folder) {
      return rt::startEngineIn(std::move(folder),
                               [](std::string f) { return engine::startListenerOnWorker(std::move(f)); });
    };
    s.torControl = [](std::string name) { return torCtlOnWorker(std::move(name)); };
  }

  // The database core.
  s.loadIdentity = [] { return loadIdentityRow(); };
  s.saveIdentity = [](std::string id, rt::SecureString ed, rt::SecureString x) -> rt::Task<void> {
    auto saving = db::liveDb()->saveIdentity(id, ed, x);
    co_await saving;
  };
  s.everydayDb = []() -> rt::Task<void> {
    auto opening = db::liveDb()->open();
    co_await opening;
  };
  s.everydayOpen = [] { return db::liveDb()->isOpen(); };
  s.currentSession = []() -> SessionToken { return db::currentSession(); };
  s.sessionContacts = [](SessionToken t) { return sessionOf(t)->contacts(); };
  s.lastMessages = [](SessionToken t) { return sessionOf(t)->lastMessages(); };
  s.pendingRequestCount = [](SessionToken t) { return sessionOf(t)->pendingRequestCount(); };
  s.chatInVault = [](SessionToken t, const std::string& id) {
    auto session = std::static_pointer_cast<const db::Session>(t);
    return session && session->vault() && &session->ofChat(id) == session->vault().get();
  };
  s.groupInVault = [](SessionToken t, const std::string& id) {
    auto session = std::static_pointer_cast<const db::Session>(t);
    return session && session->vault() && &session->ofGroup(id) == session->vault().get();
  };
  s.dropGroupLeftovers = [](std::string dbId) {
    if (dbId != kEverydayDb) return rt::ready(std::vector<std::string>());
    return db::liveDb()->dropGroupLeftovers();
  };
  s.unnamedMedia = [](std::string dbId, std::int64_t cutOff) {
    if (dbId != kEverydayDb) return rt::ready(std::vector<std::string>());
    return db::liveDb()->unnamedMedia(cutOff);
  };
  s.mediaDir = [](std::string dbId) {
    return dbId == kEverydayDb ? db::WremContainer::everyday().madeFolder("media") : std::string();
  };
  s.shutDatabases = [] { return closeOpenDatabases(); };
}

}  // namespace velmo::app
