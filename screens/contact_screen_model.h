#pragma once
// The decisions of a contact's page, apart from its drawing: what the page
// shows before its first load (the opener's and the chat list's knowledge),
// what each load brings (only the newest load started is applied, so an older
// read never overwrites what a toggle or a rename has just read), the
// pending values of the switches, which rows and cards show, and the short
// forms of the chat's age.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/sql.h"

namespace velmo::screens {

// What the chat list's entry of the contact knows.
struct ContactSeen {
  std::optional<std::string> nickname;
  bool verified = false, blocked = false, muted = false, pinned = false;
  std::optional<std::string> badge;
  bool shotsBlocked = false;  // the chat's screenshot rule blocks
};

// What the opener hands the page.
struct ContactInputs {
  std::string contactId;
  std::string faceKey;               // the openers pass the contact id
  std::optional<std::int64_t> avatar;  // the row's when none
  std::optional<std::string> knownName;
  std::string theirKey;
  bool support = false;  // opened from the support inbox
};

// What one load read.
struct ContactLoad {
  std::optional<db::Row> row;
  std::vector<std::string> vouchNames;
  std::optional<std::int64_t> firstAt;
  std::vector<std::string> media;  // newest first
  std::set<std::string> secure;
  bool keyHeld = false;
  std::optional<std::int64_t> heal;  // read by the load; kept only while key held
  bool ownPhoto = false;
  bool compare = false;  // the one-time compare card was offered by this load
};

// The name-check value that marks the compare card as offered.
inline constexpr std::int64_t kCompareOffered = 8;

// Whether the one-time compare card may be offered for a row (before the held
// key is asked for): the name asks, the card was not offered before, nothing
// holds or blocks the contact, not for the support inbox nor the developers.
bool compareMayAsk(const db::Row& row, bool nameAsks, bool keyHeld, bool support);

// The chat's age: "Today", then days, months of 30 days, years of 365 days.
std::string contactAge(std::int64_t atMs, std::int64_t nowMs);

class ContactModel {
 public:
  ContactModel(ContactInputs in, std::optional<ContactSeen> seen);

  const ContactInputs& inputs() const { return in_; }

  // ---- loads
  // Starts a load: its generation.
  int startLoad() { return ++loads_; }
  // A load of generation `gen` finished: applied only when no newer load has
  // started (false when dropped). Pending values whose write this load follows
  // are cleared.
  bool loadDone(int gen, ContactLoad l);
  bool loaded() const { return loaded_; }
  int loads() const { return loads_; }
  const std::optional<db::Row>& row() const { return row_; }
  const std::optional<ContactSeen>& seen() const { return seen_; }

  // ---- the compare card: tried once per visit
  bool compareTried() const { return compareTried_; }
  void markCompareTried() { compareTried_ = true; }
  void later() { compare_ = false; }

  // ---- names and flags
  std::optional<std::string> nickname() const;
  std::string name() const;
  bool showsIdLine() const { return nickname().has_value(); }
  bool flag(const std::string& column) const;
  bool accepted() const;
  bool verified() const { return flag("verified"); }
  bool blocked() const { return flag("blocked"); }
  std::optional<std::string> badge() const;
  std::optional<std::int64_t> avatar() const;
  std::string note() const;

  // ---- switches: the chosen value shows until a load started after its write is applied
  enum class Switch { mute, pin, shots };
  void choose(Switch s, bool value);
  // The write is done; the load of generation `gen` follows it.
  void written(Switch s, int gen);
  bool muteShown() const;
  bool pinShown() const;
  std::optional<bool> pendingShots() const;

  // ---- what shows
  bool heldCardShown() const { return keyHeld_ && !blocked(); }
  bool compareShown() const { return compare_ && !verified() && !blocked() && !keyHeld_; }
  bool statsShown() const { return loaded_; }
  bool photoRow(bool desktop, bool devChat) const;
  bool shotsRow(bool devChat) const;
  bool hideRow(bool vaultOpen) const;
  bool keyHeld() const { return keyHeld_; }
  std::optional<std::int64_t> heal() const { return heal_; }
  bool ownPhoto() const { return ownPhoto_; }
  void photoRemoved() { ownPhoto_ = false; }
  void photoSet() { ownPhoto_ = true; }
  const std::vector<std::string>& vouchNames() const { return vouchNames_; }
  const std::optional<std::int64_t>& firstAt() const { return firstAt_; }
  const std::vector<std::string>& media() const { return media_; }
  const std::set<std::string>& secure() const { return secure_; }

 private:
  struct Pending {
    std::optional<bool> value;
    int after = 0;  // 0 while the write is under way
  };
  Pending& pending(Switch s);
  const Pending& pending(Switch s) const;

  ContactInputs in_;
  std::optional<ContactSeen> seen_;
  std::optional<db::Row> row_;
  std::vector<std::string> vouchNames_;
  std::optional<std::int64_t> firstAt_;
  std::vector<std::string> media_;
  std::set<std::string> secure_;
  bool keyHeld_ = false, ownPhoto_ = false, loaded_ = false, compare_ = false, compareTried_ = false;
  std::optional<std::int64_t> heal_;
  Pending mute_, pin_, shots_;
  int loads_ = 0;
};

}  // namespace velmo::screens
