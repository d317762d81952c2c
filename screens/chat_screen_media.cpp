// The media of the chat page's bubbles: album runs and tiles, the corner
// mark of pictures, videos and albums, and the media part of a bubble.
#include "screens/chat_screen_media.h"

#include <algorithm>
#include <cmath>

#include "app/db/message_rules.h"
#include "controls/album_viewer.h"
#include "controls/bubble_marks.h"
#include "controls/decode_px.h"
#include "controls/file_wait.h"
#include "controls/media_bubbles.h"
#include "controls/photo_shape.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "controls/video_bubble.h"
#include "controls/voice_bubble.h"
#include "l10n/dates.h"
#include "l10n/l10n.h"
#include "runtime/task.h"
#include "screens/search_model.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::screens::chat {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using MX = ChatMediaMetrics;

namespace {

bool mediaIsVideo(const Msg& r) {
  return !r.mediaPath && r.filePath && !db::isVoiceName(r.fileName.value_or("")) &&
         controls::fileShapeNow(r.filePath, r.fileName) == media::FileShape::video;
}

bool waitsDownload(const Msg& r) { return r.in() && r.msgUid && media::fileWaitOf(*r.msgUid).has_value(); }

const controls::StrokePaths& failedBadgePaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M12 7v6", "M12 16.5v.5", "M4 12a8 8 0 1 0 16 0a8 8 0 1 0 -16 0"});
  return p;
}

const controls::StrokePaths& parkedBadgePaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M12 8v4l3 2", "M4 12a8 8 0 1 0 16 0a8 8 0 1 0 -16 0"});
  return p;
}

double mediaClamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The time in the corner of settled or incoming media (with the delivery mark of an own row).
El mediaStamp(const Msg& r) {
  std::string words = loc::hourMinute(loc::LocalTime::fromEpochMs(r.time));
  if (r.out()) words += r.delivered ? " \xE2\x9C\x93\xE2\x9C\x93" : " \xE2\x9C\x93";  // ✓✓ / ✓
  BoxDecoration d;
  d.color = WremColors::black().withOpacity(MX::stampVeil);
  d.borderRadius = BorderRadius::circular(MX::stampRadius);
  return make<Container>(
      {.padding = EdgeInsets::symmetric(MX::stampPadX, MX::stampPadY),
       .decoration = d,
       .child = text(words, WremType::mono(MX::stampText, {.color = controls::onMediaInk(), .letter = MX::stampTracking}))});
}

El mediaBadge(const controls::StrokePaths& paths, Color colour) {
  BoxDecoration d;
  d.color = WremColors::black().withOpacity(MX::stampVeil);
  d.shape = BoxShape::circle;
  return make<Container>({.decoration = d,
                          .width = MX::badge,
                          .height = MX::badge,
                          .child = center(make<controls::StrokeIcon>({.paths = paths, .size = MX::badgeIcon, .colour = colour}))});
}

// The corner mark, first that applies: the stamp, the failed badge, the parked badge, nothing.
El mediaCorner(const Msg& r, bool looksFailed) {
  const bool waiting = r.parked && !r.sending && !r.failed;
  const bool inFlight = r.sending || (r.failed && !looksFailed);
  const bool settled = r.out() && !inFlight && !looksFailed && !waiting;
  const bool stampShown = settled || r.in();
  El mark;
  if (stampShown) {
    mark = keyed("stamp", mediaStamp(r));
  } else if (looksFailed) {
    mark = keyed("failed", mediaBadge(failedBadgePaths(), WremColors::rose()));
  } else if (waiting) {
    mark = keyed("parked", mediaBadge(parkedBadgePaths(), WremColors::amber()));
  } else {
    mark = keyed("none", sizedBox(0, 0));
  }
  return make<controls::CornerSwap>({.child = std::move(mark)});
}

El photoUnavailable() {
  return sizedBox(kInfinity, MX::unavailableHeight,
                  coloredBox(WremColors::surface2(),
                             center(Column({.mainAxisSize = MainAxisSize::min,
                                            .children = {controls::mediaGlyph(controls::MediaGlyph::pictureCrossed,
                                                                              MX::unavailableIcon, WremColors::text2()),
                                                         vgap(MX::unavailableGap),
                                                         text(loc::l10n().chatPhotoUnavailable(),
                                                              WremType::sans({.color = WremColors::text2()}))}}))));
}

