#include "desktop/desk_start.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/blur_files.h"
#include "app/desk_links.h"
#include "app/db/container.h"
#include "app/embedding.h"
#include "app/entry.h"
#include "app/lifecycle.h"
#include "app/notice_calls.h"
#include "app/real_ports.h"
#include "app/root.h"
#ifdef VELMO_TEST_HOOKS
#include "app/test_control.h"
#endif
#include "controls/entrance.h"
#include "controls/file_wait.h"
#include "controls/toast.h"
#include "desktop/attach_tray.h"
#include "desktop/computer_lock.h"
#include "desktop/connectivity.h"
#include "desktop/desk_attach_port.h"
#include "desktop/desk_db.h"
#include "desktop/drag_in_zone.h"
#include "desktop/desk_run.h"
#include "desktop/desk_wait.h"
#include "desktop/desk_wipe.h"
#include "desktop/engine_files.h"
#include "desktop/frame_watch.h"
#include "desktop/keyring.h"
#include "desktop/lock_screen.h"
#include "desktop/media_services.h"
#include "desktop/voice_devices.h"
#include "desktop/notice_shade.h"
#include "desktop/mode_hooks.h"
#include "desktop/open_seal.h"
#include "desktop/paths.h"
#include "desktop/platform_answers.h"
#include "desktop/sealed_io.h"
#include "desktop/stop_screen.h"
#include "desktop/trace.h"
#include "desktop/tray_strip.h"
#include "desktop/vault.h"
#include "desktop/vault_stores.h"
#include "l10n/app_locale.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "runtime/channels.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/not_yet.h"
#include "runtime/stores.h"
#include "vault/lock_guard.h"
#include "ui/basic.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::app {
// The development start of test builds (app/dev_start.cpp).
void devStart(Embedding& embedded);
void devStop(Embedding& embedded);
}  // namespace velmo::app

namespace velmo::desktop {

namespace {

constexpr std::int64_t kLockPatienceMs = 3000;
constexpr std::int64_t kLockRetryMs = 200;

std::unique_ptr<DesktopStart>& startSlot() {
  static auto* s = new std::unique_ptr<DesktopStart>();
  return *s;
}

std::string& cacheSlot() {
  static auto* s = new std::string();
  return *s;
}

rt::Task<void> ignoreAnswer(rt::Task<codec::Value> call) {
  try {
    co_await call;
  } catch (...) {
    traceError("host call", std::current_exception());
  }
}

}  // namespace

rt::Task<std::optional<DesktopStop>> claimFolder(std::string dataDir, StopDetail* detail) {
  const std::uint32_t uid = getuid();
  switch (claimDataDir(dataDir, uid)) {
    case DataDirClaim::notPrivate: co_return DesktopStop::notPrivate;
    case DataDirClaim::notYours: co_return DesktopStop::notYours;
    case DataDirClaim::notWritable:
      if (detail) *detail = StopDetail::notWritable;
      co_return DesktopStop::notPrivate;
    case DataDirClaim::ok: break;
  }
  const std::string lock = dataDir + "/lock";
  const std::int64_t deadline = rt::appClock().nowMs() + kLockPatienceMs;
  for (;;) {
    if (holdLock(lock)) co_return std::nullopt;
    if (rt::appClock().nowMs() > deadline) co_return DesktopStop::alreadyOpen;
    auto pause = rt::sleepMs(kLockRetryMs);
    co_await pause;
  }
}

bool linkAsked(const std::string& dataDir, const Environment& env) {
  auto it = env.find("VELMO_LINK_NEXT");
  if (it == env.end() || it->second != "1") return false;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(dataDir + "/vault.kv", ec))) return false;
  if (std::filesystem::exists(std::filesystem::symlink_status(dataDir + "/vault.kv.new", ec))) return false;
  return true;
}

namespace {
// Whether anything but folders lies at or under the path (links count; a folder
// that cannot be listed counts as holding something).
bool holdsFiles(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(path, ec);
  if (ec) return false;
  if (st.type() != std::filesystem::file_type::directory) return true;
  std::filesystem::recursive_directory_iterator it(path, std::filesystem::directory_options::none, ec);
  if (ec) return true;
  for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return true;
    if (it->symlink_status(ec).type() != std::filesystem::file_type::directory) return true;
  }
  return bool(ec);
}

