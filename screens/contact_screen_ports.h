#pragma once
// What a contact's page takes from its neighbours: the session's rows of the
// contact (its row, vouches, media, first message), the contacts layer's
// operations (mute, archive, block, unblock, delete, the name check and the
// status line), the chat list's entry, the chat's revision and the
// application state's changes, the trust pages' neighbours for holds and
// safety numbers, the photo set for the contact, the window's secrecy count
// (which the page's screenshot pacer drives), hiding the chat in the vault,
// and the slot of the shared-media section with its gallery. Tests pass
// fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/contact_screen_model.h"
#include "screens/key_verification_screen_ports.h"
#include "screens/shots_pacer.h"
#include "ui/element.h"

namespace velmo::screens {

// What the shared-media section of the page is handed: the chat's picture
// paths newest first, those sent with screenshot protection, their number,
// whether the page has loaded, and the action that opens the gallery
// (present only when there is media).
struct SharedMediaAsk {
  std::vector<std::string> paths;
  std::set<std::string> secure;
  std::int64_t count = 0;
  bool loaded = false;
  std::string name;
  std::function<void()> onOpen;
};

// How a profile photo pick ended.
enum class PhotoPicked { photo, none, unclean };

class ContactNeighbours {
 public:
  virtual ~ContactNeighbours() = default;

  virtual std::shared_ptr<TrustNeighbours> trust() = 0;

  // ---- the session's rows of the contact
  virtual rt::Task<std::optional<db::Row>> contact(std::string id) = 0;
  // One row per voucher (a voucher in both databases once).
  virtual rt::Task<db::Rows> vouchesFor(std::string id) = 0;
  virtual rt::Task<db::Rows> mediaFor(std::string id) = 0;
  virtual rt::Task<std::optional<std::int64_t>> firstMessageAt(std::string id) = 0;
  // A photo the user chose for the contact exists (false when unreadable).
  virtual rt::Task<bool> ownPhoto(std::string id) = 0;
  virtual rt::Task<void> setNameCheck(std::string id, std::int64_t value) = 0;
  virtual rt::Task<void> setNickname(std::string id, std::optional<std::string> name) = 0;
  virtual rt::Task<void> setPinned(std::string id, bool on) = 0;

  // ---- the contacts layer
  virtual bool nameAsks(const db::Row& row) = 0;
  virtual std::optional<std::string> statusLine(bool accepted, bool blocked, bool verified,
                                                const std::vector<std::string>& names) = 0;
  virtual rt::Task<void> mute(std::string id) = 0;
  virtual rt::Task<void> unmute(std::string id) = 0;
  virtual rt::Task<void> archive(std::string id) = 0;
  virtual rt::Task<void> block(std::string id) = 0;
  virtual rt::Task<void> unblock(std::string id) = 0;
  virtual rt::Task<void> deleteConversation(std::string id) = 0;
  virtual rt::Task<void> setChatShots(std::string id, bool on) = 0;
  virtual void refreshContacts() = 0;

  // ---- the application state
  virtual std::optional<ContactSeen> seen(const std::string& id) = 0;
  virtual std::int64_t chatRev(const std::string& id) = 0;
  [[nodiscard]] virtual rt::Subscription listenState(std::function<void()> changed) = 0;
  virtual bool desktop() = 0;
  virtual bool vaultOpen() = 0;
  virtual bool linkedComputer() = 0;
  // The session runs in the quiet (decoy) container.
  virtual bool quietContainer() = 0;
  virtual std::int64_t nowMs() = 0;
  // The databases in use: a photo picked under one stamp is stored only while
  // the stamp is the same.
  virtual std::string sessionStamp() = 0;
  // Stores (or, with no bytes, removes) the photo the user chose for the
  // contact; false when it could not be stored.
  virtual rt::Task<bool> setContactPhoto(std::string id, std::optional<std::vector<std::uint8_t>> picture) = 0;
  // Takes (camera) or chooses a photo, squared; onPicked gets its bytes.
  virtual rt::Task<PhotoPicked> pickProfilePhoto(ui::BuildContext& ctx, bool camera,
                                                 std::function<void(std::vector<std::uint8_t>)> onPicked) = 0;
  // One holder more (true) or less (false) of the window's secrecy; the
  // page's screenshot pacer is its only caller.
  virtual void forceSecure(bool on) = 0;

  // ---- the vault
  // The chat lives in the vault's database.
  virtual bool hidden(const std::string& id) = 0;
  // Hides the chat in the open vault, or shows it in the list again; true once moved.
  virtual rt::Task<bool> moveHiddenChat(ui::BuildContext& ctx, std::string id, bool hide) = 0;