std::string photoTag(const std::string& path) { return std::string("photo") + '\x1f' + path + '\x1f' + "chat"; }

}  // namespace

bool rowHasMedia(const Msg& row) {
  return row.mediaPath || row.filePath || row.fileName || row.preparing || row.voiceMaking;
}

bool mediaLed(const Msg& row, bool albumRun) {
  if (!row.text.empty()) return false;
  if (albumRun || row.mediaPath) return true;
  return row.filePath && !db::isVoiceName(row.fileName.value_or("")) && mediaIsVideo(row);
}

void ChatAlbums::update(const MsgList& rows) {
  MsgList tagged;
  for (const MsgPtr& r : rows)
    if (r->album) tagged.push_back(r);
  index_ = media::AlbumIndex<MsgPtr>(
      tagged, [](const MsgPtr& m) { return mayJoinAlbum(*m, [](const Msg& x) { return mediaIsVideo(x); }); },
      [](const MsgPtr& m) { return m->direction; }, [](const MsgPtr& m) { return m->album; },
      [](const MsgPtr& m) { return m->time; });
}

media::AlbumTile albumTileOf(const Msg& m) {
  media::AlbumTile t;
  t.path = m.mediaPath ? m.mediaPath : m.filePath;
  t.video = !m.mediaPath && m.filePath.has_value();
  t.lost = !m.preparing && !m.mediaPath && !m.filePath;
  if (m.out() && m.sending && m.msgUid) t.sending = m.msgUid;
  if (waitsDownload(m)) t.waiting = m.msgUid;
  return t;
}

std::optional<AlbumOpening> albumOpeningOf(const std::vector<std::optional<MsgPtr>>& drawn, std::size_t tapped) {
  AlbumOpening out;
  std::vector<std::optional<std::string>> paths;
  for (const auto& m : drawn) {
    if (m && (*m)->secure) out.secure = true;
    if (!m || waitsDownload(**m)) {
      paths.emplace_back();
      continue;
    }
    const Msg& r = **m;
    if (r.mediaPath || r.filePath) out.items.emplace_back(r.mediaPath ? *r.mediaPath : *r.filePath, !r.mediaPath);
    paths.push_back(r.mediaPath ? r.mediaPath : r.filePath);
  }
  const auto at = media::albumOpenAt(tapped, paths);
  if (!at) return std::nullopt;
  out.at = *at;
  return out;
}

