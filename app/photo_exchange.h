#pragma once
// The profile photo exchange with the contacts. Each side keeps, per contact,
// the own photo version the contact is owed and the one it is known to hold;
// a paced loop sends what is owed in slices (one envelope each) and retries
// with growing delays, and a contact that should no longer see the photo is
// sent a removal (as a take-back, so that it reaches a blocked contact too).
// Received slices are collected by the photo rows and taken in at most once
// every ten minutes per contact. What is shown ends up in the photo book.
//
// The photo homes are the everyday database and, while the everyday side has
// the vault open, the vault's; a quiet container takes no part. Nothing is
// sent or swept while the everyday identity's sends are held (the decoy) or
// once a wipe has begun. Interface thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/photo_rows.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "media/profile_photo.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace velmo::app {

// What the exchange reaches of its neighbours.
class PhotoLinks {
 public:
  virtual ~PhotoLinks() = default;
  // The everyday database of the first container (also while another side is in use).
  virtual std::shared_ptr<db::WremDb> everyday() = 0;
  // The session in force (none before the containers open).
  virtual db::SessionPtr session() = 0;
  // The own id of the session's identity (empty when none).
  virtual std::string ownId() = 0;
  // The everyday identity's sends are held, or a wipe has begun.
  virtual bool held() = 0;
  // Seals and sends one envelope to the contact; true when it went out.
  virtual rt::Task<bool> send(std::string peer, std::string envelope, bool takeBack) = 0;
  // A number from 0 to below-1 from the secure random source.
  virtual std::int64_t randomBelow(std::int64_t below) = 0;
  virtual void note(const std::string& line) = 0;
};

// The wait before the next try after a failed send, by the earlier tries: 2 min,
// 10 min, 30 min, 2 h, then 6 h.
std::int64_t photoRetryBaseMs(std::int64_t tries);
// The envelope of one frame: "wrem/1:" and {"pp": the frame, "w": the send's start}.
std::string photoEnvelope(const db::PhotoFrame& frame, std::int64_t sendStartMs);
// Whether a contact takes part in the exchange.
bool takesPartInPhotos(const db::PhotoSendFacts& f);

class PhotoExchange {
 public:
  PhotoExchange(std::shared_ptr<PhotoLinks> links, media::PhotoBook& book);
  ~PhotoExchange();
  PhotoExchange(const PhotoExchange&) = delete;
  PhotoExchange& operator=(const PhotoExchange&) = delete;

  // Recomputes what every contact in every home is owed, then arms the send timer.
  rt::Task<void> photoSweep();
  // One send pass (or the one under way), then the timer armed again.
  rt::Task<void> photoSendDue();
  // Takes in every complete set of received slices that may be taken now.
  rt::Task<void> photoTakeWaiting();
  // A one-to-one message that carries a photo frame (the raw "pp" value).
  rt::Task<void> takePhoto(std::string sender, nlohmann::json frame, std::shared_ptr<db::WremDb> db);
  // Rebuilds the photo book for the current session.
  rt::Task<void> reloadPhotos();
  // Reloads and sweeps when the session differs from the one last loaded.
  void photosFollow();
  // A chat's screenshot rule changed: a contact now kept from pictures leaves the book at once.
  rt::Task<void> photoShotsMoved(std::string contact, bool nowBlocking);
  // The user's choice for the contact, the contact's own photo and its version.
  rt::Task<db::ContactPhotos> photosOfContact(std::string contact);
  // The own photo: true when it has the strict form and was stored.
  rt::Task<bool> setMyPhoto(media::PhotoBytes bytes);
  rt::Task<void> removeMyPhoto();
  // The photo the user chose for a contact (none clears it); true when stored.
  rt::Task<bool> setContactPhoto(std::string contact, std::optional<media::PhotoBytes> bytes);
  // Both timers cancelled and the book emptied (the wipe).
  void stopPhotos();
  // The book of a session: the contacts' photos of its databases (the user's
  // choice before the contact's own; none for chats whose screenshot rule keeps
  // pictures away, none for the developers) and the own photo under the own
  // id. None when it cannot be read.
  rt::Task<std::optional<media::PhotoBook::Map>> photoBookOf(db::SessionPtr session, std::string ownId);

  // What the tests look at: the send timer's due time, and whether the wait timer runs.
  std::optional<std::int64_t> sendDueAt() const { return sendDueAt_; }
  bool waiting() const { return waitTimer_.active(); }
  // Completes when the work the exchange started on its own (sweeps, reloads,
  // passes from its timers) has ended.
  rt::Task<void> settled();

 private:
  std::vector<std::shared_ptr<db::WremDb>> homes();
  rt::Task<void> sweepNow();
  rt::Task<void> arm();
  rt::Task<void> sendDueNow();
  rt::Task<bool> sendPhotoTo(std::string id, std::int64_t want, std::int64_t stamp);
  void waitArm();
  std::string sessionStamp(const db::SessionPtr& s) const;
  bool sessionDb(const std::shared_ptr<db::WremDb>& db) const;
  void note(const std::string& what, std::exception_ptr e);
  void spawn(rt::Task<void> work, const char* what);

  std::shared_ptr<PhotoLinks> links_;
  media::PhotoBook& book_;
  rt::Timer sendTimer_, waitTimer_;
  std::optional<std::int64_t> sendDueAt_;
  std::optional<rt::Task<void>> pass_;
  std::uint64_t passSerial_ = 0;
  std::optional<std::string> loadedFor_;
  std::vector<rt::Task<void>> spawned_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The program's exchange: over the application state, the session and the
// outbox, filling the process's photo book; made at first use, never freed.
PhotoExchange& appPhotos();

}  // namespace velmo::app
