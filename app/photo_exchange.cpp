#include "app/photo_exchange.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "app/app_state.h"
#include "app/db/common.h"
#include "app/db/group_shots_rows.h"
#include "app/db/message_rules.h"
#include "app/messaging_ports.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "runtime/error_type.h"
#include "runtime/secure.h"

namespace velmo::app {

namespace {

constexpr std::int64_t kOweSoonestMs = 30'000;
constexpr std::int64_t kOweSpreadMs = 270'000;

std::int64_t nowNow() { return rt::appClock().nowMs(); }

bool hasPhoto(const std::optional<db::MyPhoto>& own) { return own && own->photo && !own->photo->empty(); }

}  // namespace

std::int64_t photoRetryBaseMs(std::int64_t tries) {
  static constexpr std::int64_t kSeconds[] = {120, 600, 1'800, 7'200, 21'600};
  return kSeconds[std::clamp<std::int64_t>(tries, 0, 4)] * 1'000;
}

std::string photoEnvelope(const db::PhotoFrame& frame, std::int64_t sendStartMs) {
  const nlohmann::json body{{"pp", media::photoFrameToWire(frame)}, {"w", sendStartMs}};
  return "wrem/1:" + body.dump();
}

bool takesPartInPhotos(const db::PhotoSendFacts& f) {
  return !f.dev && f.accepted && f.backPaired && !f.blocked && f.mainIdent && !f.support && f.hasPp;
}

PhotoExchange::PhotoExchange(std::shared_ptr<PhotoLinks> links, media::PhotoBook& book)
    : links_(std::move(links)), book_(book) {}

PhotoExchange::~PhotoExchange() { *alive_ = false; }

void PhotoExchange::spawn(rt::Task<void> work, const char* what) {
  std::erase_if(spawned_, [](const rt::Task<void>& t) { return t.done(); });
  if (!work.done()) spawned_.push_back(work);
  rt::detach(std::move(work), what);
}

rt::Task<void> PhotoExchange::settled() {
  const std::weak_ptr<bool> alive = alive_;
  for (;;) {
    if (auto a = alive.lock(); !a || !*a) co_return;
    std::erase_if(spawned_, [](const rt::Task<void>& t) { return t.done(); });
    if (spawned_.empty()) co_return;
    const rt::Task<void> next = spawned_.front();
    try {
      co_await next;
    } catch (...) {
      // Its failure was reported where it was started.
    }
  }
}

void PhotoExchange::note(const std::string& what, std::exception_ptr e) {
  links_->note(what + " (" + rt::errorTypeName(e) + ")");
}

std::vector<std::shared_ptr<db::WremDb>> PhotoExchange::homes() {
  std::vector<std::shared_ptr<db::WremDb>> out;
  const std::shared_ptr<db::WremDb> everyday = links_->everyday();
  if (!everyday) return out;
  out.push_back(everyday);
  const db::SessionPtr s = links_->session();
  if (s && s->vault() && s->primary() == everyday && !db::quietContainer(s->vault()->container()))
    out.push_back(s->vault());
  return out;
}

std::string PhotoExchange::sessionStamp(const db::SessionPtr& s) const {
  if (!s) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%p/%p", static_cast<const void*>(s->primary().get()),
                static_cast<const void*>(s->vault().get()));
  return buf;
}

bool PhotoExchange::sessionDb(const std::shared_ptr<db::WremDb>& d) const {
  const db::SessionPtr s = links_->session();
  return s && d && (d == s->primary() || d == s->vault());
}

// ---- owing ----------------------------------------------------------------------------------

rt::Task<void> PhotoExchange::photoSweep() {
  if (links_->held()) co_return;
  const std::weak_ptr<bool> alive = alive_;
  auto sweeping = sweepNow();
  co_await sweeping;
  if (auto a = alive.lock(); !a || !*a) co_return;
  auto arming = arm();
  co_await arming;
}

rt::Task<void> PhotoExchange::sweepNow() {
  const std::weak_ptr<bool> alive = alive_;
  std::exception_ptr err;
  try {
    const std::shared_ptr<db::WremDb> everyday = links_->everyday();
    if (!everyday) co_return;
    auto reading = everyday->myPhoto();
    const std::optional<db::MyPhoto> own = co_await reading;
    const std::int64_t target = hasPhoto(own) ? own->ver : 0;
    spawn(photoTakeWaiting(), "photo: waiting");
    for (const auto& home : homes()) {
      auto dropping = home->dropStalePhotoParts(nowNow());
      co_await dropping;
      auto listing = home->photoPeople();
      const std::vector<db::PhotoPerson> people = co_await listing;
      for (const db::PhotoPerson& p : people) {
        if (auto a = alive.lock(); !a || !*a) co_return;
        const std::int64_t t = takesPartInPhotos(p.facts) ? target : 0;
        std::optional<std::int64_t> owed;
        if (t != p.peer.held) owed = t;
        if (owed == p.peer.want) continue;
        const std::int64_t due = owed ? nowNow() + kOweSoonestMs + links_->randomBelow(kOweSpreadMs) : 0;
        auto owing = home->owePhoto(p.peer.id, owed, due);
        co_await owing;
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    if (auto a = alive.lock(); a && *a) note("photo: not swept", err);
  }
}

rt::Task<void> PhotoExchange::arm() {
  sendTimer_.cancel();
  sendDueAt_.reset();
  if (links_->held()) co_return;
  const std::weak_ptr<bool> alive = alive_;
  std::optional<std::int64_t> earliest;
  for (const auto& home : homes()) {
    std::exception_ptr err;
    try {
      auto reading = home->nextPhotoDue();
      const std::optional<std::int64_t> at = co_await reading;
      if (at && (!earliest || *at < *earliest)) earliest = at;
    } catch (...) {
      err = std::current_exception();
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    if (err) note("photo: next not read", err);
  }
  sendTimer_.cancel();
  sendDueAt_.reset();
  if (!earliest) co_return;
  sendDueAt_ = *earliest;
  sendTimer_ = rt::Timer::once(std::max<std::int64_t>(0, *earliest - nowNow()), [this, alive] {
    if (auto a = alive.lock(); !a || !*a) return;
    sendDueAt_.reset();
    spawn(photoSendDue(), "photo: send pass");
  });
}

// ---- sending ----------------------------------------------------------------------------------

rt::Task<void> PhotoExchange::photoSendDue() {
  if (pass_) {
    const rt::Task<void> running = *pass_;
    co_await running;
    co_return;
  }
  const std::weak_ptr<bool> alive = alive_;
  const std::uint64_t serial = ++passSerial_;
  const rt::Task<void> pass = sendDueNow();
  if (!pass.done()) pass_ = pass;
  std::exception_ptr err;
  try {
    co_await pass;
  } catch (...) {
    err = std::current_exception();
  }
  if (auto a = alive.lock(); !a || !*a) co_return;
  if (passSerial_ == serial) pass_.reset();
  if (err) std::rethrow_exception(err);
  auto arming = arm();
  co_await arming;
}

rt::Task<void> PhotoExchange::sendDueNow() {
  const std::weak_ptr<bool> alive = alive_;
  for (const auto& home : homes()) {
    std::vector<db::PhotoPeer> due;
    std::exception_ptr readErr;
    try {
      auto reading = home->duePhotoPeers(nowNow());
      due = co_await reading;
    } catch (...) {
      readErr = std::current_exception();
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    if (readErr) {
      note("photo: due not read", readErr);
      continue;
    }
    for (const db::PhotoPeer& row : due) {
      if (links_->held()) co_return;
      if (!row.want) continue;
      bool sent = false;
      std::exception_ptr sendErr;
      try {
        auto sending = sendPhotoTo(row.id, *row.want, row.stamp);
        sent = co_await sending;
      } catch (...) {
        sendErr = std::current_exception();
      }
      if (auto a = alive.lock(); !a || !*a) co_return;
      if (sendErr) note("photo: not sent", sendErr);
      if (sent) {
        auto marking = home->photoSent(row.id, *row.want, row.stamp);
        co_await marking;
      } else {
        const std::int64_t d = photoRetryBaseMs(row.tries);
        const std::int64_t spread = d / 10;
        const std::int64_t offset = links_->randomBelow(2 * spread + 1) - spread;
        auto later = home->photoLater(row.id, row.stamp, nowNow() + d + offset);
        co_await later;
      }
    }
  }
}

rt::Task<bool> PhotoExchange::sendPhotoTo(std::string id, std::int64_t want, std::int64_t stamp) {
  if (db::isDevId(id) || links_->held()) co_return false;
  std::vector<db::PhotoFrame> frames;
  if (want > 0) {
    const std::shared_ptr<db::WremDb> everyday = links_->everyday();
    if (!everyday) co_return false;
    auto reading = everyday->myPhoto();
    const std::optional<db::MyPhoto> own = co_await reading;
    if (!hasPhoto(own) || own->ver != want) {
      // The photo changed under the send: the sweep owes the one there is now.
      spawn(photoSweep(), "photo: sweep after a changed photo");
      co_return false;
    }
    frames = media::photoSlices(*own->photo, stamp);
    if (frames.empty()) co_return false;
  } else {
    frames.push_back(media::photoDropFrame(stamp));
  }
  const std::int64_t start = nowNow();
  for (const db::PhotoFrame& f : frames) {
    if (links_->held()) co_return false;
    auto sending = links_->send(id, photoEnvelope(f, start), want == 0);
    const bool went = co_await sending;
    if (!went) co_return false;
  }
  co_return true;
}

// ---- receiving ----------------------------------------------------------------------------------

void PhotoExchange::waitArm() {
  if (waitTimer_.active()) return;
  const std::weak_ptr<bool> alive = alive_;
  waitTimer_ = rt::Timer::once(605'000, [this, alive] {
    if (auto a = alive.lock(); !a || !*a) return;
    waitTimer_.cancel();
    spawn(photoTakeWaiting(), "photo: waiting");
  });
}

rt::Task<void> PhotoExchange::takePhoto(std::string sender, nlohmann::json value, std::shared_ptr<db::WremDb> d) {
  if (db::isDevId(sender) || !d || db::quietContainer(d->container())) co_return;
  const std::optional<db::PhotoFrame> frame = media::photoFrameFromWire(value);
  if (!frame) co_return;
  const std::weak_ptr<bool> alive = alive_;
  bool changed = false;
  bool accepted = false;
  std::exception_ptr err;
  try {
    auto asking = d->isAccepted(sender);
    accepted = co_await asking;
    if (accepted && frame->drop) {
      auto taking = d->takePhotoDrop(sender, frame->version);
      changed = co_await taking;
    } else if (accepted) {
      auto taking = d->takePhotoSlice(sender, *frame);
      changed = co_await taking;
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (auto a = alive.lock(); !a || !*a) co_return;
  if (err) note("photo: not taken", err);
  if (!accepted && !err) co_return;
  if (!frame->drop && !changed) waitArm();
  if (changed && sessionDb(d)) {
    auto reloading = reloadPhotos();
    co_await reloading;
  }
}

rt::Task<void> PhotoExchange::photoTakeWaiting() {
  if (links_->held()) co_return;
  const std::weak_ptr<bool> alive = alive_;
  bool any = false;
  for (const auto& home : homes()) {
    std::exception_ptr err;
    try {
      auto taking = home->takeWaitingPhotos();
      if (co_await taking) any = true;
    } catch (...) {
      err = std::current_exception();
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    if (err) note("photo: waiting not taken", err);
  }
  if (!any) co_return;
  auto reloading = reloadPhotos();
  co_await reloading;
}

// ---- the book -----------------------------------------------------------------------------------

rt::Task<std::optional<media::PhotoBook::Map>> PhotoExchange::photoBookOf(db::SessionPtr s, std::string ownId) {
  if (!s || !s->primary()) co_return std::nullopt;
  media::PhotoBook::Map out;
  std::exception_ptr err;
  try {
    for (const std::shared_ptr<db::WremDb>& d : {s->primary(), s->vault()}) {
      if (!d) continue;
      auto reading = d->contactPhotos();
      std::map<std::string, db::Blob> photos = co_await reading;
      for (auto& [id, bytes] : photos) out[id] = std::make_shared<const media::PhotoBytes>(std::move(bytes));
    }
    for (auto it = out.begin(); it != out.end();) it = db::isDevId(it->first) ? out.erase(it) : std::next(it);
    if (!ownId.empty()) {
      auto reading = s->primary()->myPhoto();
      const std::optional<db::MyPhoto> own = co_await reading;
      if (hasPhoto(own)) out[ownId] = std::make_shared<const media::PhotoBytes>(*own->photo);
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    links_->note("photo: book not read (" + rt::errorTypeName(err) + ")");
    co_return std::nullopt;
  }
  co_return out;
}

rt::Task<void> PhotoExchange::reloadPhotos() {
  const db::SessionPtr s = links_->session();
  const std::string stamp = sessionStamp(s);
  loadedFor_ = stamp;
  const std::weak_ptr<bool> alive = alive_;
  auto building = photoBookOf(s, links_->ownId());
  const std::optional<media::PhotoBook::Map> book = co_await building;
  if (auto a = alive.lock(); !a || !*a) co_return;
  if (!book || sessionStamp(links_->session()) != stamp) co_return;
  book_.put(*book);
}

void PhotoExchange::photosFollow() {
  if (loadedFor_ && *loadedFor_ == sessionStamp(links_->session())) return;
  spawn(reloadPhotos(), "photo: reload");
  spawn(photoSweep(), "photo: sweep");
}

rt::Task<void> PhotoExchange::photoShotsMoved(std::string contact, bool nowBlocking) {
  if (nowBlocking && book_.has(contact)) {
    media::PhotoBook::Map without = book_.all();
    without.erase(contact);
    book_.put(without);
  }
  auto reloading = reloadPhotos();
  co_await reloading;
}

rt::Task<db::ContactPhotos> PhotoExchange::photosOfContact(std::string contact) {
  const db::SessionPtr s = links_->session();
  if (!s || !s->primary()) co_return db::ContactPhotos{};
  db::ContactPhotos out;
  std::exception_ptr err;
  try {
    auto reading = s->ofPeer(contact).photosOf(contact);
    out = co_await reading;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    note("photo: not read", err);
    co_return db::ContactPhotos{};
  }
  co_return out;
}

rt::Task<bool> PhotoExchange::setMyPhoto(media::PhotoBytes bytes) {
  auto checking = media::photoTakeInOffUi(std::move(bytes));
  const std::optional<media::PhotoBytes> photo = co_await checking;
  if (!photo) co_return false;
  const db::SessionPtr s = links_->session();
  if (!s || !s->primary()) co_return false;
  auto storing = s->primary()->putMyPhoto(nowNow(), *photo);
  co_await storing;
  auto reloading = reloadPhotos();
  co_await reloading;
  spawn(photoSweep(), "photo: sweep");
  co_return true;
}

rt::Task<void> PhotoExchange::removeMyPhoto() {
  const db::SessionPtr s = links_->session();
  if (!s || !s->primary()) co_return;
  auto storing = s->primary()->putMyPhoto(nowNow(), db::Blob{});
  co_await storing;
  auto reloading = reloadPhotos();
  co_await reloading;
  spawn(photoSweep(), "photo: sweep");
}

rt::Task<bool> PhotoExchange::setContactPhoto(std::string contact, std::optional<media::PhotoBytes> bytes) {
  if (db::isDevId(contact)) co_return false;
  std::optional<db::Blob> photo;
  if (bytes) {
    auto fitting = media::photoFitOffUi(std::move(*bytes));
    photo = co_await fitting;
    if (!photo) co_return false;
  }
  const db::SessionPtr s = links_->session();
  if (!s || !s->primary()) co_return false;
  auto storing = s->ofPeer(contact).setMinePhoto(contact, photo);
  const bool stored = co_await storing;
  auto reloading = reloadPhotos();
  co_await reloading;
  co_return stored;
}

void PhotoExchange::stopPhotos() {
  sendTimer_.cancel();
  sendDueAt_.reset();
  waitTimer_.cancel();
  book_.clear();
}

// ---- the program's exchange ------------------------------------------------------------------------

namespace {

class AppPhotoLinks final : public PhotoLinks {
 public:
  std::shared_ptr<db::WremDb> everyday() override { return db::liveDb(); }
  db::SessionPtr session() override { return db::currentSession(); }
  std::string ownId() override { return servingId(); }
  bool held() override {
    if (db::wipeStarted()) return true;
    AppState* s = currentAppState();
    if (!s) return true;
    return s->ports().flags->wipeBegun() || s->messaging().outbox().everydayHeld();
  }
  rt::Task<bool> send(std::string peer, std::string envelope, bool takeBack) override {
    messaging::Messaging* m = currentMessaging();
    if (!m) co_return false;
    auto sending = m->outbox()._sendOneEnvelope(std::move(peer), std::move(envelope),
                                                messaging::SendOptions{.takeBack = takeBack});
    co_return co_await sending;
  }
  std::int64_t randomBelow(std::int64_t below) override {
    if (below <= 1) return 0;
    const auto n = static_cast<std::uint64_t>(below);
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    for (;;) {
      const std::vector<std::uint8_t> b = rt::randomBytes(8);
      std::uint64_t v = 0;
      for (std::uint8_t x : b) v = (v << 8) | x;
      if (v < limit) return static_cast<std::int64_t>(v % n);
    }
  }
  void note(const std::string& line) override { db::note(line); }
};

}  // namespace

PhotoExchange& appPhotos() {
  static auto* exchange = new PhotoExchange(std::make_shared<AppPhotoLinks>(), media::photoBook());
  return *exchange;
}

}  // namespace velmo::app
