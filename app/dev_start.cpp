// The development start of test builds, for window tests of the application's
// own screens (they ask for it with VELMO_TEST_START=dev): the secure store and
// the preferences in memory and the data in a temporary folder of its own
// (removed at the end), against every subsystem that exists, without starting
// the network and without the desktop's lock screen.
#ifdef VELMO_TEST_HOOKS
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/chat_fixture.h"
#include "app/contact_wiring.h"
#include "app/desk_links.h"
#include "app/embedding.h"
#include "app/entry.h"
#include "app/photo_exchange.h"
#include "app/real_ports.h"
#include "app/root.h"
#include "app/test_control.h"
#include "app/db/container.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "controls/desk_attach.h"
#include "controls/sheet.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "desktop/mode_hooks.h"
#include "media/profile_photo.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "runtime/stores.h"
#include "ui/screen.h"

namespace velmo::app {
namespace {

std::string& devFolder() {
  static std::string f;
  return f;
}

}  // namespace

void addKeyTestCalls() {
  // Whether the outbox holds what is sent to the peer ("true" / "false").
  testAppCalls()["keyHeld"] = [](std::string peer) -> rt::Task<std::string> {
    auto reading = appState().messaging().outbox().keyHeld(peer);
    const bool held = co_await reading;
    co_return held ? "true" : "false";
  };
  // A verified contact's key moved ("<id>"): the key marked verified is no
  // longer the one held, and the row is flagged and unverified as a new key's
  // arrival leaves it. Sessions and lanes stay as they are, so what the hold
  // keeps back goes out for real once it is lifted. Answers the id; fails for
  // a contact not verified.
  testAppCalls()["seedKeyMovedOf"] = [](std::string peer) -> rt::Task<std::string> {
    auto opening = db::liveDb()->open();
    db::Db d = co_await opening;
    db::Args which{peer};
    auto reading = d->query("SELECT verified_key FROM contacts WHERE wrem_id = ?", which);
    const db::Rows rows = co_await reading;
    if (rows.empty() || rows[0]["verified_key"].text().empty()) throw std::runtime_error("not a verified contact");
    std::string before;
    for (int i = 0; i < 32; ++i) before += "5e";
    db::Args a{before, peer};
    auto writing = d->execute("UPDATE contacts SET verified = 0, verified_key = ?, key_changed = 1 WHERE wrem_id = ?", a);
    co_await writing;
    appState().keyChanged();
    co_return peer;
  };
}

void devStart(Embedding& embedded) {
  desktop::deskMode = true;
  // The launch link among the program's arguments, and those that later
  // starts hand over (unless a test records the runner's calls itself).
  desktop::deskLaunchLink = desktop::launchLinkOf(embedded.arguments);
  const char* recorded = std::getenv("VELMO_TEST_DESKTOP_LOG");
  if (!recorded || std::string(recorded) != "1") installDesktopLinkHandler();
  loc::setDesktopFlag(true);
  ui::Platform::setDesktop(true);
  db::setDesktopNaming(true);

  char* made = g_dir_make_tmp("velmo-dev-XXXXXX", nullptr);
  if (!made) {
    showPlaceholder(embedding()->content);
    return;
  }
  devFolder() = made;
  g_free(made);
  const std::string docs = devFolder() + "/docs", tmp = devFolder() + "/tmp";
  g_mkdir_with_parents(docs.c_str(), 0700);
  g_mkdir_with_parents(tmp.c_str(), 0700);
  db::setDocumentsDir(docs);
  setTemporaryDirectory(tmp);

  auto store = std::make_shared<rt::MemorySecureStorage>();
  // A development run opens on the home screen (onboarding has its own screens).
  rt::detach(store->write("onboarding_done", rt::SecureString("true")), "dev store");
  // Window tests give the run stored items of their own (VELMO_TEST_DEV_STORE,
  // "key=value" entries split by ';'), written over the ones above.
  if (const char* items = std::getenv("VELMO_TEST_DEV_STORE")) {
    std::string_view rest = items;
    while (!rest.empty()) {
      const std::size_t end = rest.find(';');
      const std::string_view entry = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      const std::size_t eq = entry.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      rt::detach(store->write(std::string(entry.substr(0, eq)), rt::SecureString(std::string(entry.substr(eq + 1)))),
                 "dev store");
    }
  }
  rt::installSecureStorage(store);
  rt::Preferences::installStore(std::make_shared<rt::MemoryPreferencesStore>());

  // VELMO_TEST_FIXTURE=chats: the everyday database full of chats before the
  // boot reads them; chats-fill: the same with its messages left to the
  // boot's search index fill; standing: the four chats of the banners and bars.
  if (const char* fixture = std::getenv("VELMO_TEST_FIXTURE")) {
    const std::string kind = fixture;
    if (kind == "chats" || kind == "chats-fill") {
      const bool indexed = kind == "chats";
      bootFixture() = [indexed] { return fillChatFixture(*db::liveDb(), rt::appClock().nowMs(), indexed); };
    } else if (kind == "standing") {
      bootFixture() = [] { return fillStandingFixture(*db::liveDb(), rt::appClock().nowMs()); };
    }
  }

  // The development run's own root: every real port but the network.
  static Root* root = new Root();  // lives until the process ends
  addRealRoot(*root, /*network=*/false);
  bindRoot(*root);
  rt::setNotYetSink([platform = root->app.platform](const std::string& line) { platform->trace(line); });
  lifecycle().set(LifeState::resumed);
  // Window tests open a contact's page through the control (the chat screen opens it for real).
  testOpenContact() = [](const std::string& peer) {
    ui::BuildContext* at = controls::rootSheetContext() ? controls::rootSheetContext()() : nullptr;
    if (!at || peer.empty()) return false;
    rt::detach(openContactPage(*at, peer), "test: contact page");
    return true;
  };
  // A moved key for the fixture's contact with that number: a new key arrives
  // for the verified contact, as a reinstalled peer's would (answers its id).
  testAppCalls()["seedKeyMoved"] = [](std::string index) -> rt::Task<std::string> {
    const std::string peer = fixturePeerId(std::stoi(index));
    std::string moved;
    for (int i = 0; i < 32; ++i) moved += "5e";
    auto writing = db::liveDb()->upsertContact(peer, "", moved, 1);
    co_await writing;
    appState().keyChanged();
    co_return peer;
  };
  // The name the fixture's contact with that number shows (its nickname, else its id).
  testAppCalls()["fixtureName"] = [](std::string index) -> rt::Task<std::string> {
    const int i = std::stoi(index);
    const std::string nick = fixtureNickname(i);
    co_return nick.empty() ? fixturePeerId(i) : nick;
  };
  // The file the next open dialog answers at once (a path).
  testAppCalls()["pickNext"] = [](std::string path) -> rt::Task<std::string> {
    controls::picksInAdvance().push_back(std::move(path));
    co_return std::to_string(controls::picksInAdvance().size());
  };
  addKeyTestCalls();
  // A fixture contact's profile photo arriving in slices ("<index>|<path of
  // a JPEG>"), taken in as a received one is; answers "shown" once the book shows it.
  testAppCalls()["photoFrom"] = [](std::string arg) -> rt::Task<std::string> {
    const auto bar = arg.find('|');
    const std::string peer = fixturePeerId(std::stoi(arg.substr(0, bar)));
    auto reading = rt::onFileWorker([p = arg.substr(bar + 1)] { return rt::file(p)->readAsBytes(); });
    const std::vector<std::uint8_t> photo = co_await reading;
    for (const db::PhotoFrame& f : media::photoSlices(photo, rt::appClock().nowMs())) {
      auto taking = appPhotos().takePhoto(peer, media::photoFrameToWire(f), db::liveDb());
      co_await taking;
    }
    co_return media::photoBook().has(peer) ? "shown" : "not shown";
  };
  // The fixture contact's removal of its photo ("<index>").
  testAppCalls()["photoGone"] = [](std::string index) -> rt::Task<std::string> {
    const std::string peer = fixturePeerId(std::stoi(index));
    const nlohmann::json removal{{"v", rt::appClock().nowMs()}, {"x", 1}};
    auto taking = appPhotos().takePhoto(peer, removal, db::liveDb());
    co_await taking;
    co_return media::photoBook().has(peer) ? "shown" : "not shown";
  };
  // The own photo put in place as a restore would ("<path of a JPEG>"); the
  // exchange follows with its book and sweep.
  testAppCalls()["putOwnPhoto"] = [](std::string path) -> rt::Task<std::string> {
    auto reading = rt::onFileWorker([p = std::move(path)] { return rt::file(p)->readAsBytes(); });
    const std::vector<std::uint8_t> photo = co_await reading;
    auto storing = db::liveDb()->putMyPhoto(rt::appClock().nowMs(), photo);
    co_await storing;
    auto reloading = appPhotos().reloadPhotos();
    co_await reloading;
    auto sweeping = appPhotos().photoSweep();
    co_await sweeping;
    co_return media::photoBook().has(servingId()) ? "shown" : "not shown";
  };
  rt::detach(main(root->app, root->messaging), "main");
}

void devStop(Embedding&) {
  if (devFolder().empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(devFolder(), ec);
  devFolder().clear();
}

}  // namespace velmo::app
#endif
