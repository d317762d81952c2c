#pragma once
// The review of picked media before sending (MediaSendScreen): the pictures
// and videos one per page, a strip of thumbs to select, reorder (drag after a
// long press), remove and add to, a caption and, when the caller offers it,
// the screenshot protection. It never sends: it closes with a MediaSendResult
// that the caller sends, or with nothing. The videos it was handed are its to
// give back: when it goes without sending, all of them reach onDiscard; when
// it sends, every one it does not send does (left out by the cap, cut from an
// add, or removed from the strip).
//
// MediaSendModel holds the decisions (tested without painting); the screen
// builds from it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/chat_screen_media_ports.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/images.h"
#include "ui/navigator.h"
#include "ui/page_view.h"
#include "ui/text_input.h"

namespace velmo::screens {

// One picked item (a picture's bytes or a video's picker file) and the
// screen's answer (the items in order, the trimmed caption, the protection).
using PickedMedia = chat::PickedItem;
using MediaSendResult = chat::PickedSend;
// Picks more items.
using AddMore = std::function<rt::Task<std::vector<PickedMedia>>()>;
// A last check of the chosen items before the screen closes with them.
using ConfirmSend = std::function<rt::Task<bool>(std::vector<PickedMedia>)>;
// Receives the picker files of the videos the screen does not send.
using DiscardVideos = std::function<void(std::vector<std::string>)>;

struct MediaSendAsk {
  std::vector<PickedMedia> picked;
  AddMore onMore;                // none: no adding
  std::optional<bool> startProtected;   // none: no protection toggle, protection off
  int maxCount = 30;
  ConfirmSend confirmSend;
  DiscardVideos onDiscard;
};

// The largest number of items sent together.
inline constexpr int kMostMediaAtOnce = 30;

struct MediaSendEntry {
  PickedMedia media;
  int key = 0;            // kept while the order changes
  bool removed = false;   // shrinking out of the strip; no page, not sent
  bool fresh = false;     // came in through adding; pops in once
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // the picture's bytes, shared with its sources
  bool video() const { return !media.bytes && media.path.has_value(); }
};

class MediaSendModel {
 public:
  // What the decisions ask of the screen.
  struct Face {
    std::function<void(std::optional<MediaSendResult>)> close;
    std::function<void(std::string)> toast;
    // The page view to a live position: jump now, or (animate) after the frame.
    std::function<void(int page, bool animate)> movePage;
    std::function<bool()> still;
    std::function<std::string()> caption;
    std::function<void()> changed;
  };
  MediaSendModel(MediaSendAsk ask, Face face);
  MediaSendModel(const MediaSendModel&) = delete;
  MediaSendModel& operator=(const MediaSendModel&) = delete;
  ~MediaSendModel();

  // The screen's start (takes the starting protection), its first frame
  // (the cap's toast) and its end (the videos not sent, the protection back).
  void start();
  void firstFrame();
  void end();

  int max() const { return max_; }
  const std::vector<MediaSendEntry>& items() const { return items_; }
  int liveCount() const;
  // The live entry at a live position (null outside), and an entry's live position (-1: removed).
  const MediaSendEntry* liveAt(int i) const;
  int livePosition(int itemIndex) const;
  // The selected live position (clamped; 0 with none live).
  int index() const;
  std::vector<PickedMedia> sending() const;
  std::string title() const;
  // The screen-reader name of the entry at a strip position ("Photo, 1 of 3").
  std::string thumbLabel(int itemIndex) const;
  bool stripShown() const;
  bool addShown() const;
  bool toggleShown() const { return startProtected_.has_value(); }
  bool secure() const { return secure_; }
  bool held() const { return held_; }
  bool sent() const { return sent_; }
  bool leaving() const { return leaving_; }
  bool picking() const { return picking_; }
  const std::vector<std::string>& videos() const { return videos_; }

  void show(int live);
  // The page view settled on a page (a swipe).
  void swiped(int live);
  void remove(int live);
  // From a strip position to the gap before which it is dropped.
  void reorder(int from, int to);
  // A thumb has popped in.
  void popped(int key);
  rt::Task<void> more();
  rt::Task<void> send();
  void cancel();
  // The system's back: closes like cancel (the caller gets nothing).
  void backed();
  void toggleSecure();

 private:
  void hold(bool on);
  void changed();
  bool still() const;
  MediaSendEntry entryOf(PickedMedia m, bool fresh);
  Face face_;
  AddMore onMore_;
  std::optional<bool> startProtected_;
  ConfirmSend confirmSend_;
  DiscardVideos onDiscard_;
  int max_ = 1;
  bool capped_ = false;
  std::vector<MediaSendEntry> items_;
  std::vector<std::string> videos_;
  std::vector<std::string> sentVideos_;
  int index_ = 0;
  int nextKey_ = 1;
  bool secure_ = false;
  bool held_ = false;
  bool sent_ = false, picking_ = false, leaving_ = false, ended_ = false;
  std::map<int, rt::Timer> outgoing_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class MediaSendScreen final : public ui::StatefulElement {
 public:
  using Props = MediaSendAsk;
  explicit MediaSendScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class MediaSendScreenState final : public ui::State<MediaSendScreen> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  MediaSendModel& model() { return *model_; }
  ui::PageController& pages() { return pages_; }
  ui::TextEditingController& caption() { return caption_; }
  // The strip's long-press drag (also the bench's way in).
  void dragStart(int itemIndex);
  void dragMove(double dx);
  void dragEnd();
  std::optional<int> dragging() const { return drag_; }

 private:
  ui::El bar(ui::BuildContext& ctx);
  ui::El large(ui::BuildContext& ctx, const MediaSendEntry& e);
  ui::El strip(ui::BuildContext& ctx);
  ui::El thumb(ui::BuildContext& ctx, int itemIndex);
  ui::El composer(ui::BuildContext& ctx);
  ui::SourcePtr pageSource(ui::BuildContext& ctx, const MediaSendEntry& e);
  ui::SourcePtr thumbSource(ui::BuildContext& ctx, const MediaSendEntry& e);
  std::unique_ptr<MediaSendModel> model_;
  ui::PageController pages_{0};
  ui::TextEditingController caption_;
  std::map<int, ui::SourcePtr> pageSources_, thumbSources_;
  std::optional<int> drag_;
  double dragDx_ = 0;
  std::uint64_t popGuard_ = 0;
  ui::Route* route_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Pushes the screen on the standard page route; completes with its answer.
rt::Task<std::optional<MediaSendResult>> openMediaSend(ui::BuildContext& ctx, MediaSendAsk ask);
// The same for a conversation's review of its picks (the videos handed
// back reach the ask's closedUnsent).
rt::Task<std::optional<MediaSendResult>> reviewPicks(ui::BuildContext& ctx, chat::ReviewAsk ask);

}  // namespace velmo::screens
