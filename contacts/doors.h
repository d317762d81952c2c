#pragma once
// Identities and their doors: what one identity shows to peers (its face and
// the marks by which it is recognised), the door frame that turns a frame
// about to be sealed into one that carries the serving identity's ids and
// keys and none of any other identity's, and the one-shot record of room
// links the user has agreed to open.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "signal_ffi/velmo_signal.h"

namespace velmo::contacts {

using signal::Bytes;
using signal::ByteView;

// A frame cannot go under the identity it was meant for (a trace of another
// identity is left in it, the peer is served by two identities, the main
// first-contact key cannot be read); prints as "OtherIdentity: " and its text.
class OtherIdentity : public std::runtime_error {
 public:
  explicit OtherIdentity(const std::string& text) : std::runtime_error("OtherIdentity: " + text), text(text) {}
  std::string text;
};

// What one identity shows to peers. Identity 0 (the main one) carries its
// bound account id, Ed25519 key, onion address, handle and first-contact key;
// the others only their X25519 key and photo.
struct IdentityFace {
  int id = 0;
  std::string xPub;                     // 64 lower-case hex digits
  std::optional<std::string> boundId;   // identity 0 only; none when the own id is empty
  std::optional<std::string> edPub;     // identity 0 only
  std::optional<std::string> onion;     // identity 0 only
  std::optional<std::string> handle;    // identity 0 only, when claimed
  std::vector<std::string> fcKeys;      // identity 0: its current first-contact key
  std::optional<std::int64_t> avatar;

  bool main() const { return id == 0; }
  // The bound id, else the unbound id of the 33-byte Signal identity key.
  std::string memberId() const;
  // Every text by which this identity is recognised, in a fixed order.
  std::vector<std::string> marks() const;

  // The hex lower-cased, then for each byte shift 0, 1 and 2 and each of the
  // standard and URL-safe base64 alphabets the middle of the encoding that does
  // not depend on the bytes around the key (7 forms; none for an empty hex).
  static std::vector<std::string> keyForms(const std::string& hex);
  // Pairs of hex digits from the start as bytes; a single last digit is ignored.
  static Bytes hexList(const std::string& hex);
};

// Marks shorter than this are never scanned for.
inline constexpr std::size_t kShortestMark = 8;

// The door frame of one face. A "wrem/1:" envelope under an identity other
// than the main one has its sender block replaced and its other members'
// ids and key maps swapped for the face's; content members are neither
// rewritten nor scanned. Any mark of another face left in what is scanned
// raises OtherIdentity("identity <n>").
std::string doorFrame(const std::string& frame, const IdentityFace& face, const std::vector<IdentityFace>& others,
                      const std::vector<std::string>& ids, const std::vector<std::string>& xs);

// The room links the user already agreed to open: the room id and the link's
// "fc" value, consumed once by the room join.
class TakenDoors {
 public:
  using Link = std::map<std::string, std::string>;
  static TakenDoors& shared();
  // Stores the link's "fc" under its room id and returns it.
  std::string take(const Link& link);
  // True when an entry for the link's id existed and equalled its "fc"; the
  // entry is removed either way.
  bool taken(const Link& link);

 private:
  std::map<std::string, std::string> fcOfRoom_;
};

}  // namespace velmo::contacts
