#pragma once
// Pure rules of the media, photo and first-contact rows: the cap on unfinished
// incoming media, the ask counter of a want, profile photo slices and versions,
// the stranger shelf's verdict and the first-contact retry gap.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "app/db/wrem_db_core.h"

namespace velmo::db {

// ---- unfinished media ------------------------------------------------------------

inline constexpr std::size_t kUnfinishedMaxFiles = 500;
inline constexpr std::int64_t kUnfinishedMaxBytes = 209'715'200;
// Each held slice weighs its text's length plus this.
inline constexpr std::int64_t kSliceRowWeight = 256;

using UnfinishedTally = std::map<std::string, UnfinishedFile>;
// The media ids to drop so that the tally holds at most 500 files weighing at
// most 209,715,200 in all; ids in keep are never named (but still counted).
std::vector<std::string> unfinishedPastCap(const UnfinishedTally& tally, const std::set<std::string>& keep);
// The ask count after one more ask of a want.
std::int64_t asksAfterAsk(std::int64_t askedAt, std::int64_t asks, std::int64_t lastAt);

// ---- profile photos --------------------------------------------------------------------

inline constexpr std::int64_t kPhotoMaxSlices = 8;
inline constexpr std::int64_t kPhotoSliceBytes = 12'288;
inline constexpr std::int64_t kPhotoMaxBytes = kPhotoMaxSlices * kPhotoSliceBytes;

// One slice of a contact's profile photo as received, or a drop (version only).
struct PhotoFrame {
  bool drop = false;
  std::int64_t version = 0;
  std::int64_t index = 0;
  std::int64_t count = 0;
  Blob bytes;
};

// The facts of a contact that the photo sweep weighs, in this order.
struct PhotoSendFacts {
  bool dev = false;
  bool accepted = false;
  bool backPaired = false;
  bool blocked = false;
  bool hasPp = false;
  bool mainIdent = false;
  bool support = false;
};

bool photoVersionTakes(std::int64_t version, std::int64_t held, std::int64_t now);
// The slices 0 .. count-1 joined in order when the map holds exactly those.
std::optional<Blob> joinPhotoSlices(const std::map<std::int64_t, Blob>& slices, std::int64_t count);
// A stored picture as bytes (blobs only).
std::optional<Blob> blobOf(const Value& v);

// ---- wallpapers ---------------------------------------------------------------------------

// "wp_" + 32 lower-case hex digits from the secure random source + ".jpg".
std::string freshWallLeaf();
bool isRandomWallName(const std::string& name);

// ---- first contact ---------------------------------------------------------------------------

enum class Shelved { kept, full, dropped };

// A stranger's shelf: the characters held, the slices held by media id and the places taken.
struct Shelf {
  std::int64_t bytes = 0;
  std::map<std::string, std::set<std::optional<std::int64_t>>> files;
  std::int64_t places = 0;
};

inline constexpr std::int64_t kShelfMaxChars = 20'971'520;
inline constexpr std::int64_t kShelfMaxPlaces = 20;
inline constexpr std::size_t kShelfMaxSlices = 512;
// All shelves of one database together: beyond this many bytes held a new
// item is refused as full, so fresh keys cannot fill the disk; within the
// room below the cap every stranger counts as full, so its relay events stay
// held at the relays instead of opening into a shelf that cannot take them.
inline constexpr std::int64_t kShelfTotalMaxBytes = 104'857'600;
inline constexpr std::int64_t kShelfTotalRoom = 1'048'576;

Shelved shelfVerdict(const Shelf& shelf, const std::optional<std::string>& mediaId,
                     std::optional<std::int64_t> chunk, std::optional<std::int64_t> total, bool overflow,
                     std::int64_t length);
// The total cap over all shelves of a database: full when the item would
// pass it.
Shelved shelfTotalVerdict(std::int64_t totalHeld, std::int64_t length);
// Every stranger counts as full: the total is within the room below the cap.
bool shelvesNearlyFull(std::int64_t totalHeld);
// The wait before the next try of a kept first-contact message after n tries.
std::int64_t firstRetryGap(std::int64_t tries);

// The number of characters (code points) of a UTF-8 text, as the stored lengths count them.
std::int64_t textLength(const std::string& s);

}  // namespace velmo::db
