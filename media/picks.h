#pragma once
// Picked media and the plain copies the pickers leave. Gallery picks become
// PickedMedia (pictures as bytes, videos as files); the copies a picker made
// in the application's private temporary folder (an image picker's "scaled_"
// copies and UUID folders, the file picker's "file_picker" folder) are
// shredded right after use, when the lock switches containers during a pick,
// and at launch. A file the user picked where it lies (the desktop's pickers
// always answer such picks) is never touched: only paths inside the private
// temporary folder, compared by whole path components, are shredded.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::media {

// One picked item: a plain file, and for the file picker its address.
struct PickerFile {
  std::string path;
  std::optional<std::string> uri;  // "file:///…" (file picker handles)
  bool operator==(const PickerFile&) const = default;
};

// Exactly one of bytes (a picture) and file (a video) is set.
struct PickedMedia {
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<PickerFile> file;
};

// The review screen's answer: the items to send, the caption trimmed and the
// secure flag.
struct MediaSendResult {
  std::vector<PickedMedia> items;
  std::string caption;
  bool secure = false;
};

// Whether the platform's picker offers pictures and videos together
// ("wrem/platform" "photoPickerReady"); false on any failure (the desktop).
rt::Task<bool> photoPickerReady();

// The platform's gallery: mixed = pictures and videos together, otherwise
// pictures only, several at once.
using GalleryPicker = std::function<rt::Task<std::vector<PickerFile>>(bool mixed)>;
rt::Task<std::vector<PickerFile>> pickGallery(GalleryPicker picker, std::optional<bool> ready = std::nullopt);

using PickMore = std::function<rt::Task<std::vector<PickerFile>>()>;
using AddMore = std::function<rt::Task<std::vector<PickedMedia>>()>;
using Review = std::function<rt::Task<std::optional<MediaSendResult>>(std::vector<PickedMedia> items, AddMore more)>;
using SendPicked = std::function<rt::Task<void>(MediaSendResult answer)>;
// From a pick to the review and the send; every picker copy is shredded at
// the end, also on an error (which then passes on).
rt::Task<void> sendGalleryPicks(std::vector<PickerFile> picks, PickMore pickMore, Review review, SendPicked send,
                                bool videos = false);

// One item per path (the last pick of a path wins, in the order of first
// appearance); videos stay files, pictures are read.
rt::Task<std::vector<PickedMedia>> readGalleryPicks(std::vector<PickerFile> files);
// The pictures' bytes, each fitted by shrinkPhoto where its kind asks; the
// picker copies are shredded afterwards, also when a read failed.
rt::Task<std::vector<std::vector<std::uint8_t>>> readPickedPhotos(std::vector<PickerFile> files);
// A JPEG redraw at 1,280 pixels, quality 70; the bytes as they are when the
// platform cannot redraw (always on the desktop).
rt::Task<std::vector<std::uint8_t>> shrinkPhoto(std::vector<std::uint8_t> bytes);

// Shredding picker copies: only paths inside the private temporary folder.
rt::Task<void> shredPickedImages(std::vector<PickerFile> files);
rt::Task<void> shredPickerCopies(std::string temporary, std::vector<std::string> paths);
// File-picker handles: a "file" address inside the private temporary folder
// is shredded; anything else is the user's own file.
rt::Task<void> shredPicked(std::vector<PickerFile> handles);
// Every file below the folder shredded, then the folder; failures ignored.
rt::Task<void> shredPickerFolder(std::string folder);
// The sweeps: UUID folders and "scaled_" files directly in the temporary
// folder; the "file_picker" folder.
rt::Task<void> sweepPickerLeftovers(std::string temporary);
rt::Task<void> sweepFilePickerCopies(std::string temporary);
// Both sweeps on the temporary folder (the lock's routine when it switched
// containers during a pick).
rt::Task<void> dropPickerCopies();

// Whether a name is a picker folder's (a lower-case UUID).
bool pickerFolderName(const std::string& name);
// Whether path lies inside folder, by whole path components.
bool insideFolder(const std::string& folder, const std::string& path);

}  // namespace velmo::media
