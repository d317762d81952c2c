// The pictures and videos of the one-to-one chat.
#include "screens/chat_screen_media.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "controls/album_viewer.h"
#include "controls/media_bubbles.h"
#include "controls/video_bubble.h"
#include "runtime/task.h"
#include "screens/search_model.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::screens::chat {

using namespace velmo::ui;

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