El mediaBubbleBox(BuildContext& ctx, const MediaBubbleAsk& ask) {
  const Msg& r = *ask.row;
  const bool own = r.out();
  const double screen = screenInfoOf(ctx).size.width;
  const bool hasText = !r.text.empty();
  const double radius = (ask.run || r.mediaPath) && hasText ? MX::radiusCaptioned : MX::radius;
  std::function<BuildContext*()> context = ask.context;
  std::vector<El> column;

  // The media part.
  if (ask.run) {
    const auto drawn = ask.run->drawn();
    std::vector<std::optional<media::AlbumTile>> tiles;
    for (const auto& m : drawn) tiles.push_back(m ? std::optional(albumTileOf(**m)) : std::nullopt);
    controls::AlbumGridProps g;
    g.tiles = std::move(tiles);
    g.width = mediaClamp(screen * MX::albumShare, MX::albumMin, MX::albumMax);
    g.flatBottom = hasText;
    g.radius = radius;
    g.corner = mediaCorner(r, ask.looksFailed);
    const bool anyPath = std::any_of(drawn.begin(), drawn.end(), [](const auto& m) { return m && ((*m)->mediaPath || (*m)->filePath); });
    if (anyPath)
      g.onOpen = [drawn, context](std::size_t i) {
        BuildContext* c = context ? context() : nullptr;
        const auto opening = albumOpeningOf(drawn, i);
        if (!c || !opening || opening->items.empty()) return;
        const auto& [path, video] = opening->items[std::min(opening->at, opening->items.size() - 1)];
        if (video) {
          rt::detach(controls::chatMediaPort().openVideo(*c, "", path, false, media::KeptIn::chat), "chat: album video");
        } else {
          rt::detach(controls::chatMediaPort().openPhoto(*c, path, opening->secure, "", MX::radius), "chat: album");
        }
      };
    g.onDownload = [](const std::string& uid) { controls::chatMediaPort().downloadNow(uid); };
    g.onPause = [](const std::string& uid) { controls::chatMediaPort().pauseDownload(uid); };
    column.push_back(make<controls::AlbumGrid>(std::move(g)));
  } else if (own || !waitsDownload(r)) {
    const std::string uid = r.msgUid.value_or("");
    if (r.voiceMaking) {
      column.push_back(make<controls::VoiceMakingBubble>({.progress = r.voiceMaking, .own = own}));
    } else if (r.filePath && db::isVoiceName(r.fileName.value_or(""))) {
      column.push_back(keyed("vb_" + (uid.empty() ? *r.filePath : uid),
                             make<controls::VoiceBubble>({.path = *r.filePath, .own = own, .disguised = r.voiceDisguised})));
    } else if (r.filePath && mediaIsVideo(r)) {
      const std::string path = *r.filePath;
      const std::string name = r.fileName.value_or("");
      column.push_back(keyed("vid_" + path,
                             make<controls::VideoBubble>({.path = path,
                                                          .width = mediaClamp(screen * MX::videoShare, MX::videoMin, MX::videoMax),
                                                          .onTap = [context, name, path] {
                                                            BuildContext* c = context ? context() : nullptr;
                                                            if (c) rt::detach(controls::chatMediaPort().openVideo(*c, name, path, false, media::KeptIn::chat), "chat: video");
                                                          },
                                                          .corner = mediaCorner(r, ask.looksFailed)})));
    } else if (r.fileName) {
      const std::optional<std::string> path = r.filePath;
      const std::string name = *r.fileName;
      const bool kept = ask.kept;
      auto toast = ask.toast;
      column.push_back(make<controls::PressScale>(
          {.child = controls::fileCard(path, name, own, controls::fileShapeNow(path, name)),
           .onTap = [context, toast, path, name, kept] {
             if (!path) return;
             controls::FileOpenView view{.context = context, .toast = toast};
             rt::detach(controls::openReceivedFile(view, *path, name, kept), "chat: file");
           },
           .scale = MX::pressed}));
    } else if (r.preparing && !r.mediaPath) {
      // A lone picture or video still being prepared.
      column.push_back(create<controls::MediaArriving>());
    }
  } else {
    column.push_back(controls::fileWaitFor(r.msgUid, r.fileName));
  }

  // The picture.
  if (!ask.run && r.mediaPath && (own || !waitsDownload(r))) {
    const std::string path = *r.mediaPath;
    controls::PictureAsk pa;
    pa.path = path;
    pa.fit = BoxFit::cover;
    pa.decodeWidth = controls::screenPx(ctx, MX::pictureScreen);
    pa.onError = [] { return photoUnavailable(); };
    const double aspect = controls::photoAspectOf(path).value_or(controls::kPhotoDefaultAspect);
    const Size box = controls::photoBoxSize(aspect, controls::photoMaxWidth(ctx), MX::pictureMaxHeight);
    const BorderRadius corners = hasText ? BorderRadius::vertical(Radius::circular(radius), Radius::circular(0))
                                          : BorderRadius::circular(MX::radius);
    El pic = sizedBox(box.width, box.height, clipRRect(corners, controls::chatMediaPort().sealedPicture(pa)));
    pic = make<Stack>({.children = {pic, make<Positioned>({.bottom = MX::cornerIn,
                                                           .end = MX::cornerIn,
                                                           .child = mediaCorner(r, ask.looksFailed)})}});
    const bool secure = r.secure;
    column.push_back(make<Semantics>(
        {.label = loc::l10n().appPhoto(),
         .image = true,
         .child = excludeSemantics(make<controls::PressScale>(
             {.child = std::move(pic),
              .onTap = [context, path, secure, radius] {
                BuildContext* c = context ? context() : nullptr;
                if (c) rt::detach(controls::chatMediaPort().openPhoto(*c, path, secure, photoTag(path), radius), "chat: photo");
              },
              .scale = MX::pressed}))}));
  }

  // The caption and the time under the media.
  const bool led = mediaLed(r, ask.run != nullptr);
  const Color words = own && !led && !r.mediaPath && !ask.run ? WremColors::onAmber() : WremColors::text();
  std::vector<El> under;
  if (hasText) under.push_back(text(r.text, WremType::message(own && !r.mediaPath && !ask.run)));
  const bool cornerShows = ask.run || r.mediaPath || (r.filePath && mediaIsVideo(r));
  if (!cornerShows) under.push_back(text(ask.metaWords, WremType::mono(MX::metaSize, {.color = words.withOpacity(MX::metaAlpha)})));
  if (!under.empty()) {
    const bool inset = ask.run || r.mediaPath;
    El part = Column({.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = CrossAxisAlignment::end,
                      .spacing = MX::pillGap, .children = std::move(under)});
    if (inset) part = padding(EdgeInsets::fromLTRB(MX::captionPadX, MX::captionTop, MX::captionPadX, MX::captionBottom), part);
    column.push_back(std::move(part));
  }
  return Column({.mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = own ? CrossAxisAlignment::end : CrossAxisAlignment::start,
                 .spacing = MX::mediaGap,
                 .children = std::move(column)});
}

