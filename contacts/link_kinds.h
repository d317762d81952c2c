#pragma once
// Link kinds: what adding a contact link would mean to this account, answered
// without writing anything (linkKinOf), and the fields of any contact link
// (linkPartsOf). The screens ask before a link is taken: somebody new, somebody
// already saved, somebody whose name another key holds, or a link that only
// looks like a known name.
//
// The kinds read through the link intake's own ports (the invite readers, the
// peer keys, names and tombs, the contact rows) and one more: the contact rows
// whose nickname holds the link's id, for the look-alike test.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/db/sql.h"
#include "contacts/link_intake.h"
#include "runtime/task.h"

namespace velmo::contacts {

// What a contact link is to this account, in the order the link text knows them.
enum class LinkKin { stranger, kept, otherKey, verified, claimed, lookalike };
const char* linkKinName(LinkKin kin);

// The kind with the text given with it (a nickname or the id).
struct KinAnswer {
  LinkKin kin = LinkKin::stranger;
  std::string text;
  bool operator==(const KinAnswer&) const = default;
};

// The session's contact rows for the look-alike test: at least every
// accepted contact whose nickname holds the text (the id of a link), with
// "wrem_id" and "nickname". A read narrowed this way keeps the test quick with
// many contacts; the comparison of the trimmed nickname is the kinds' own.
class KinRows {
 public:
  virtual ~KinRows() = default;
  virtual rt::Task<db::Rows> contactsNamedWith(std::string text) = 0;
};

// Whether an id is hidden in the shut vault.
using HiddenTest = std::function<rt::Task<bool>(std::string id)>;

class LinkKinds {
 public:
  LinkKinds(std::shared_ptr<IntakeNeeds> needs, std::shared_ptr<IntakeHost> host, std::shared_ptr<KinRows> rows);

  // The fields of a contact link: an older share link's, else a version 4
  // link's read invite (also without a bundle block); nothing for a refused or
  // unreadable link. Never throws: an error is traced "link parts: <type>".
  std::optional<LinkFields> linkPartsOf(const std::string& link);

  // The kind of a link. Outside the decoy it waits for the pending close work
  // of chats, and an id hidden in the shut vault reads as a stranger (hidden
  // defaults to the intake's hiddenWhileShut). Never throws: an error is
  // traced "link kin: <type>" and gives (stranger, id).
  rt::Task<KinAnswer> linkKinOf(std::string link, HiddenTest hidden = {});

  // The comparison itself, over read fields.
  rt::Task<KinAnswer> _linkKin(LinkFields fields, std::string id);

 private:
  std::shared_ptr<IntakeNeeds> needs_;
  std::shared_ptr<IntakeHost> host_;
  std::shared_ptr<KinRows> rows_;
};

// A nickname as the comparison reads it: without leading and trailing white
// space (ASCII and the Unicode spaces).
std::string kinTrimmed(std::string_view s);

}  // namespace velmo::contacts
