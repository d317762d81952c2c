#pragma once
// The media of the chat page's bubbles: the album runs of the rows held (a
// run draws as one grid in its first member's place, the other members take
// no room), and what a bubble shows for a row with media: the album grid with
// its corner mark, a voice note, a video, a file card or an incoming file's
// waiting view, a picture with its corner mark, and under them the caption
// with the time. Also the upload share under an own media row in flight, and
// the transfer strip above the composer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "controls/album_grid.h"
#include "controls/desk_attach.h"
#include "runtime/clock.h"
#include "screens/chat_screen_model.h"
#include "screens/chat_screen_rows.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace velmo::screens::chat {

struct ChatMediaMetrics {
  static constexpr double width = 260;  // the album and lone video faces' width
  // The album grid: 72 % of the screen width within 200..340; a video 66 % within 180..300.
  static constexpr double albumShare = 0.72, albumMin = 200, albumMax = 340;
  static constexpr double videoShare = 0.66, videoMin = 180, videoMax = 300;
  // Pictures: decoded at 0.78 of the screen, at most 360 high.
  static constexpr double pictureScreen = 0.78, pictureMaxHeight = 360;
  static constexpr double unavailableHeight = 120, unavailableIcon = 26, unavailableGap = 6;
  static constexpr double radius = 14, radiusCaptioned = 10, cornerIn = 8;
  // The corner mark: a pill of 45 % black with the time, or a round badge.
  static constexpr double stampVeil = 0.45, stampRadius = 10, stampText = 9, stampPadX = 6, stampPadY = 2;
  static constexpr double stampTracking = 0.4;
  static constexpr double badge = 24, badgeIcon = 15;
  static constexpr double captionPadX = 12, captionTop = 8, captionBottom = 10, mediaGap = 6;
  static constexpr double pressed = 0.97;
  // The own media rows' upload share, under the bubble.
  static constexpr double pillGap = 3, metaSize = 10, metaAlpha = 0.7;
};

// Whether a row's file is a video (by its name).
bool isVideoRow(const Msg& r);

// The face of an album or lone video row at the bubble width `width`: an
// album is drawn once, as its grid, on its first present member (the other
// members draw nothing), a lone video as its poster bubble; a tap opens the
// album viewer at the item (secret when the message was sent protected) or
// the video viewer. None for any other row.
std::optional<ui::El> chatMediaFace(const MsgPtr& row, const MsgList& rows, double width);

// Whether the row carries media of its own (a picture, a file, a file name)
// or stands for one being prepared.
bool rowHasMedia(const Msg& row);

// The album runs of the rows held, by side and album id.
class ChatAlbums {
 public:
  using Run = media::AlbumRun<MsgPtr>;
  // Made again from the rows that carry an album tag.
  void update(const MsgList& rows);
  // A member folded into the row that draws its run.
  bool hidden(const MsgPtr& row) const { return index_.hidden(row); }
  const Run* runOf(const MsgPtr& row) const { return index_.runOf(row); }

 private:
  media::AlbumIndex<MsgPtr> index_;
};

// The album tile of one member.
media::AlbumTile albumTileOf(const Msg& member);
// Where the album viewer opens when tile `tapped` of the drawn members is
// tapped, and whether it opens protected: none when no member has a file.
struct AlbumOpening {
  std::vector<std::pair<std::string, bool>> items;  // path, video
  std::size_t at = 0;
  bool secure = false;
};
std::optional<AlbumOpening> albumOpeningOf(const std::vector<std::optional<MsgPtr>>& drawn, std::size_t tapped);

// What a media bubble is drawn from.
struct MediaBubbleAsk {
  MsgPtr row;                        // the row, or the album's face
  const ChatAlbums::Run* run = nullptr;
  bool looksFailed = false;
  std::string metaWords;             // the time and delivery words of the caption
  bool kept = false;                 // incoming while the chat keeps its files
  // The page's context while it is shown (none once it has gone), and its toast.
  std::function<ui::BuildContext*()> context;
  std::function<void(const std::string&)> toast;
};
// The inside of a bubble with media (its caption and time under it).
ui::El mediaBubbleBox(ui::BuildContext& ctx, const MediaBubbleAsk& ask);
// Whether the media bubble draws without a fill of its own (a picture, album
// or video without a caption).
bool mediaLed(const Msg& row, bool albumRun);

// The chat page's media parts over its model: the model's media hooks (the
// size question, the review screen, the composer's text), the attach sheet
// and its pickers, the microphone, the desktop tray with its strip, drops and
// pastes, the transfer strip above the composer, and the following of the
// application's media sends (400 ms after the last change).
class ChatMediaPage {
 public:
  struct Hooks {
    std::function<ui::BuildContext*()> context;  // null once the page has gone
    ui::TextEditingController* text = nullptr;
    ui::FocusNode* focus = nullptr;
    std::function<void()> keepDraft;
    std::function<void()> rebuild;
  };
  ChatMediaPage() = default;
  ChatMediaPage(const ChatMediaPage&) = delete;
  ChatMediaPage& operator=(const ChatMediaPage&) = delete;
  ~ChatMediaPage() { dispose(); }

  void start(const std::shared_ptr<ChatModel>& model, Hooks hooks);
  void dispose();

  // The attach sheet of the composer's attach button, and its actions.
  Task<void> showAttachSheet();
  Task<void> pickPictures();
  Task<void> pickVideo();
  Task<void> pickGif();
  Task<void> pickFile();

  // Attachments may be offered (the chat does not wait for the peer's acceptance).
  bool attachOffered() const;
  bool trayHolds() const;
  // Escape: a tray that holds something is emptied (true), else false.
  bool clearTray();
  // The composer's send: the tray by its plan when it holds something, else the typed text.
  void send(const std::function<void()>& sendText);

  // The parts of the composer column and the page.
  ui::El attachButton();
  ui::El sendControl(ui::El sendButton, ui::El idleSend);
  ui::El trayStrip();
  ui::El transferStrip();
  ui::El pasteAround(ui::El composer);
  ui::El dropAround(ui::El page, bool enabled);

 private:
  Task<std::optional<std::string>> pickOne(std::string kind);
  ChatModel* model() const { return model_.get(); }
  std::shared_ptr<ChatModel> model_;
  Hooks hooks_;
  rt::ListenerHandle tickListen_;
  rt::ListenerHandle trayListen_;
  rt::Timer follow_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::screens::chat
