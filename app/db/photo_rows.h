#pragma once
// Photo rows: the exchange of profile photos with the contacts of a
// container. Sending side: the own photo and what each contact is owed of it.
// Receiving side: the slices of a contact's photo until it is whole, and the
// pictures shown for contacts.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/media_forms.h"
#include "app/db/rows_base.h"

namespace velmo::db {

struct MyPhoto {
  std::optional<Blob> photo;
  std::int64_t ver = 0;
};

struct PhotoPeer {
  std::int64_t held = 0;
  std::string id;
  std::int64_t nextAt = 0;
  std::int64_t stamp = 0;
  std::int64_t tries = 0;
  std::optional<std::int64_t> want;
  static PhotoPeer of(const Row& row);
};

struct PhotoPerson {
  PhotoSendFacts facts;
  PhotoPeer peer;
};

struct ContactPhotos {
  std::optional<Blob> mine;
  std::int64_t theirVer = 0;
  std::optional<Blob> theirs;
};

// The column expressions of the contact's identity and support flag, as this
// database's schema offers them (fixed texts).
struct PhotoCols {
  std::string ident;
  std::string support;
};

// A sender's slices of one photo may hold at most this many bytes in all.
inline constexpr std::int64_t kPhotoPartsMaxBytes = kPhotoMaxBytes;

class PhotoRows : protected RowsBase {
 public:
  // The own photo (none without a row). A read error is passed on.
  Task<std::optional<MyPhoto>> myPhoto();
  Task<void> putMyPhoto(std::int64_t ver, const std::optional<Blob>& photo);

  Task<std::vector<PhotoPerson>> photoPeople();
  Task<void> owePhoto(std::string_view id, std::optional<std::int64_t> want, std::int64_t dueAt);
  Task<std::vector<PhotoPeer>> duePhotoPeers(std::int64_t now);
  Task<std::optional<std::int64_t>> nextPhotoDue();
  Task<void> photoSent(std::string_view id, std::int64_t want, std::int64_t stamp);
  Task<void> photoLater(std::string_view id, std::int64_t stamp, std::int64_t nextAt);

  // A slice of a contact's photo: bounded to 8 slices of 12,288 bytes a photo;
  // true when a whole photo was taken.
  Task<bool> takePhotoSlice(std::string_view id, const PhotoFrame& frame);
  Task<bool> takePhotoDrop(std::string_view id, std::int64_t version);
  Task<bool> takeWaitingPhotos();
  Task<void> dropStalePhotoParts(std::int64_t now);
  Task<ContactPhotos> photosOf(std::string_view id);
  Task<std::map<std::string, Blob>> contactPhotos();
  Task<bool> setMinePhoto(std::string_view id, const std::optional<Blob>& photo);
  Task<void> dropPhotosOf(std::string_view id);

 protected:
  explicit PhotoRows(WremDb& db) : RowsBase(db) {}

 private:
  Task<bool> takeWhole(Database& db, std::string_view id, std::int64_t version, const Blob& joined, std::int64_t now);
};

Task<PhotoCols> photoCols(Executor& ex);

}  // namespace velmo::db
