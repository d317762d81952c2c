#pragma once
// The attach tray of a conversation on the desktop: files and pictures that
// arrive by drag and drop, by pasting or by a hand-off from another screen wait
// here until the user sends, and can be removed one by one. One tray lives per
// conversation key for the life of the process; every tray is emptied, and
// every private copy made for a tray is shredded, as soon as the app locks.
//
// Keys are made by the conversation screens: "<container>|<peer>",
// "<container>|group:<gid>", "<container>|notes".
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::desktop {

inline constexpr std::size_t kTrayMax = 10;
inline constexpr int kThumbWidth = 160;

enum class TrayKind { photo, video, file };

// A decoded picture in memory (an ARGB32 image surface); released with its last holder.
class TrayPicture {
 public:
  explicit TrayPicture(cairo_surface_t* surface) : surface_(surface) {}
  ~TrayPicture();
  TrayPicture(const TrayPicture&) = delete;
  TrayPicture& operator=(const TrayPicture&) = delete;
  cairo_surface_t* surface() const { return surface_; }
  int width() const;
  int height() const;

 private:
  cairo_surface_t* surface_;
};
using PictureRef = std::shared_ptr<TrayPicture>;

// One staged file or picture.
struct TrayItem {
  std::string path;  // "pasted:<n>" for a pasted picture (names no file)
  std::string name;
  std::int64_t size = 0;
  TrayKind kind = TrayKind::file;
  std::optional<rt::SecureBytes> bytes;  // the picture itself, for a pasted picture
  PictureRef thumb;                      // none until decoded

  // A pasted picture: a fresh "pasted:" path, the name (or "Pasted picture").
  static std::shared_ptr<TrayItem> picture(rt::SecureBytes bytes, std::optional<std::string> name);
};
using TrayItemRef = std::shared_ptr<TrayItem>;

// The largest size allowed, in bytes (the peer's or group's file limit).
using TrayLimit = std::function<rt::Task<std::int64_t>()>;

class AttachTray : public rt::Notifier, public std::enable_shared_from_this<AttachTray> {
 public:
  AttachTray() = default;

  const std::vector<TrayItemRef>& items() const { return items_; }
  const std::optional<std::string>& line() const { return line_; }
  bool isEmpty() const { return items_.empty(); }
  bool shown() const { return !items_.empty() || line_.has_value(); }

  // Stages the regular files among paths, in order (see the rules in the source).
  rt::Task<void> add(std::vector<std::string> paths, TrayLimit limit);
  // Stages a picture held in memory.
  rt::Task<void> addPicture(rt::SecureBytes bytes, TrayLimit limit, std::optional<std::string> name = std::nullopt);
  void say(std::string text);
  void remove(const TrayItemRef& item);
  // Everything staged; the tray is emptied but owned copies stay on disk until
  // the sender calls sent(), also after a failed send.
  std::vector<TrayItemRef> take();
  static void sent(const std::vector<TrayItemRef>& items);
  void clear(bool sending = false);

  // Thumbnail decoders, replaceable process-wide (default: decodeTrayThumb and
  // decodeTrayBytes on a worker).
  static std::function<rt::Task<PictureRef>(std::string path)>& decode();
  static std::function<rt::Task<PictureRef>(rt::SecureBytes bytes)>& decodePicture();

 private:
  rt::Task<void> thumb(TrayItemRef item);
  bool holds(const TrayItem* item) const;

  std::vector<TrayItemRef> items_;
  std::optional<std::string> line_;
};

TrayKind trayKindOf(const std::string& path);
// The text after the last dot of the name, lower-cased, names a video.
bool nameSaysVideo(const std::string& name);
// The item's bytes, else the whole file at its path (through the file layer).
std::vector<std::uint8_t> trayBytes(const TrayItem& item);

struct TrayPlan {
  std::vector<std::pair<TrayItemRef, std::string>> files;  // each with its caption
  std::vector<TrayItemRef> media;                          // photos and videos, sent with the caption
};
TrayPlan trayPlan(const std::vector<TrayItemRef>& items, const std::string& caption);

// A thumbnail 160 pixels wide (the height keeps the aspect ratio); none on any failure.
PictureRef decodeTrayThumb(const std::string& path);
PictureRef decodeTrayBytes(std::span<const std::uint8_t> bytes);

// The too-big line of a file against the limit; the chat parts set their own.
std::function<std::string(std::int64_t size, std::int64_t limit)>& fileTooBigLine();
// "Up to 10 at a time".
std::string traySendUpToLine();

// What another screen hands to a conversation's tray.
struct TrayHandoff {
  std::optional<std::string> path;
  std::optional<rt::SecureBytes> bytes;
  std::optional<std::string> name;
  bool owned = false;  // path is a copy made for this hand-off (shredded when let go)

  // Lets go of an owned copy at once (its folder is shredded).
  void drop() const;
};

// The trays of the process.
class DeskTrays {
 public:
  static std::shared_ptr<AttachTray> of(const std::string& key);
  static void handOff(const std::string& key, TrayHandoff handoff);
  static std::vector<TrayHandoff> takeHandedOff(const std::string& key);
  static void clearAll();
  // Shreds the folder of an owned copy once it is let go; other paths are left alone.
  static void release(const std::string& path);
  static void own(const std::string& path);

  static rt::ValueNotifier<int>& handedIn();
  static bool lockListening();
  static bool isOwned(const std::string& path);
  static std::size_t waitingCount(const std::string& key);

  // Shreds a let-go owned copy. The application sets the vault's shredder over
  // the copy's folder; the default zero-fills the copy itself, removes it, and
  // removes its folder when that is left empty.
  static std::function<rt::Task<void>(std::string ownedPath)>& shredder();

  // Forgets every tray, hand-off and owned path and the lock subscription (tests).
  static void resetForTesting();
};

// Zero-fills a file in 64 KiB blocks, flushes and removes it (a link is only
// removed), then removes its folder when that is empty. A missing path is fine.
rt::Task<void> shredOwnedCopy(std::string path);

}  // namespace velmo::desktop