// ---- albums and lone videos drawn over the viewers ------------------------------------------------

bool isVideoRow(const Msg& r) {
  if (!r.filePath) return false;
  return isVideoFileName(r.fileName.value_or(*r.filePath));
}

namespace chat_media_impl {
namespace {

// The stored file a member shows: its picture, else its video file.
std::optional<std::string> fileOf(const Msg& r) {
  if (r.mediaPath && !r.mediaPath->empty()) return r.mediaPath;
  if (isVideoRow(r)) return r.filePath;
  return std::nullopt;
}

// The members of the row's album held now, in album order.
MsgList membersOf(const Msg& row, const MsgList& rows) {
  MsgList out;
  for (const MsgPtr& m : rows) {
    if (m && m->album && m->album->id == row.album->id) out.push_back(m);
  }
  std::stable_sort(out.begin(), out.end(), [](const MsgPtr& a, const MsgPtr& b) { return a->album->i < b->album->i; });
  return out;
}

El albumOf(const MsgPtr& row, const MsgList& rows, double width) {
  const MsgList members = membersOf(*row, rows);
  if (members.empty() || members.front() != row) return sizedBox(0, 0);
  std::vector<controls::AlbumMember> held;
  bool secure = false;
  for (const MsgPtr& m : members) {
    held.push_back({.path = fileOf(*m), .video = !m->mediaPath && isVideoRow(*m)});
    secure = secure || m->secure;
  }
  return controls::albumOpener(std::move(held), width, secure);
}

El videoOf(const MsgPtr& row, double width) {
  const std::string path = *row->filePath;
  const std::string name = row->fileName.value_or(path);
  return make<Builder>({.builder = [path, name, width](BuildContext& ctx) -> El {
    BuildContext* here = &ctx;
    return make<controls::VideoBubble>({.path = path, .width = width, .onTap = [here, name, path] {
                                          rt::detach(controls::chatMediaPort().openVideo(*here, name, path, false,
                                                                                         media::KeptIn::chat),
                                                     "chat: video");
                                        }});
  }});
}

}  // namespace
}  // namespace chat_media_impl

std::optional<El> chatMediaFace(const MsgPtr& row, const MsgList& rows, double width) {
  using namespace chat_media_impl;
  if (!row || row->unreadable || row->welcome) return std::nullopt;
  if (row->album && fileOf(*row)) return albumOf(row, rows, width);
  if (!row->album && isVideoRow(*row)) return videoOf(row, width);
  return std::nullopt;
}

}  // namespace velmo::screens::chat
