#pragma once
// The message envelope: every message and small frame between peers is the
// seven characters "wrem/1:" followed by one compact JSON object with one- to
// three-letter keys in a fixed order. wrapMessage writes it (with a writer of
// its own, since the padding counts lengths by exactly its escaping rule);
// unwrapMessage reads one back and never fails: a text that is not an
// envelope, or one with a wrong type under a strictly typed key, is a plain
// text message. Texts taken from peers lose their direction and isolation
// controls, base64 payloads ("i", "f") excepted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/message_rows.h"
#include "app/db/row_forms.h"
#include "messaging/wire/frames.h"

namespace velmo::messaging {

inline constexpr std::string_view kEnvelopePrefix = "wrem/1:";

// Keys and values in their order (previews, roster participant records).
using StringPairs = std::vector<std::pair<std::string, std::string>>;

// The sender block of an outgoing envelope; an absent value goes out as null.
struct SenderInfo {
  std::optional<std::string> wremId;  // "h"
  std::optional<std::string> edPub;   // "e"
  std::optional<std::string> onion;   // "o"
  std::optional<std::string> xPub;    // "x"
  std::optional<std::int64_t> avatar; // "av", only when set
};

struct ReactionFrame {
  std::string uid;
  std::string emoji;
  bool operator==(const ReactionFrame&) const = default;
};
struct EditFrame {
  std::string uid;
  std::string text;
  bool operator==(const EditFrame&) const = default;
};
struct PinFrame {
  std::string uid;
  bool pinned = false;
  bool operator==(const PinFrame&) const = default;
};
struct PollCloseFrame {
  std::string pollUid;
  nlohmann::json finalVotes;  // written and read unchanged
  bool operator==(const PollCloseFrame&) const = default;
};
struct VoteFrame {
  std::string pollUid;
  nlohmann::json choices = nlohmann::json::array();  // the chosen option indexes
  std::int64_t seq = 0;
  bool operator==(const VoteFrame&) const = default;
};
struct IntroFrame {
  std::string wremId;
  std::string onion;
  std::string xPub;
  std::optional<std::string> edPub;
  std::optional<std::int64_t> avatar;
  std::optional<std::string> fc;
  std::optional<std::string> note;
  bool operator==(const IntroFrame&) const = default;
};

// The named arguments of wrapMessage, each optional (designated initialisers).
struct WrapArgs {
  std::optional<db::AlbumTag> album;
  std::optional<std::int64_t> burnSeconds;
  bool canResend = false;
  std::optional<std::int64_t> chunkIndex;
  std::optional<std::int64_t> chunkTotal;
  std::optional<std::string> deliveredUid;
  std::optional<DropFrame> drop;
  std::optional<EditFrame> edit;
  bool endNotice = false;
  std::optional<std::string> fileB64;
  std::optional<std::string> fileName;
  bool gif = false;
  std::optional<db::GroupControl> groupControl;
  std::optional<std::string> groupId;
  std::optional<db::GroupShotsWord> groupShots;
  std::optional<std::string> imageB64;
  std::optional<IntroFrame> intro;
  std::optional<std::string> mediaId;
  std::optional<std::string> msgUid;
  std::optional<NeedFrame> need;
  std::optional<PinFrame> pin;
  std::optional<nlohmann::json> poll;  // the poll's wire object
  std::optional<PollCloseFrame> pollClose;
  std::optional<std::int64_t> powBitsUsed;
  std::optional<std::int64_t> powNonce;
  std::optional<StringPairs> preview;
  std::optional<ReactionFrame> reaction;
  std::optional<std::string> replyTo;
  std::optional<std::vector<std::string>> roster;
  std::optional<std::vector<StringPairs>> rosterParticipants;
  bool secure = false;
  std::optional<SenderInfo> sender;
  bool shotsNudge = false;
  std::optional<std::string> sticker;
  std::optional<std::string> supporterBadge;
  std::optional<std::string> unsend;
  bool voice = false;
  bool voiceDisguised = false;
  std::optional<VoteFrame> vote;
  std::optional<std::int64_t> writtenAt;  // the current time when absent
};

// The envelope text. It waits on nothing, so it answers at once.
std::string wrapMessage(std::string_view text, const WrapArgs& args = {});

// Appends a JSON string (quotes included) under the envelope's escaping rule:
// only the quotation mark, the backslash and control characters are escaped
// (\b \t \n \f \r short, the others \u00xx); invalid UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view s);

// ---- reading ------------------------------------------------------------------------------

// A parsed incoming envelope; absent means no value.
struct UnwrappedMessage {
  std::string text;
  std::optional<std::string> senderWremId;
  std::optional<std::string> senderEdPub;
  std::optional<std::string> senderOnion;
  std::optional<std::string> senderXPub;
  std::optional<std::int64_t> senderAvatar;
  std::optional<std::int64_t> burnSeconds;
  std::optional<std::string> msgUid;
  std::optional<ReactionFrame> reaction;
  std::optional<PinFrame> pin;
  std::optional<EditFrame> edit;
  std::optional<std::string> replyTo;
  std::optional<std::string> groupId;
  std::optional<db::GroupControl> groupControl;
  std::optional<std::string> imageB64;
  std::optional<std::string> unsend;
  std::optional<std::string> fileB64;
  std::optional<std::string> fileName;
  bool voice = false;
  bool voiceDisguised = false;
  std::optional<StringPairs> preview;
  std::optional<std::string> mediaId;
  std::optional<std::int64_t> chunkIndex;
  std::optional<std::int64_t> chunkTotal;
  bool pvImg = false;
  std::optional<std::vector<std::string>> roster;
  std::optional<std::vector<StringPairs>> rosterParticipants;
  std::optional<std::int64_t> powNonce;
  std::optional<std::int64_t> powBitsUsed;
  std::optional<std::string> supporterBadge;
  std::optional<std::string> deliveredUid;
  bool secure = false;
  std::optional<IntroFrame> intro;
  std::optional<NeedFrame> need;
  bool canResend = false;
  std::optional<nlohmann::json> poll;
  std::optional<VoteFrame> vote;
  std::optional<PollCloseFrame> pollClose;
  std::optional<std::string> sticker;
  std::optional<std::int64_t> supportMarker;
  bool endNotice = false;
  bool playsOpus = false;
  std::optional<DropFrame> drop;
  std::optional<db::ShotsWord> shots;
  std::optional<db::GroupShotsWord> groupShots;
  bool shotsNudge = false;
  bool typing = false;
  std::optional<std::vector<std::string>> caps;
  std::optional<std::int64_t> protoGen;
  std::optional<std::string> addrSeed;
  std::optional<std::string> faceSig;
  std::optional<std::string> pqRestart;
  // The "pp" object as sent (uncleaned), for the profile photo reader.
  std::optional<nlohmann::json> photo;
  std::optional<db::AlbumTag> album;
  bool gif = false;
  std::optional<std::int64_t> writtenAt;
  std::optional<std::string> rawText;
};

// Reads a received text; never throws.
UnwrappedMessage unwrapMessage(std::string_view text) noexcept;

// The text without direction and isolation controls (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069).
std::string unmarked(std::string_view text);
// A cleaned copy of a decoded value: texts unmarked, arrays and objects
// element by element, except the value under a key "i" or "f" at any depth.
nlohmann::json unmarkedJson(const nlohmann::json& value);

// The text form of a JSON value: a string as it is, anything else as compact JSON.
std::string textForm(const nlohmann::json& v);

// The sticker reference in its normal form (pack:id:number), or none.
std::optional<std::string> stickerOf(std::string_view ref);
// The album tag of an "al" object: id 16-32 lower-case hex digits, n 2..32, i 0..n-1.
std::optional<db::AlbumTag> albumFromWire(const nlohmann::json& v);

}  // namespace velmo::messaging
