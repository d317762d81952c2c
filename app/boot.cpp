// The boot: opens the containers, loads or makes the own identity, tidies,
// loads the chat list, decides whether home may show, and then starts what
// runs behind the home screen. Runs once per process; a failed boot may run
// again.
#include <algorithm>
#include <cctype>

#include "app/app_state.h"
#include "app/chat_fixture.h"
#include "app/db/secure_store.h"
#include "app/pair_dbs.h"
#include "app/ports.h"
#include "desktop/mode_hooks.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/stores.h"

namespace velmo::app {

namespace {

// A boot step that cannot go on.
class BootFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool isVelmoLink(const std::string& link) {
  const auto colon = link.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = link.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "velmo";
}

// The core's refusals read "error: <why>"; an identity may begin with the word
// "error" itself ("error-diver-sturdy"), so the colon is what tells them apart.
bool isError(const std::string& answer) { return answer.rfind("error:", 0) == 0; }

void trace(const std::string& line) { ports().platform->trace(line); }

std::string elapsed(std::int64_t since) { return std::to_string(rt::appClock().monoMs() - since) + "ms"; }

rt::Task<std::optional<rt::SecureString>> readOnboardingGuarded() {
  auto read = db::keyStoreCall<std::optional<rt::SecureString>>(
      [] { return rt::secureStorage().read("onboarding_done"); });
  co_return co_await read;
}

bool isTrue(const std::optional<rt::SecureString>& v) { return v && v->view() == "true"; }

// A link from outside is taken once the boot has settled the Signal store:
// adding someone from it starts their session there, and a link taken before
// would answer "signal not ready" (a start with a link does that at once).
rt::Task<void> takeOutsideLink(rt::Completer<void> signalSettled, std::string link, std::string origin) {
  if (!signalSettled.isCompleted()) {
    auto settled = signalSettled.task();
    co_await settled;
  }
  auto taking = ports().firstContact->outsideLink(std::move(link), std::move(origin));
  co_await taking;
}

rt::Task<void> readInitialLink(rt::Completer<void> signalSettled) {
  try {
    auto first = ports().links->initialLink();
    std::optional<std::string> link = co_await first;
    if (!link) link = ports().links->takeDeskLaunchLink();
    if (link && isVelmoLink(*link)) {
      auto taking = takeOutsideLink(std::move(signalSettled), *link, "deep link (cold start)");
      co_await taking;
    }
  } catch (...) {
    ports().platform->trace("boot: the launch link was not taken (" + rt::errorTypeName(std::current_exception()) +
                            ")");
  }
}

}  // namespace

rt::Task<bool> _hasLocalData() {
  try {
    auto docs = ports().platform->documentsDir();
    std::string dir = co_await docs;
    co_return rt::file(dir + "/wrem.db")->exists();
  } catch (...) {
    co_return true;
  }
}

rt::Task<bool> bootsNow(bool desktop) {
  if (desktop) co_return true;
  if (ports().lock->lockInFront()) co_return true;
  auto local = _hasLocalData();
  if (co_await local) co_return true;
  co_return lifecycle().state() == LifeState::resumed;
}

rt::Task<void> AppState::bootWhenWanted() {
  const std::string life = lifecycle().stateName();
  auto deciding = bootsNow(desktop::deskMode.load());
  const bool now = co_await deciding;
  if (now) {
    trace("boot asked (life " + life + ")");
    auto running = boot();
    co_await running;
    co_return;
  }
  if (_frontWait) co_return;
  trace("boot waits for the window in front (life " + life + ")");
  std::weak_ptr<bool> alive = alive_;
  _frontWait = lifecycle().onResume([this, alive] {
    if (alive.expired()) return;
    _frontWait.reset();
    trace("boot in front now");
    rt::detach(boot(), "boot");
  });
}

rt::Task<void> AppState::boot() {
  std::exception_ptr failure;
  try {
    auto running = _boot();
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  std::vector<std::string> secrets;
  if (_mainKeys) {
    secrets.emplace_back(reinterpret_cast<const char*>(_mainKeys->edHex.data()), _mainKeys->edHex.size());
    secrets.emplace_back(reinterpret_cast<const char*>(_mainKeys->xHex.data()), _mainKeys->xHex.size());
  }
  bootError = bootFailureText(failure, secrets);
  for (auto& s : secrets) rt::secureZero(s);
  bool stuck = false;
  try {
    std::rethrow_exception(failure);
  } catch (const db::KeyStoreStuck&) {
    stuck = true;
  } catch (...) {
    // Any other failure is simply not the stuck key store.
  }
  bootStuck = stuck;
  booting = false;
  if (!signalReady.isCompleted()) signalReady.complete();
  trace("boot failed");
  notifyListeners();
}

rt::Task<void> AppState::retryBoot() {
  bootError.reset();
  bootStuck = false;
  notifyListeners();
  auto running = boot();
  co_await running;
}

rt::Task<void> AppState::_boot() {
  const AppPorts& s = ports();
  const std::int64_t watch = rt::appClock().monoMs();
  const std::int64_t bootTime = rt::appClock().nowMs();
  if (booted || booting) {
    notifyListeners();
    co_return;
  }
  bootSteps_.clear();
  booting = true;

  noteStep("open containers");
  auto pause = rt::sleepMs(16);
  co_await pause;
  // The network engine reads seeded pairs from the container databases.
  installPairDbs();
  {
    auto opening = s.containers->openContainers(*this);
    rt::Completer<void> opened = containersOpen;
    opening.onDone([opened] {
      if (!opened.isCompleted()) opened.complete();
    });
  }

  noteStep("documents");
  auto docsTask = s.platform->documentsDir();
  const std::string docs = co_await docsTask;
  loop_.dataFolder = docs;

  noteStep("identity row");
  auto rowTask = s.store->loadIdentity();
  IdentityRow row = co_await rowTask;

  noteStep("decoy mark");
  // A mark that cannot be read leaves the outbox to hold what it holds; the boot goes on.
  try {
    auto decoy = s.outbox->readDecoyMark();
    co_await decoy;
  } catch (...) {
    trace("boot: decoy mark not read (" + rt::errorTypeName(std::current_exception()) + ")");
  }

  noteStep("vault router");
  auto router = s.containers->routerLoad();
  co_await router;

  noteStep("tidy");
  auto tidy = tidyAtStart(bootTime);
  co_await tidy;

  noteStep("identity");
  if (!row.id && !row.edPriv && !row.xPriv) {
    const std::string id = s.core->generateIdentity();
    if (id.empty() || isError(id)) {
      // The core's own words (an error text, no key) say why.
      trace("boot: the core made no identity (" + (id.empty() ? std::string("no answer") : id) + ")");
      throw BootFailed("the identity could not be made");
    }
    rt::SecureString ed = s.core->myEdPrivkey();
    rt::SecureString x = s.core->myXPrivkey();
    if (ed.empty() || x.empty()) throw BootFailed("the identity keys could not be read");
    MainKeys keys;
    keys.edHex = rt::SecureBytes(reinterpret_cast<const std::uint8_t*>(ed.c_str()), ed.size());
    keys.xHex = rt::SecureBytes(reinterpret_cast<const std::uint8_t*>(x.c_str()), x.size());
    _mainKeys = std::move(keys);
    myWremId = id;
    std::string idCopy = id;
    auto saving = s.store->saveIdentity(std::move(idCopy), std::move(ed), std::move(x));
    co_await saving;
  } else {
    if (!row.edPriv || row.edPriv->empty()) throw BootFailed("the identity row has no ed_priv");
    if (!row.xPriv || row.xPriv->empty()) throw BootFailed("the identity row has no x_priv");
    MainKeys keys;
    keys.edHex = rt::SecureBytes(reinterpret_cast<const std::uint8_t*>(row.edPriv->c_str()), row.edPriv->size());
    keys.xHex = rt::SecureBytes(reinterpret_cast<const std::uint8_t*>(row.xPriv->c_str()), row.xPriv->size());
    _mainKeys = std::move(keys);
    const std::string id = s.core->restoreIdentity(*row.edPriv, *row.xPriv);
    if (id.empty() || isError(id)) throw BootFailed("the identity could not be restored");
    myWremId = id;
  }
  row = IdentityRow();  // the key copies of the row go now
  s.devChat->devchatMyXPub(s.core->myXPubkey());
  trace("boot identity +" + elapsed(watch));

  bootLine = loc::l10n().appOpeningYourChats();
  notifyListeners();

  noteStep("links");
  _links = s.links->listenLinks([settled = signalReady](const std::string& link) {
    if (!isVelmoLink(link)) return;
    rt::detach(takeOutsideLink(settled, link, "deep link"), "outside link");
  });
  rt::detach(readInitialLink(signalReady), "initial link");

  noteStep("chats");
  // Test builds may fill the database first (the home's window tests).
  if (const auto& fill = bootFixture(); fill) {
    auto filling = fill();
    co_await filling;
  }
  auto people = refreshContacts();
  co_await people;
  auto rooms = refreshGroups();
  co_await rooms;
  trace("boot chats +" + elapsed(watch));

  noteStep("onboarding");
  auto guarded = readOnboardingGuarded();
  onboarded = isTrue(co_await guarded);

  noteStep("moved");
  auto prefsTask = rt::Preferences::instance();
  rt::Preferences* prefs = co_await prefsTask;
  movedMarked = prefs->containsKey("moved.at");

  if (onboarded) {
    auto settle = rt::sleepMs(300);
    co_await settle;
  }

  noteStep("ready");
  auto ready = s.route->markReady(*this);
  co_await ready;
  bootLine = loc::l10n().appStartingTor();
  trace("boot ready +" + elapsed(watch) + " (" + (onboarded ? "home" : "welcome") + ")");
  notifyListeners();

  if (movedMarked) {
    noteStep("moved away");
    bootLine.clear();
    if (!signalReady.isCompleted()) signalReady.complete();
    booting = false;
    notifyListeners();
    co_return;
  }

  // ---- Behind the home screen.
  noteStep("signal");
  {
    auto started = _bootSignal();
    signalBoot = started;
    rt::Completer<void> ready2 = signalReady;
    started.onDone([ready2] {
      if (!ready2.isCompleted()) ready2.complete();
      if (appState().ports().signalBoot->mainSignalReady())
        rt::detach(appState().ports().firstContact->letHeldIn(), "held arrivals");
    });
  }
  try {
    s.outbox->startOutboxDrain();
  } catch (...) {
    trace("boot: outbox drain not started (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  if (!desktop::deskMode.load()) s.media->transferNoteStart();
  rt::detach(s.media->loadFileWaits(), "file waits");

  noteStep("bridges");
  auto bridges = s.route->loadBridges(*this);
  co_await bridges;
  rt::detach(s.media->sweepMediaChunks(), "media chunks");

  noteStep("delivery");
  auto modeTask = s.delivery->loadDeliveryMode();
  deliveryMode = co_await modeTask;
  try {
    auto drafts = s.drafts->restoreKeptDrafts();
    co_await drafts;
  } catch (...) {
    ports().platform->trace("boot: kept drafts not restored (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  auto sweep = s.drafts->sweepDrafts();
  co_await sweep;
  rt::detach(s.notices->loadHideNotifContent(), "hide notification content");
  inFront = inFront || lifecycle().state() == LifeState::resumed;
  auto judge = s.delivery->judgeLastRun();
  co_await judge;
  _pushWakeUps();
  rt::detach(delivery._loadHelper(), "helper");
  auto times = s.delivery->loadDeliveryTimes();
  co_await times;

  noteStep("linked");
  auto linked = torAsLinked("boot");
  co_await linked;

  noteStep("listener");
  if (deliveryMode == DeliveryMode::always || inFront) {
    engineDir = docs;
    std::string folder = docs;
    auto starting = s.network->startListener(std::move(folder));
    const std::string answer = co_await starting;
    if (!answer.empty() && !isError(answer)) {
      myOnion = onionOfStart(answer);
      s.firstContact->maybeRepoint();
      notifyListeners();
    }
  } else {
    torAsleep = true;
    auto stopping = s.network->torControl("WremTorStop");
    co_await stopping;
    engineDir = docs;
  }

  const std::int64_t now = rt::appClock().monoMs();
  loop_.lastListenerStart = now;
  loop_.lastOnionRetry = now;
  loop_.retryRunning = false;
  loop_.relayHealthPasses = 0;
  loop_.startWatch = true;
  loop_.startStepTracing = desktop::deskMode.load();

  if (desktop::deskMode.load()) {
    s.firstContact->setFirstContactTrace(
        [](std::string text) { appState().ports().platform->trace("first contact: " + text); });
    if (auto dir = s.platform->traceFolder()) {
      const bool on = s.core->traceCrash(*dir + "/engine-crash.txt");
      trace(on ? "engine crash file on" : "engine crash file off");
    }
  }

  noteStep("loops");
  loop_.startWatchPasses = 0;
  loop_.statusPasses = 0;
  startStatusLoop();
  rt::detach(s.route->initConnectivity(), "connectivity");
  if (!_firstListenerWatch) {
    _firstListenerWatch = lifecycle().onResume(
        [] { rt::detach(appState().ports().firstContact->checkFirstListener(), "first listener"); });
  }

  noteStep("route");
  auto sendModeTask = s.route->loadSendMode(*this);
  co_await sendModeTask;
  auto handle = s.profile->loadMyHandle();
  co_await handle;
  auto avatar = s.profile->loadMyAvatar();
  co_await avatar;
  if (sendMode == "normal") {
    std::string privateRoute = "private";
    auto switching = s.route->setSendMode(*this, std::move(privateRoute));
    co_await switching;
  }
  s.network->setTransportMode(sendMode);
  appliedMode = sendMode;
  s.network->nostrInit(s.core->relaysFor(sendMode));
  rt::detach(s.firstContact->loadFirstContact(), "first contact");

  noteStep("settings");
  auto secure = loadScreenSecure();
  co_await secure;
  auto typing = s.chatSettings->loadTypingPref();
  co_await typing;
  auto heartbeat = s.delivery->loadHeartbeat();
  co_await heartbeat;

  noteStep("notifications");
  {
    std::function<void(std::string, std::string)> forget = [](std::string chat, std::string uid) {
      appState().ports().notices->forgetRings(appState().ports().store->currentSession(), std::move(chat),
                                              std::move(uid));
    };
    std::function<rt::Task<std::vector<std::string>>(std::string)> tags = [](std::string id) {
      return appState().ports().notices->notifTagsOf(appState().ports().store->currentSession(), std::move(id));
    };
    auto init = s.notices->initNotifications(std::move(forget), std::move(tags));
    co_await init;
  }
  try {
    auto cancel = s.notices->cancelNotification(2147483646);
    co_await cancel;
  } catch (...) {
    ports().platform->trace("boot: placeholder notice not cancelled (" + rt::errorTypeName(std::current_exception()) +
                            ")");
  }
  rt::detach(s.chatSettings->fillSearch(), "search fill");

  loop_.burnFailures = 0;
  loop_.fiveSecondPasses = 0;
  startFiveSecondLoop();
  rt::detach(s.receiving->listenAtStart(), "listen at start");
  rt::detach(s.groups->announceCaps(), "announce caps");
  s.route->forgetOutsidePush();
  startOnionDrainLoop();
  startRelayPollLoop();

  noteStep("booted");
  auto direct = rt::secureStorage().read("onboarding_done");
  onboarded = isTrue(co_await direct);
  booted = true;
  notifyListeners();
}

rt::Task<void> AppState::_bootSignal() {
  const AppPorts& s = ports();
  try {
    auto open = s.store->everydayDb();
    co_await open;
    auto prefsTask = rt::Preferences::instance();
    rt::Preferences* prefs = co_await prefsTask;
    auto landedTask = s.signalBoot->restoreLandedOf();
    const std::optional<std::int64_t> landed = co_await landedTask;
    s.signalBoot->setRestoreLanding(landed);

    const std::optional<std::int64_t> restoreAfter = prefs->getInt("restore.after");
    bool settled = true;
    if (restoreAfter) {
      std::optional<std::int64_t> ref;
      if (*restoreAfter >= 1) ref = *restoreAfter;
      auto hold = s.signalBoot->holdOutboxAfterRestore(landed, ref);
      co_await hold;
      auto cuts = s.devices->restoreCutsLinkedDevices();
      co_await cuts;
      auto marks = s.signalBoot->markRestoredIdentities(ref);
      settled = co_await marks;
    }

    if (!_mainKeys) throw BootFailed("no identity keys");
    rt::SecureBytes xPriv = _hexDecode(
        std::string_view(reinterpret_cast<const char*>(_mainKeys->xHex.data()), _mainKeys->xHex.size()));
    const std::string pubHex = s.core->myXPubkey();
    rt::SecureBytes pubBytes = _hexDecode(pubHex);
    std::vector<std::uint8_t> xPub(pubBytes.data(), pubBytes.data() + pubBytes.size());
    // The private key bytes go into the opening and are zeroed when it lets them go.
    auto opening = s.signalBoot->openSignalStore(std::move(xPriv), std::move(xPub));
    co_await opening;

    if (restoreAfter) {
      auto after = s.signalBoot->afterRestore();
      const bool done = co_await after;
      if (done && settled) {
        auto removing = prefs->remove("restore.after");
        co_await removing;
      }
    }
    auto devices = s.devices->bootDevices();
    co_await devices;
    rt::detach(s.devices->resumeHistoryCopies(), "history copies");
  } catch (...) {
    ports().platform->trace("boot: late steps not done (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> AppState::torAsLinked(std::string moment) {
  const AppPorts& s = ports();
  if (moment == "boot") {
    try {
      auto role = s.devices->linkedRoleOf();
      s.devices->setLinkedDevice(co_await role);
    } catch (...) {
      ports().platform->trace("boot: linked role not read (" + rt::errorTypeName(std::current_exception()) + ")");
    }
  }
  if (!s.devices->linkedDevice()) co_return;
  myOnion.clear();
  try {
    auto clientOnly = s.network->torControl("WremTorClientOnly");
    co_await clientOnly;
  } catch (...) {
    ports().platform->trace("boot: tor client-only not set (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

}  // namespace velmo::app
