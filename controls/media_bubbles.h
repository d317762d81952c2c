#pragma once
// The media of messages in both conversation screens and in notes to self: the
// file card (an icon for the kind, the name with its extension always shown,
// type and size, the installer warning), the picture card, the placeholder of
// a picture still on its way, a note's media, opening a received file, the
// screen-reader label of a media tile, and the shells of the transfer views.
//
// What is not built here is reached through `ChatMediaPort`: the sealed
// picture display (its stand-in draws the picture's box with its blur
// placeholder and decodes nothing), the viewers (placeholder pages), the
// received-file sheet, the lock's hold, the voice and sticker bubbles of notes,
// whether the network is unmetered (no: metered), and downloading now and
// pausing (refused: traced once, nothing starts). The application installs the
// real port.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "controls/stroke_icon.h"
#include "media/file_kinds.h"
#include "media/save_open.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/element.h"

namespace velmo::controls {

// Sizes and timings of the media parts.
struct MediaMetrics {
  static constexpr double iconBox = 42;      // the file card's icon square
  static constexpr double iconBoxRadius = 12;
  static constexpr double iconSize = 22;
  static constexpr double savingRing = 18;
  static constexpr double cardMaxWidth = 260;
  static constexpr double cardPad = 10;
  static constexpr double cardGap = 10;
  static constexpr double cardRadius = 14;
  static constexpr double nameSize = 13;
  static constexpr double lineSize = 10.5;
  static constexpr double warnIcon = 13;
  static constexpr double pictureMaxWidth = 230;
  static constexpr double pictureRadius = 12;
  static constexpr int pictureDecode = 460;
  static constexpr double pictureNameSize = 10;
  static constexpr double arrivingWidth = 220;
  static constexpr double arrivingMinHeight = 120;
  static constexpr double arrivingMaxHeight = 240;
  static constexpr double arrivingAspect = 0.75;
  static constexpr double arrivingRing = 22;
  static constexpr double stillRing = 0.3;
  static constexpr double lostIcon = 26;
  static constexpr double noteVideoMax = 300;
  static constexpr double notePhotoMaxHeight = 360;
  static constexpr double noteRadius = 10;
  static constexpr double notePhotoScreen = 0.78;
  static constexpr double pressed = 0.97;
  static constexpr double glyphStroke = 1.7;
  static constexpr double ringStroke = 2;
  static constexpr double ringSweep = 0.28;   // the turning ring's arc
  static constexpr double ownSoft = 0.72;     // secondary words on the accent
  static constexpr double ownIconWash = 0.16;
  static constexpr double warnSize = 11.5;
  static constexpr double warnHeight = 1.35;
  static constexpr double smallMono = 10;
  static constexpr double placeholderText = 12;
  // Timings (all zero under reduced motion).
  static constexpr int iconSwapMs = 220;
  static constexpr double iconSwapFrom = 0.6;
  static constexpr int easeSizeMs = 220;
  static constexpr int spinMs = 1000;
};

// The light marks drawn over pictures and posters (play marks, tags, "+N"):
// the dark palette's text on every palette.
ui::Color onMediaInk();
// The dark veil under those marks, at the given opacity.
ui::Color mediaVeil(double opacity);

// The line icons of the media parts.
enum class MediaGlyph {
  installer, pdf, picture, film, note, archive, document, text, blank,  // the file kinds
  download, shield, play, pause, arrowDown, pictureCrossed
};
MediaGlyph glyphOfKind(media::FileKind kind);
StrokePaths mediaGlyphPaths(MediaGlyph g);
ui::El mediaGlyph(MediaGlyph g, double size, ui::Color colour);

// A ring that turns for ever (a fixed ring at 0.3 under reduced motion).
ui::El spinningRing(double size, ui::Color colour, ui::Color track);

// ---- the port ------------------------------------------------------------------------------------------

// What the sealed picture display is asked for.
struct PictureAsk {
  std::string path;
  std::optional<std::vector<std::uint8_t>> bytes;  // a poster's JPEG instead of the file
  ui::BoxFit fit = ui::BoxFit::cover;
  bool sizeByBlur = false;  // size itself by the blur placeholder's aspect
  int decodeWidth = 0;
  std::optional<ui::Color> background;
  // Shown when the picture cannot be decoded.
  std::function<ui::El()> onError;
  // Wraps the "on its way" placeholder of a picture the history copy still owes.
  std::function<ui::El(ui::El)> wrap;
};

// The answers of the received-file sheet.
enum class FileSheetChoice { none, save, share, open };

class ChatMediaPort {
 public:
  virtual ~ChatMediaPort() = default;
  virtual ui::El sealedPicture(const PictureAsk& ask) = 0;
  // The device is on an unmetered network now.
  virtual rt::Task<bool> unmeteredNow() = 0;
  virtual void downloadNow(const std::string& uid) = 0;
  virtual void pauseDownload(const std::string& uid) = 0;
  virtual rt::Task<void> openPhoto(ui::BuildContext& ctx, std::string path, bool secure, std::string tag,
                                   double radius) = 0;
  // A video full screen; `kept` and `where` give the wording when the
  // conversation keeps its files from other apps.
  virtual rt::Task<void> openVideo(ui::BuildContext& ctx, std::string name, std::string path, bool kept,
                                   media::KeptIn where) = 0;
  virtual rt::Task<FileSheetChoice> showFileSheet(ui::BuildContext& ctx, media::FileFacts facts, std::string name,
                                                  std::string path) = 0;
  // Keeps the app from locking while a system sheet is in front (LockState.hold).
  virtual rt::Task<void> lockHold(std::function<rt::Task<void>()> work) = 0;
  // The voice bubble of a note (the path of its file), keyed by the caller.
  virtual ui::El voiceBubble(const std::string& path) = 0;
  // A note's sticker text read as a sticker reference, and its bubble.
  virtual bool isStickerRef(const std::string& text) = 0;
  virtual ui::El stickerBubble(const std::string& ref, const std::string& text, const std::string& uid) = 0;
};

// The stand-in until the application installs the port.
class NotYetChatMedia : public ChatMediaPort, public rt::NotYet {
 public:
  NotYetChatMedia() : rt::NotYet("ChatMedia") {}
  ui::El sealedPicture(const PictureAsk& ask) override;
  rt::Task<bool> unmeteredNow() override;
  void downloadNow(const std::string& uid) override;
  void pauseDownload(const std::string& uid) override;
  rt::Task<void> openPhoto(ui::BuildContext& ctx, std::string path, bool secure, std::string tag,
                           double radius) override;
  rt::Task<void> openVideo(ui::BuildContext& ctx, std::string name, std::string path, bool kept,
                           media::KeptIn where) override;
  rt::Task<FileSheetChoice> showFileSheet(ui::BuildContext& ctx, media::FileFacts facts, std::string name,
                                          std::string path) override;
  rt::Task<void> lockHold(std::function<rt::Task<void>()> work) override;
  ui::El voiceBubble(const std::string& path) override;
  bool isStickerRef(const std::string& text) override;
  ui::El stickerBubble(const std::string& ref, const std::string& text, const std::string& uid) override;
};

ChatMediaPort& chatMediaPort();
// Installs the port (null puts the stand-in back).
void installChatMediaPort(std::shared_ptr<ChatMediaPort> port);

// The placeholder of a picture: its blur when one is stored, else the surface
// colour; nothing while the pictures are shut.
ui::El picturePlaceholder(const std::string& path, ui::BoxFit fit);

// ---- the file card -------------------------------------------------------------------------------------

// The card of a file message.
class FileCard final : public ui::StatefulElement {
 public:
  struct Props {
    std::optional<std::string> path;  // none: the message has no stored file
    std::string name;
    bool own = false;
  };
  explicit FileCard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class FileCardState final : public ui::State<FileCard> {
 public:
  void initState() override;
  void didUpdateElement(const FileCard& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  const std::optional<media::FileFacts>& facts() const { return facts_; }
  std::optional<std::int64_t> size() const { return size_; }

 private:
  void restart();
  std::optional<media::FileFacts> facts_;
  std::optional<std::int64_t> size_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::uint64_t asks_ = 0;
  rt::ListenerHandle saving_;
};

// The screen-reader label of a file card.
std::string fileCardLabel(const std::string& shown, bool installer, const std::string& type,
                          std::optional<std::string> size);

// The card of a file message: the picture card for a stored picture, else a FileCard.
ui::El fileCard(std::optional<std::string> path, std::string name, bool own, media::FileShape shape);
// The shape of a message's file as it reads now (the facts once read, else
// its name), and the notifier that changes each time a file's facts were read.
media::FileShape fileShapeNow(const std::optional<std::string>& path, const std::optional<std::string>& name);
rt::ValueNotifier<std::int64_t>& fileFactsRead();

// ---- pictures on their way, and notes ------------------------------------------------------------------

// A stored picture the history copy still owes: a surface box with a turning
// ring, 220 wide (and 0.75 of that, within 120..240, high) when unbounded.
// A media icon that changes fades and scales in (at once when still).
ui::El iconSwap(ui::El icon, bool still);

class MediaArriving final : public ui::StatelessElement {
 public:
  MediaArriving() = default;
  ui::El build(ui::BuildContext& ctx) const override;
  // The size in a space of the given constraints.
  static ui::Size sizeIn(const ui::BoxConstraints& c);
};

// A note to self has a photo, a file or a sticker.
bool noteHasMedia(const db::Row& row);
// The shared-element tag of a note's photo: ("photo", path, "notes").
std::string notePhotoTag(const std::string& path);

class NoteMedia final : public ui::StatelessElement {
 public:
  NoteMedia(db::Row row, double maxWidth) : row_(std::move(row)), maxWidth_(maxWidth) {}
  ui::El build(ui::BuildContext& ctx) const override;

 private:
  db::Row row_;
  double maxWidth_;
};

// ---- opening received files ----------------------------------------------------------------------------

// The view that opens a file: whether it is still on screen, its context then,
// and its toast.
struct FileOpenView {
  std::function<ui::BuildContext*()> context;  // null once it is gone
  std::function<void(const std::string&)> toast;
};

// A tap on a received file: pictures in the photo viewer (screenshots blocked
// when the chat keeps its files), nothing else in a chat that keeps its files,
// installers saved, anything else through the received-file sheet.
rt::Task<void> openReceivedFile(FileOpenView view, std::string path, std::string name, bool kept = false,
                                media::KeptIn where = media::KeptIn::chat);
// The line of a conversation that keeps its files from other apps (chat, group or room wording).
std::string keptOpenLine(media::KeptIn where);
// The picture full screen with a shared-element flight (corner radius 10).
rt::Task<void> openFullImage(ui::BuildContext& ctx, std::string path, std::string heroTag);
// The screen-reader label of a photo or video tile in search results.
std::string mediaTileLabel(const std::string& day, const std::optional<std::string>& sender, bool video);
// The same of a message's time, its day written as dayMonthMaybeYear.
std::string mediaTileLabel(std::int64_t atMs, const std::optional<std::string>& sender, bool video);

// ---- the transfer views' shells ------------------------------------------------------------------------

// The percentage beside an own pending media or file message.
ui::El sendProgressLabel(const std::string& uid);
// The strip above the composer of the conversation with this chat key.
ui::El incomingMediaBanner(const std::string& chatKey, std::function<void(const std::string& sendUid)> cancelSend,
                           std::function<void(const std::string& uid)> pause);

}  // namespace velmo::controls