bool ownName(const std::string& name) { return name == "vault.kv.new" || ownDataNames().count(name) > 0; }
}  // namespace

FolderFinds findsWithoutVault(const std::string& dataDir) {
  FolderFinds out;
  std::error_code ec;
  std::filesystem::directory_iterator it(dataDir, ec);
  if (ec) return out;
  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (n == "vault.kv" || startKeptNames().count(n)) continue;
    if (!holdsFiles(std::filesystem::path(dataDir) / n)) continue;
    (ownName(n) ? out.own : out.unknown).push_back(n);
  }
  return out;
}

bool vaultUnreadable(const std::string& vaultPath) {
  struct stat st {};
  if (::lstat(vaultPath.c_str(), &st) != 0) return false;  // not there at all
  if (::stat(vaultPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const int fd = ::open(vaultPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

std::vector<std::string> clearOwnWithoutVault(const std::string& dataDir) {
  const std::string pending = dataDir + "/vault.kv.new";
  struct stat st {};
  if (::lstat(pending.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) zeroInPlace(pending);
    if (!S_ISDIR(st.st_mode)) ::unlink(pending.c_str());
  }
  (void)clearWithoutVault(dataDir);
  syncFolder(dataDir);
  return findsWithoutVault(dataDir).own;
}

rt::ValueNotifier<bool>& sessionLocked() {
  static auto* v = new rt::ValueNotifier<bool>(true);
  return *v;
}

bool heardSessionLock(const codec::Value& value) {
  const bool locked = value.asBool() != std::optional<bool>(false);
  sessionLocked().setValue(locked);
  return locked;
}

const std::string& deskCachePath() { return cacheSlot(); }

void assertVaultOnly() {
  const bool secure = rt::hasSecureStorage() && dynamic_cast<VaultStorage*>(&rt::secureStorage()) != nullptr;
  const bool prefs = dynamic_cast<VaultPrefs*>(rt::Preferences::installedStore()) != nullptr;
  if (!secure || !prefs) throw std::logic_error("desktop storage is not the vault");
}

std::function<rt::Task<void>()>& wipeVaultHook() {
  static auto* h = new std::function<rt::Task<void>()>();
  return *h;
}
std::function<rt::Task<void>()>& wipeDatabasesHook() {
  static auto* h = new std::function<rt::Task<void>()>();
  return *h;
}

namespace {
rt::Task<void> guardedStep(std::function<rt::Task<void>()> op) {
  try {
    auto step = op();
    co_await step;
  } catch (...) {
    traceError("step", std::current_exception());
  }
}

rt::Task<void> wipeVaultThrough(DesktopHost* host) {
  if (host->onWipeSecrets) {
    try {
      host->onWipeSecrets();
    } catch (...) {
      traceError("wipe secrets", std::current_exception());
    }
  }
  if (host->onWipeKeyring) {
    auto step = waitWithin(guardedStep(host->onWipeKeyring), 5000);
    co_await step;
  }
}

rt::Task<void> wipeDatabasesThrough(DesktopHost* host) {
  if (host->onWipeDatabases) {
    auto step = waitWithin(guardedStep(host->onWipeDatabases), 3000);
    co_await step;
  }
}
}  // namespace

void wipeThrough(DesktopHost& host) {
  DesktopHost* h = &host;
  wipeVaultHook() = [h] { return wipeVaultThrough(h); };
  wipeDatabasesHook() = [h] { return wipeDatabasesThrough(h); };
}

std::function<void()>& detachListener() {
  static auto* l = new std::function<void()>();
  return *l;
}

// ---- the start ------------------------------------------------------------------------------

DesktopStart::DesktopStart(std::function<rt::Task<void>()> continuation, DeskStartParts parts)
    : continuation_(std::move(continuation)), parts_(std::move(parts)) {
  if (!parts_.makeSeal) parts_.makeSeal = [] { return std::make_unique<KeyringSeal>(); };
  if (!parts_.lockApp) {
    parts_.lockApp = [](DesktopVault& v, std::function<void()> onOpened, SystemSeal& s) -> ui::El {
      return std::make_shared<DesktopLockApp>(v, std::move(onOpened), s);
    };
  }
  if (!parts_.stopApp) {
    parts_.stopApp = [](DesktopStop r, StopDetail d, const std::string& path) { return desktopStopApp(r, d, path); };
  }
  if (!parts_.noVaultApp) parts_.noVaultApp = [](std::shared_ptr<NoVaultChoice> c) { return noVaultApp(std::move(c)); };
  if (!parts_.openSeal) {
    parts_.openSeal = [](DesktopHost& h, const DesktopPaths& p, std::string d, std::optional<std::string> r,
                         DesktopVault& v) { return openSeal(h, p, std::move(d), std::move(r), v); };
  }
}

DesktopStart::~DesktopStart() { *alive_ = false; }

void DesktopStart::runScreen(ui::El root, const std::string& typeName) {
  if (parts_.runApp) {
    parts_.runApp(std::move(root), typeName);
  } else {
    deskRunApp(std::move(root), typeName, parts_.frames);
  }
}

void DesktopStart::stop(DesktopStop reason, StopDetail detail, std::string path) {
  stopped = reason;
  stopDetail = detail;
  stopMessage = desktopStopMessage(reason, detail, path);
  runScreen(parts_.stopApp(reason, detail, path), "DesktopStopApp");
}

rt::Task<bool> DesktopStart::startFresh() {
  trace("start fresh");
  const std::vector<std::string> left = clearOwnWithoutVault(dataDir);
  if (!left.empty()) {
    trace("start fresh left " + std::to_string(left.size()) + " entries");
    stopMessage = loc::l10nDev().desktopStopFreshLeft(dataDir);
    co_return false;
  }
  stopped.reset();
  stopMessage.clear();
  std::weak_ptr<bool> alive = alive_;
  rt::post([this, alive] {
    if (auto a = alive.lock(); a && *a) rt::detach(prepare(), "desktop start");
  });
  co_return true;
}

void DesktopStart::ending() {
  if (host && host->onDetach) {
    try {
      host->onDetach();
    } catch (...) {
      traceError("detach", std::current_exception());
    }
  }
  if (vault) vault->close();
}

void DesktopStart::watchSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer) -> gboolean {
          if (auto* s = deskStart()) {
            s->ending();
            if (s->parts_.exit) {
              s->parts_.exit(0);
            } else if (s->host) {
              s->host->exit(0);
            } else {
              std::_Exit(0);
            }
          } else {
            std::_Exit(0);
          }
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

rt::Task<codec::Value> DesktopStart::answer(const codec::MethodCall& call) {
  const std::string& m = call.method;
  if (m == "quit") {
    trace("quit asked");
    ending();
  } else if (m == "hinted") {
    if (auto* run = deskRun()) {
      try {
        auto marking = run->markHinted();
        co_await marking;
      } catch (...) {
        traceError("hinted", std::current_exception());
      }
    }
  } else if (m == "sessionLock") {
    (void)heardSessionLock(call.arguments);
  } else if (m == "frame") {
    deskWindowFrame(call.arguments, parts_.frames);
  } else if (m == "launchLink") {
    (void)app::takeLaunchLink(call.arguments);
  }
  co_return codec::Value(nullptr);
}

rt::Task<void> DesktopStart::run() {
  // The desktop flag and a private file-creation mask come first.
  deskMode = true;
  // The attach tray writes sizes and the too-big line as the chat parts do.
  trayFileSize() = [](std::int64_t bytes) { return controls::shownFileSize(bytes); };
  fileTooBigLine() = [](std::int64_t size, std::int64_t limit) { return controls::fileTooBigLine(size, limit); };
  trayStripRow() = chatPartsTrayRow;
  loc::setDesktopFlag(true);
  ui::Platform::setDesktop(true);
  db::setDesktopNaming(true);
  privateUmask();
  dataDir = desktopDataDir();

  {
    StopDetail detail = StopDetail::lock;
    auto claiming = claimFolder(dataDir, &detail);
    const std::optional<DesktopStop> claimed = co_await claiming;
    if (claimed) {
      stop(*claimed, detail, dataDir);
      co_return;
    }
  }

  startTrace(dataDir);
  noteToStandardError();
  deskLinkAsked = linkAsked(dataDir, processEnvironment());
  unsetEnvHere();

  // A "vault.kv" that cannot be read is no first run: the lock screen would
  // offer to make a vault that can never be written there.
  const std::string vaultPath = dataDir + "/vault.kv";
  if (vaultUnreadable(vaultPath)) {
    trace("vault file unreadable");
    stop(DesktopStop::failed, StopDetail::vaultNotFile, vaultPath);
    co_return;
  }
  {
    // Files in a folder without its vault file: the vault may only have been
    // moved away, so nothing is deleted unless the user chooses Start fresh.
    struct stat st {};
    if (::lstat(vaultPath.c_str(), &st) != 0) {
      const FolderFinds finds = findsWithoutVault(dataDir);
      if (!finds.empty()) {
        trace("data folder without its vault holds " + std::to_string(finds.own.size()) + " of its own and " +
              std::to_string(finds.unknown.size()) + " other entries");
        noVault = std::make_shared<NoVaultChoice>(dataDir, [this] { return startFresh(); });
        stopped = DesktopStop::failed;
        stopDetail = StopDetail::strays;
        stopMessage = noVault->message();
        runScreen(parts_.noVaultApp(noVault), "DesktopStopApp");
        co_return;
      }
    }
  }

  auto preparing = prepare();
  co_await preparing;
}

rt::Task<void> DesktopStart::prepare() {
  db = std::make_unique<DesktopDb>(dataDir);
  host = std::make_unique<DesktopHost>(dataDir);
  {
    AnswerParts answers;
    answers.host = host.get();
    DesktopDb* d = db.get();
    answers.db = [d](std::string method, codec::Value args) { return d->call(std::move(method), std::move(args)); };
    installAnswers(desktopAnswers(std::move(answers)));
  }

  const std::uint32_t uid = getuid();
  runtimeDir = desktopRuntimeDir(dataDir, uid);
  if (!runtimeDir) {
    stop(DesktopStop::noMemory);
    co_return;
  }
  sweepOldRuntimeDirs(runtimeDir, dataDir, uid);

  paths = std::make_unique<DesktopPaths>(dataDir, runtimeDir);
  {
    auto docsTask = paths->getApplicationDocumentsPath();
    std::string docs = co_await docsTask;
    db::setDocumentsDir(std::move(docs));
    auto tmpTask = paths->getTemporaryPath();
    std::string tmp = co_await tmpTask;
    app::setTemporaryDirectory(std::move(tmp));
  }

  vault = std::make_unique<DesktopVault>(dataDir + "/vault.kv");
  seal = parts_.makeSeal();

  {
    DesktopVault* v = vault.get();
    SystemSeal* s = seal.get();
    DesktopDb* d = db.get();
    host->onWipeSecrets = [v] { v->destroy(); };
    host->onWipeKeyring = [v, s] { return v->forgetSystem(*s); };
    host->onWipeDatabases = [d] { return d->closeAll(); };
    host->onWipeAutostart = [] { return startOffHere(); };
  }
  wipeThrough(*host);

  computerLock = std::make_unique<DesktopComputerLock>(*vault, *seal);
  setComputerLock(computerLock.get());

  rt::installSecureStorage(std::make_shared<VaultStorage>(*vault));
  rt::Preferences::installStore(std::make_shared<VaultPrefs>(*vault));
  if (parts_.afterStores) parts_.afterStores();

  {
    auto cacheTask = paths->getApplicationCachePath();
    cacheSlot() = co_await cacheTask;
  }
  if (parts_.mediaServices) {
    installDeskMediaServices(cacheSlot());
    installDeskVoiceDevices();
    controls::installDeskAttach(deskAttachPort());
    dropToast() = [](const std::string& text) { controls::showWremToastAnywhere(text); };
  }

  try {
    assertVaultOnly();
  } catch (...) {
    traceError("uncaught", std::current_exception());
    stop(DesktopStop::failed, StopDetail::storage);
    co_return;
  }

  try {
    auto locale = loc::loadAppLocale();
    co_await locale;
  } catch (...) {
    traceError("locale", std::current_exception());
  }

  {
    DesktopVault* v = vault.get();
    detachListener() = [v] { v->close(); };
  }
  if (parts_.watchSignals) watchSignals();
  {
    std::weak_ptr<bool> alive = alive_;
    rt::MethodChannel("velmo/desktop").setMethodCallHandler([this, alive](const codec::MethodCall& call) {
      if (auto a = alive.lock(); !a || !*a) return rt::ready(codec::Value(nullptr));
      return answer(call);
    });
  }

  clearFolder(dataDir + "/tmp", {"engine/tor"});
  try {
    auto tray = trayBeforeOpen();
    co_await tray;
  } catch (...) {
    traceError("tray", std::current_exception());
  }
  {
    auto docsTask = paths->getApplicationDocumentsPath();
    std::string docs = co_await docsTask;
    auto supportTask = paths->getApplicationSupportPath();
    std::string support = co_await supportTask;
    EngineFiles(docs, support, *runtimeDir).clearMemory();
  }

  opened = false;
  frameWatch = std::make_unique<DeskFrameWatch>(
      [] { return ignoreAnswer(rt::MethodChannel("velmo/desktop").invokeMethod("nudge")); }, parts_.frames);
  frameWatch->start();

  std::weak_ptr<bool> alive = alive_;
  runScreen(parts_.lockApp(*vault,
                           [this, alive] {
                             if (auto a = alive.lock(); a && *a) vaultOpened();
                           },
                           *seal),
            "DesktopLockApp");
}

void DesktopStart::vaultOpened() {
  if (opened) return;
  opened = true;
  if (computerLock) computerLock->vaultOpened();

  DesktopVault* v = vault.get();
  VaultReader read = [v](const std::string& key) -> std::optional<std::string> {
    auto held = v->read(key);
    if (!held) return std::nullopt;
    return std::string(held->view());
  };
  VaultWriter write = [v](const std::string& key, const std::string& value) {
    return v->write(key, rt::SecureString(value));
  };
  setDeskRun(std::make_unique<DesktopRun>(startPlaceHere(read, write), read, write));
  rt::detach(deskRun()->begin(), "desktop run");
  rt::detach(afterOpen(), "desktop open");
}

rt::Task<void> DesktopStart::afterOpen() {
  stage = "seal";
  try {
    trace("vault open");
    auto opening = parts_.openSeal(*host, *paths, dataDir, runtimeDir, *vault);
    sealed = co_await opening;
    tellSealedPlaces(sealed ? sealed->areas : nullptr);
    {
      DesktopHost* h = host.get();
      DesktopVault* v = vault.get();
      detachListener() = [h, v] {
        if (h->onDetach) {
          try {
            h->onDetach();
          } catch (...) {
            traceError("detach", std::current_exception());
          }
        }
        v->close();
      };
    }
    trace("seal open");
    stage = "app";
    auto sound = readDeskSound();
    co_await sound;
    auto entry = continuation_();
    co_await entry;
    trace("app started");
  } catch (...) {
    traceError(stage, std::current_exception());
    stop(DesktopStop::failed, stopDetailOfStage(stage));
  }
}

void tellSealedPlaces(std::shared_ptr<SealedAreas> areas) {
  if (!areas) {
    app::blurSealedPlace() = nullptr;
    return;
  }
  app::blurSealedPlace() = [areas](const std::string& path) { return areas->sealedPlace(path); };
}

DesktopStart* deskStart() { return startSlot().get(); }

rt::Task<void> startDesktop(std::function<rt::Task<void>()> continuation, DeskStartParts parts) {
  startSlot() = std::make_unique<DesktopStart>(std::move(continuation), std::move(parts));
  auto running = startSlot()->run();
  co_await running;
}

void resetDeskStartForTesting() {
  // The old start may still be reached by a handler or a timer: it stays alive, unreachable.
  if (auto& s = startSlot()) {
    s->frameWatch.reset();
    if (computerLock() == s->computerLock.get()) setComputerLock(nullptr);
    (void)s.release();
  }
  detachListener() = nullptr;
  wipeVaultHook() = nullptr;
  wipeDatabasesHook() = nullptr;
}

// ---- the entry in the embedding -----------------------------------------------------------

namespace {

// The desktop's platform: every root goes into the one window host that the
// first screen made.
class DeskWindowPlatform final : public app::EmbeddedPlatform {
 public:
  void runRoot(ui::El root) override { deskRunApp(std::move(root), "WremApp"); }
};

// The process's composition root, built once by deskMain.
app::Root*& rootSlot() {
  static app::Root* root = nullptr;
  return root;
}

rt::Task<void> appEntry() {
  if (!app::lifecycle().state()) app::lifecycle().set(app::LifeState::resumed);
#ifdef VELMO_TEST_HOOKS
  // Test builds list the ports still at NotYet once the trace runs.
  std::string names;
  for (const auto& n : app::notYetPorts(*rootSlot())) names += (names.empty() ? "" : ", ") + n;
  trace("ports not yet: " + names);
#endif
  auto entry = app::main(rootSlot()->app, rootSlot()->messaging);
  co_await entry;
}

bool& devRun() {
  static bool on = false;
  return on;
}

void chooseStart(app::Embedding& embedded) {
#ifdef VELMO_TEST_HOOKS
  // Window tests of the application's own screens ask for the development start.
  if (const char* which = std::getenv("VELMO_TEST_START"); which && std::string(which) == "dev") {
    devRun() = true;
    // The desktop's ways of attaching stand behind the chat pages there too.
    controls::installDeskAttach(deskAttachPort());
    app::devStart(embedded);
    return;
  }
#endif
  deskMain(embedded);
}

void chooseStop(app::Embedding& embedded) {
#ifdef VELMO_TEST_HOOKS
  if (devRun()) {
    app::devStop(embedded);
    return;
  }
#endif
  deskStop(embedded);
}

[[maybe_unused]] const bool registered = [] {
  app::startHook() = &chooseStart;
  app::stopHook() = &chooseStop;
  return true;
}();

}  // namespace

namespace {
// The kinds of network from the desktop's connectivity service (none while
// the media services are not installed).
class DeskNetworkKinds final : public app::NetworkKinds {
 public:
  rt::Task<std::vector<std::string>> kinds() override {
    std::vector<std::string> out;
    std::shared_ptr<ConnectivityService> service = connectivityService();
    if (!service) co_return out;
    auto checking = service->checkConnectivity();
    const std::vector<ConnKind> now = co_await checking;
    for (ConnKind k : now)
      if (k != ConnKind::none) out.push_back(connKindName(k));
    co_return out;
  }
};
}  // namespace

app::Root deskRoot() {
  app::Root root;
  app::addRealRoot(root);
  root.app.platform = std::make_shared<DeskWindowPlatform>();
  root.app.networkKinds = std::make_shared<DeskNetworkKinds>();
  app::addNotifications(root, std::make_shared<DeskNoticeShade>());
  return root;
}

void deskMain(app::Embedding& embedded) {
  deskLaunchLink = launchLinkOf(embedded.arguments);
  // A neighbour that is not built yet says so in the trace.
  rt::setNotYetSink([](const std::string& line) { trace(line); });
  // Entrances do not play behind the lock, and a stuck one says so in the trace.
  controls::setEntranceHooks({.done = [] { return vault::lockGuard().entranceDone(); },
                              .trace = [](const std::string& line) { trace(line); }});
  if (!rootSlot()) rootSlot() = new app::Root(deskRoot());  // lives until the process ends
  app::bindRoot(*rootSlot());
#ifdef VELMO_TEST_HOOKS
  // Tests of two programs read one's own main invite link through the control
  // (the upkeep keeps it once the program listens); none kept yet answers a failure.
  app::testOwnInvite() = []() -> rt::Task<app::OwnInvite> {
    auto reading = app::appState().contactsLayer().invites().myV4Invite(false);
    const std::optional<std::string> link = co_await reading;
    if (!link) throw std::runtime_error("no main invite kept yet");
    co_return app::OwnInvite{.link = *link, .id = app::appState().myWremId};
  };
  // Their tests of the trust pages read and seed key holds through it too.
  app::addKeyTestCalls();
#endif
  rt::detach(startDesktop([] { return appEntry(); }), "desktop start");
}

void deskStop(app::Embedding&) {
  if (auto& l = detachListener()) {
    try {
      l();
    } catch (...) {
      traceError("detach", std::current_exception());
    }
  }
}

}  // namespace velmo::desktop
