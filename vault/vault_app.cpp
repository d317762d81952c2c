// The vault part of the application state: construction,
// opening the containers at start, the side switch after each unlock, and the
// vault session's open and shut.
#include "vault/vault_app.h"

#include <algorithm>

#include "app/db/common.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "vault/containers.h"
#include "vault/files_work.h"
#include "vault/lock_guard.h"
#include "vault/notes.h"
#include "vault/shredder.h"

namespace velmo::vault {

const rt::TaskLocal<bool>& vaultWorkMark() {
  static const rt::TaskLocal<bool> mark;
  return mark;
}

namespace {

std::int64_t appNow() { return rt::appClock().nowMs(); }

}  // namespace

Task<void> SqlMover::putMarks(MoveMarks m) { co_await mover_.putMarks(m); }

Task<std::vector<std::string>> SqlMover::filesOf(db::ChatRef chat, bool vaultSide) {
  db::Folders folders = vaultSide ? mover_.vaultAt() : mover_.liveAt();
  std::string schema = vaultSide ? "v" : "main";
  co_return co_await mover_.files(mover_.handle(), std::move(chat), std::move(schema), std::move(folders));
}

VaultApp::VaultApp(LockState& lock, VaultRouter& router, VaultPorts ports)
    : ports_(std::move(ports)), lock_(lock), router_(router) {
  live = db::liveDb();
}

DbPtr VaultApp::openVaultDb() const {
  auto s = session();
  return s ? s->vault() : nullptr;
}

bool VaultApp::insideVaultWork() const {
  const bool* mark = vaultWorkMark().get();
  return mark && *mark;
}

// --- Small shared steps ------------------------------------------------------------------------------

namespace {

// Clears with one retry 300 ms later; the second failure is noted.
Task<void> clearWithRetry(std::function<Task<void>()> clear, std::string label) {
  if (!clear) co_return;
  std::exception_ptr first;
  try {
    co_await clear();
  } catch (...) {
    first = std::current_exception();
  }
  if (!first) co_return;
  co_await rt::sleepMs(300);
  std::exception_ptr second;
  try {
    co_await clear();
  } catch (...) {
    second = std::current_exception();
  }
  if (second) note(label + ": not cancelled (" + errType(second) + ")");
}

}  // namespace

SideLists VaultApp::snapshotScreen() {
  SideLists s = screen;
  s.photos = ports_.media->photoBookNow();
  return s;
}

void VaultApp::restoreScreen(const SideLists& side, bool decoySide) {
  screen.contacts = side.contacts;
  screen.requests = side.requests;
  screen.devRow = side.devRow;
  screen.groups = side.groups;
  if (decoySide) screen.quietAvatar = side.quietAvatar;
}

void VaultApp::renewRootNavigator() {
  ports_.screens->clearToasts();
  ports_.screens->clearWallpaperCache();
  ++rootNavKey;
  ++navRevision;
}

Task<void> VaultApp::tidyAtOpen(DbPtr d, std::optional<DbPtr> alsoBase) {
  const std::int64_t cutoff = appNow() - 600'000;
  co_await ports_.lists->dropGroupLeftovers(d);
  co_await ports_.media->sweepUnnamedWallpapers(d, cutoff, false);
  co_await ports_.media->sweepUnnamedMedia(d, cutoff, false);
  if (alsoBase) {
    co_await ports_.media->sweepUnnamedWallpapers(*alsoBase, cutoff, true);
    co_await ports_.media->sweepUnnamedMedia(*alsoBase, cutoff, true);
  }
}

// --- Opening the containers ------------------------------------------------------------------------------

Task<void> VaultApp::openContainers() {
  ports_.screens->keepDecoyNotesWith([this](std::string text) { return keepDecoyNote(std::move(text)); });
  std::exception_ptr err;
  try {
    auto listed = co_await listedContainers();
    const bool tableKept = co_await pinTableKept();
    co_await sweepContainers(listed, tableKept);
    if (listed.count(db::WremContainer::quiet().id)) {
      auto d = std::make_shared<db::WremDb>(db::WremContainer::quiet());
      auto q = co_await quietOf(d);
      if (!q) {
        co_await d->close();
      } else {
        co_await tidyAtOpen(d, std::nullopt);
        decoyDb = d;
        decoyIdentity = q;
        SessionPtr alone = db::Session::plain(d);
        shown = co_await shownOf(alone);
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("containers: not opened (" + errorText(err) + ")");
  decoyReady() = decoyDb != nullptr;
  if (!containersOpened.isCompleted()) containersOpened.complete();
}

Task<SideLists> VaultApp::shownOf(SessionPtr s) {
  SideLists out;
  ContactsLoad loaded = co_await ports_.lists->contactsOf(s);
  out.contacts = loaded.contacts;
  out.requests = loaded.requests;
  out.devRow = loaded.devRow;
  const db::WremContainer& c = s->primary()->container();
  auto avatar = co_await rt::secureStorage().read(settingKey(c, "my_avatar"));
  if (avatar) {
    try {
      std::size_t used = 0;
      const std::string text(avatar->view());
      const std::int64_t n = std::stoll(text, &used);
      if (used == text.size()) out.quietAvatar = n;
    } catch (...) {
      // A stored number that does not parse counts as none.
    }
  }
  const bool quiet = isQuiet(c);
  if (quiet) {
    Db handle = co_await s->primary()->open();
    auto noteText = co_await router_rows::meta(*handle, "computer_lock");
    ports_.screens->decoyNoteRead(noteText);
  }
  out.groups = co_await ports_.lists->groupsOf(s);
  std::string id = quiet ? (decoyIdentity ? decoyIdentity->id : std::string()) : ports_.own->ownId();
  auto book = co_await ports_.media->photoBookOf(s, std::move(id));
  if (book) out.photos = std::move(*book);
  co_return out;
}

// --- The side switch --------------------------------------------------------------------------------------

std::string VaultApp::sessionId() const {
  auto s = session();
  if (s && isQuiet(s->primary()->container())) return activeQuiet ? activeQuiet->id : std::string();
  return ports_.own->ownId();
}

bool VaultApp::inDecoyView() const {
  auto s = session();
  return lock_.inDecoy() || (s && isQuiet(s->primary()->container()));
}

bool VaultApp::movedAway() const {
  auto s = session();
  if (s && isQuiet(s->primary()->container())) return false;
  return ports_.own->everydayMovedAway();
}

Task<void> VaultApp::sessionFor(PinResult result, std::optional<rt::SecureString> vaultKey) {
  const bool decoy = result == PinResult::decoy;
  const bool held = decoy || (ports_.receiving->everydayHeld());
  ports_.receiving->settleHoldMark();
  if (!decoy) ports_.receiving->liftEverydayHold();
  if (decoy) {
    try {
      (void)ports_.decoyEngine->decoyLaneNew();
    } catch (...) {
      note("decoy: no new lane (" + errType() + ")");
    }
  }
  std::exception_ptr err;
  try {
    co_await sessionForSwitch(result, std::move(vaultKey));
  } catch (...) {
    err = std::current_exception();
  }
  if (held) {
    try {
      co_await ports_.receiving->resumeEveryday();
    } catch (...) {
      note("switch: everyday not resumed (" + errType() + ")");
    }
  }
  if (err) std::rethrow_exception(err);
}

Task<void> VaultApp::sessionForSwitch(PinResult result, std::optional<rt::SecureString> vaultKey) {
  const db::WremContainer* was = lockedIn;
  lockedIn = nullptr;
  const bool decoy = result == PinResult::decoy;
  if (decoy) {
    try {
      co_await ports_.screens->dropLabelledClip();
    } catch (...) {
      note("switch: labelled clip not dropped (" + errType() + ")");
    }
  }
  bool changes = false;
  if (was) {
    const db::WremContainer* target = &db::WremContainer::everyday();
    if (vaultKey && result == PinResult::vault) {
      target = &db::WremContainer::vault();
    } else if (vaultKey && decoy) {
      target = &db::WremContainer::decoyVault();
    } else if (decoy) {
      target = &db::WremContainer::quiet();
    }
    changes = target->id != was->id;
  }
  co_await dropOpenCopies(changes);
  if (changes) {
    try {
      co_await ports_.screens->dropOurClip(true, false);
    } catch (...) {
      note("switch: our clip not dropped (" + errType() + ")");
    }
  }
  {
    try {
      co_await ports_.screens->dropNotesExports();
    } catch (...) {
      note("switch: notes exports not dropped (" + errType() + ")");
    }
  }
  shutVault();
  try {
    auto lists = afterVaultLists;
    co_await lists;
  } catch (...) {
    note("switch: vault lists not settled (" + errType() + ")");
  }
  if (vaultKey) {
    if (result == PinResult::vault) {
      co_await openVaultSession(db::WremContainer::vault(), std::move(*vaultKey));
    } else if (decoy) {
      co_await openVaultSession(db::WremContainer::decoyVault(), std::move(*vaultKey));
    }
    co_return;
  }
  DbPtr side = decoy ? decoyDb : live;
  if (!side) co_return;
  lock_.setInDecoy(decoy);
  if (!decoy) ports_.receiving->typingBridgesRead();
  auto s = session();
  if (s && s->primary() == side) co_return;
  std::optional<SideLists> coming = std::move(shown);
  shown = snapshotScreen();
  ports_.receiving->dropOpened();
  setSession(db::Session::plain(side));
  activeQuiet = decoy ? decoyIdentity : std::nullopt;
  ports_.media->refreshTransfers();
  if (!decoy) rt::detach(ports_.firsts->retryFirsts(), "retry firsts");
  if (coming) {
    restoreScreen(*coming, decoy);
    ports_.media->putPhotoBook(coming->photos);
  } else {
    ports_.media->putPhotoBook({});
  }
  if (decoy) ports_.receiving->decoyEntered(appNow());
  endedRoomNotice.reset();
  renewRootNavigator();
  ++shellRevision;
  notifyListeners();
  co_await ports_.screens->nextFrame(250);
  rt::detach(afterReveal(decoy), "after reveal");
}

Task<void> VaultApp::afterReveal(bool decoySide) {
  co_await rt::sleepMs(kAfterRevealMs);
  if (decoySide) {
    auto notices = ports_.notices;
    std::function<Task<void>()> once = [notices] { return notices->clearAllNotifications("decoy shade"); };
    co_await clearWithRetry(std::move(once), "decoy shade");
  }
  co_await ports_.lists->refreshContacts();
  co_await ports_.lists->refreshGroups();
}

// --- The vault session -------------------------------------------------------------------------------------

Task<void> VaultApp::openVaultSession(const db::WremContainer& container, rt::SecureString key) {
  const bool decoyVault = container.id == db::WremContainer::decoyVault().id;
  DbPtr base = decoyVault ? decoyDb : live;
  if (!base) throw db::StateError("no decoy here");
  DbPtr v = co_await openVault(container, std::move(key));
  SessionPtr s;
  ContactsLoad contacts;
  Carried groups;
  std::map<std::string, std::vector<std::uint8_t>> photos;
  std::exception_ptr err;
  try {
    co_await settleVault(v);
    if (!decoyVault) {
      co_await ports_.firsts->vaultRestoreCut(v);
      if (router_.marksUnread()) {
        std::exception_ptr cards;
        try {
          auto job = serial<void>([this, v]() {
            return attachedRun(v, [this](std::shared_ptr<ChatMover> m) { return recard(std::move(m)); });
          });
          co_await job;
        } catch (...) {
          cards = std::current_exception();
        }
        if (cards) note("vault: cards not read (" + errType(cards) + ")");
      }
    }
    std::optional<DbPtr> alsoBase;
    if (decoyVault) alsoBase = base;
    co_await tidyAtOpen(v, std::move(alsoBase));
    if (!decoyVault) {
      co_await ports_.firsts->marksAtOpen(v);
      co_await ports_.firsts->trimFirstIn(v);
    }
    s = co_await db::Session::withVault(base, v);
    contacts = co_await ports_.lists->contactsOf(s);
    groups = co_await ports_.lists->groupsOf(s);
    std::string id = decoyVault ? (decoyIdentity ? decoyIdentity->id : std::string()) : ports_.own->ownId();
    auto book = co_await ports_.media->photoBookOf(s, std::move(id));
    if (book) photos = std::move(*book);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    try {
      co_await v->close();
    } catch (...) {
      // Cleanup on a path that already failed: the first error is the one rethrown.
    }
    std::rethrow_exception(err);
  }
  auto current = session();
  const bool fromQuiet = current && isQuiet(current->primary()->container());
  if (decoyVault && !fromQuiet) {
    std::optional<SideLists> previous = std::move(shown);
    shown = snapshotScreen();
    if (previous) screen.quietAvatar = previous->quietAvatar;
    ports_.receiving->decoyEntered(appNow());
  } else if (!decoyVault && fromQuiet) {
    shown = snapshotScreen();
  }
  lock_.setInDecoy(decoyVault);
  if (!decoyVault) ports_.receiving->typingBridgesRead();
  ports_.receiving->dropOpened();
  setSession(s);
  activeQuiet = decoyVault ? decoyIdentity : std::nullopt;
  ports_.media->refreshTransfers();
  if (!decoyVault) rt::detach(ports_.firsts->retryFirsts(), "retry firsts");
  screen.contacts = contacts.contacts;
  screen.requests = contacts.requests;
  screen.devRow = contacts.devRow;
  screen.groups = groups;
  ports_.media->putPhotoBook(photos);
  ports_.upkeep->resetVaultSearch();
  lock_.setInVault(true);
  endedRoomNotice.reset();
  renewRootNavigator();
  ++shellRevision;
  notifyListeners();
  co_await ports_.screens->nextFrame(250);
  rt::detach([](VaultApp* self, DbPtr vault, bool dv) -> Task<void> {
    co_await rt::sleepMs(kAfterRevealMs);
    if (dv) {
      co_await self->decoyVaultShown(vault);
    } else {
      co_await self->vaultShown(vault);
    }
  }(this, v, decoyVault), "vault shown");
}

Task<void> VaultApp::vaultShown(DbPtr v) {
  if (openVaultDb() != v) co_return;
  std::exception_ptr err;
  try {
    co_await ports_.media->loadFileWaits();
    co_await ports_.upkeep->purgeExpired(v);
    co_await ports_.lists->refreshContacts();
    co_await ports_.lists->refreshGroups();
    co_await refreshHiddenCards();
    co_await ports_.devices->vaultDevicesIn(v);
    co_await unseal();
    co_await ports_.upkeep->groupShotsAtOpen(v);
    co_await ports_.firsts->letHeldIn(v);
    co_await ports_.upkeep->fillSearch(v);
    co_await ports_.receiving->drainOutbox();
    co_await ports_.receiving->askForMissingSlices();
    co_await ports_.media->fetchDrops();
  } catch (...) {
    err = std::current_exception();
  }
  if (err && openVaultDb() == v) note("vault: after open (" + errType(err) + ")");
}

Task<void> VaultApp::decoyVaultShown(DbPtr v) {
  if (openVaultDb() != v) co_return;
  std::exception_ptr err;
  try {
    auto notices = ports_.notices;
    std::function<Task<void>()> once = [notices] { return notices->clearAllNotifications("decoy shade"); };
    co_await clearWithRetry(std::move(once), "decoy shade");
    co_await ports_.upkeep->purgeExpired(v);
    co_await ports_.lists->refreshContacts();
    co_await ports_.lists->refreshGroups();
  } catch (...) {
    err = std::current_exception();
  }
  if (err && openVaultDb() == v) note("vault: after open (" + errType(err) + ")");
}

void VaultApp::lockingUp() {
  auto s = session();
  DbPtr v = openVaultDb();
  if (v) {
    lockedIn = &v->container();
  } else if (s) {
    lockedIn = &s->primary()->container();
  }
  rt::detach(dropOpenCopies(false), "drop open copies");
  const bool clipGoes = inDecoyView() || v != nullptr;
  rt::detach(ports_.screens->dropOurClip(clipGoes, !clipGoes), "drop clip");
  rt::detach(ports_.screens->dropNotesExports(), "drop notes exports");
  rt::detach([](VaultApp* self) -> Task<void> {
    std::exception_ptr err;
    try {
      co_await self->vaultSetupDone();
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("vault: setup key (" + errType(err) + ")");
  }(this), "vault setup done");
  shutVault();
}

void VaultApp::forgetVaultSide() {
  ports_.receiving->dropOpened();
  sealKey_.reset();
  sealKeyDb_.reset();
  ports_.upkeep->resetVaultSearch();
}

void VaultApp::shutVault() {
  DbPtr v = openVaultDb();
  if (!v) return;
  rt::detach(ports_.screens->dropOurClip(true, false), "drop clip");
  const bool everyday = v->container().id == db::WremContainer::vault().id;
  rt::Completer<void> closing;
  if (everyday) {
    vaultClosing = closing;
    ++closingSerial_;
  }
  SessionPtr old = session();
  setSession(db::Session::plain(old->primary()));
  lock_.setInVault(false);
  forgetVaultSide();
  if (everyday) rt::detach(ports_.media->vaultFetchStops(v), "vault fetch stops");
  // What the old session placed in the vault leaves the screen at once.
  {
    auto book = ports_.media->photoBookNow();
    for (auto it = book.begin(); it != book.end();) {
      if (&old->ofChat(it->first) == v.get()) {
        it = book.erase(it);
      } else {
        ++it;
      }
    }
    ports_.media->putPhotoBook(std::move(book));
  }
  endedRoomNotice.reset();
  renewRootNavigator();
  ++shellRevision;
  notifyListeners();
  afterVaultLists = [](VaultApp* self) -> Task<void> {
    std::exception_ptr err;
    try {
      co_await self->ports_.lists->refreshContacts();
      co_await self->ports_.lists->refreshGroups();
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("lists after the vault: " + errorText(err));
  }(this);
  if (everyday) {
    rt::detach(closeVault(v, closing, closingSerial_), "close vault");
  } else {
    rt::detach(closeDecoyVault(v), "close decoy vault");
  }
}

Task<void> VaultApp::closeVault(DbPtr v, rt::Completer<void> done, std::int64_t closing) {
  std::exception_ptr err;
  try {
    co_await ports_.drafts->settleDrafts(v->container());
    auto job = serial<void>([this, v]() -> Task<void> {
      return [](VaultApp* self, DbPtr vault) -> Task<void> {
        std::function<bool()> busy = [self] { return self->draining_ || !self->heldChats_.empty(); };
        co_await self->waitWhileBusy(10, 10'000, std::move(busy));
        if (!self->heldChats_.empty()) note("vault: closed while work of a hidden chat still ran");
        std::exception_ptr cards;
        try {
          std::function<Task<void>(std::shared_ptr<ChatMover>)> step = [self](std::shared_ptr<ChatMover> m) {
            return self->recard(std::move(m));
          };
          co_await self->attachedRun(vault, std::move(step));
        } catch (...) {
          cards = std::current_exception();
        }
        if (cards) note("vault: cards left as they were (" + errType(cards) + ")");
        co_await self->ports_.devices->vaultDevicesOut(vault);
        co_await vault->close();
      }(this, v);
    });
    co_await job;
    co_await ports_.devices->listenHiddenDevices();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("vault: close (" + errType(err) + ")");
  if (closingSerial_ == closing) vaultClosing.reset();
  done.complete();
  std::set<std::string> ids = std::move(vaultNotified);
  vaultNotified.clear();
  for (const auto& id : ids) {
    auto notices = ports_.notices;
    std::function<Task<void>()> once = [notices, id] { return notices->clearNotificationsFor(id); };
    co_await clearWithRetry(std::move(once), "vault shade");
  }
}

Task<void> VaultApp::closeDecoyVault(DbPtr v) {
  std::exception_ptr err;
  try {
    co_await ports_.drafts->settleDrafts(v->container());
    auto job = serial<void>([v]() -> Task<void> { return v->close(); });
    co_await job;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("vault: close (" + errType(err) + ")");
}

Task<void> VaultApp::waitWhileBusy(std::int64_t pollMs, std::optional<std::int64_t> limitMs,
                                   std::function<bool()> stillBusy) {
  const std::int64_t start = rt::appClock().monoMs();
  while (stillBusy()) {
    if (limitMs && rt::appClock().monoMs() - start >= *limitMs) co_return;
    co_await rt::sleepMs(pollMs);
  }
}

}  // namespace velmo::vault