  // ---- the media layer
  // The shared-media section; null while nothing serves it.
  virtual ui::El sharedMedia(const SharedMediaAsk& ask) = 0;
  // The gallery of the chat's pictures; completes when it closes.
  virtual rt::Task<void> openGallery(ui::BuildContext& ctx, std::vector<std::string> paths,
                                     std::set<std::string> secure, std::string name) = 0;
};

// The stand-ins of what has no layer yet: no own photo, a photo never stored
// (a pick ends unreadable), no window secrecy, no hiding, no shared media;
// everything else answers nothing and changes nothing, and the writes that
// decide a block refuse.
class NeutralContactNeighbours : public ContactNeighbours, public rt::NotYet {
 public:
  NeutralContactNeighbours() : rt::NotYet("ContactNeighbours") {}
  std::shared_ptr<TrustNeighbours> trust() override;
  rt::Task<std::optional<db::Row>> contact(std::string id) override;
  rt::Task<db::Rows> vouchesFor(std::string id) override;
  rt::Task<db::Rows> mediaFor(std::string id) override;
  rt::Task<std::optional<std::int64_t>> firstMessageAt(std::string id) override;
  rt::Task<bool> ownPhoto(std::string id) override;
  rt::Task<void> setNameCheck(std::string id, std::int64_t value) override;
  rt::Task<void> setNickname(std::string id, std::optional<std::string> name) override;
  rt::Task<void> setPinned(std::string id, bool on) override;
  bool nameAsks(const db::Row& row) override;
  std::optional<std::string> statusLine(bool accepted, bool blocked, bool verified,
                                        const std::vector<std::string>& names) override;
  rt::Task<void> mute(std::string id) override;
  rt::Task<void> unmute(std::string id) override;
  rt::Task<void> archive(std::string id) override;
  rt::Task<void> block(std::string id) override;
  rt::Task<void> unblock(std::string id) override;
  rt::Task<void> deleteConversation(std::string id) override;
  rt::Task<void> setChatShots(std::string id, bool on) override;
  void refreshContacts() override;
  std::optional<ContactSeen> seen(const std::string& id) override;
  std::int64_t chatRev(const std::string& id) override;
  rt::Subscription listenState(std::function<void()> changed) override;
  bool desktop() override;
  bool vaultOpen() override;
  bool linkedComputer() override;
  bool quietContainer() override;
  std::int64_t nowMs() override;
  std::string sessionStamp() override;
  rt::Task<bool> setContactPhoto(std::string id, std::optional<std::vector<std::uint8_t>> picture) override;
  rt::Task<PhotoPicked> pickProfilePhoto(ui::BuildContext& ctx, bool camera,
                                         std::function<void(std::vector<std::uint8_t>)> onPicked) override;
  void forceSecure(bool on) override;
  bool hidden(const std::string& id) override;
  rt::Task<bool> moveHiddenChat(ui::BuildContext& ctx, std::string id, bool hide) override;
  ui::El sharedMedia(const SharedMediaAsk& ask) override;
  rt::Task<void> openGallery(ui::BuildContext& ctx, std::vector<std::string> paths, std::set<std::string> secure,
                             std::string name) override;
};

// The page's reads and writes over its neighbours, apart from its drawing:
// each load reads the seven answers together and is applied only while it is
// the newest started; `changed` runs after every change the page shows. It
// holds the page's screenshot pacer: asked at once at its start (from the
// chat list's entry) and after the user changes the rule, paced after each
// load.
class ContactFlow {
 public:
  ContactFlow(std::shared_ptr<ContactNeighbours> n, ContactInputs in, std::function<void()> changed);
  ~ContactFlow();
  ContactFlow(const ContactFlow&) = delete;
  ContactFlow& operator=(const ContactFlow&) = delete;

  const ContactModel& model() const { return model_; }
  ContactModel& model() { return model_; }
  ContactNeighbours& neighbours() { return *n_; }
  ShotsPacer& shots() { return shots_; }
  // The blocking flag of the chat's screenshot rule as last loaded.
  bool shotsBlocking() const;

  // A load: completes once its answers were applied or dropped.
  rt::Task<void> load();
  // A toggle: the chosen value shows at once; completes after its reload.
  rt::Task<void> toggle(ContactModel::Switch s);
  // Stores the name typed (trimmed; blank clears it) and reloads.
  rt::Task<void> rename(std::string typed);
  rt::Task<void> unblock();
  // A photo picked while the databases had `stamp`: stored only while they
  // still have it; answers whether it was stored.
  rt::Task<bool> photoPicked(std::string stamp, std::vector<std::uint8_t> picture);
  rt::Task<void> removePhoto();
  // After the safety-number page closed: a known heal hold is released, and
  // when nothing holds the contact any more the outbox is drained.
  rt::Task<void> numberChecked(std::optional<std::int64_t> healBefore);
  // A heal hold released (keep chatting), or the new key accepted elsewhere: reload.
  rt::Task<void> healKept();

 private:
  rt::Task<bool> compareOnce(std::optional<db::Row> row, bool keyHeld);

  std::shared_ptr<ContactNeighbours> n_;
  ContactModel model_;
  ShotsPacer shots_;
  std::function<void()> changed_;
  rt::Subscription sub_;
  std::int64_t rev_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::screens
