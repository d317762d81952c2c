// The review screen's decisions: the entries behind the pages and the strip,
// the cap, the order, removing, adding, sending and the protection.
#include <algorithm>
#include <exception>
#include <utility>

#include "controls/media_send_theme.h"
#include "controls/press_scale.h"
#include "controls/video_channel.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "screens/media_send_screen.h"

namespace velmo::screens {

namespace media_send_model_impl {
namespace {

std::string trimmedCaption(const std::string& s) {
  const char* blank = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(blank);
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(blank);
  return s.substr(first, last - first + 1);
}

bool sameFile(const std::string& a, const std::string& b) { return a == b; }

}  // namespace
}  // namespace media_send_model_impl

MediaSendModel::MediaSendModel(MediaSendAsk ask, Face face)
    : face_(std::move(face)),
      onMore_(std::move(ask.onMore)),
      startProtected_(ask.startProtected),
      confirmSend_(std::move(ask.confirmSend)),
      onDiscard_(std::move(ask.onDiscard)),
      max_(std::clamp(ask.maxCount, 1, kMostMediaAtOnce)),
      secure_(ask.startProtected.value_or(false)) {
  capped_ = static_cast<int>(ask.picked.size()) > max_;
  for (auto& m : ask.picked) {
    if (!m.bytes && m.path) videos_.push_back(*m.path);
    if (static_cast<int>(items_.size()) < max_) items_.push_back(entryOf(std::move(m), false));
  }
}

MediaSendModel::~MediaSendModel() { *alive_ = false; }

MediaSendEntry MediaSendModel::entryOf(PickedMedia m, bool fresh) {
  MediaSendEntry e;
  if (m.bytes) e.bytes = std::make_shared<const std::vector<std::uint8_t>>(*m.bytes);
  e.media = std::move(m);
  e.key = nextKey_++;
  e.fresh = fresh;
  return e;
}

void MediaSendModel::start() { hold(secure_); }

void MediaSendModel::firstFrame() {
  if (capped_ && !ended_ && face_.toast) face_.toast(loc::l10n().mediaSendUpTo(loc::whole(max_)));
}

void MediaSendModel::end() {
  if (ended_) return;
  ended_ = true;
  *alive_ = false;
  for (auto& [key, timer] : outgoing_) timer.cancel();
  outgoing_.clear();
  // Every video handed in that is not part of a send goes back to the caller.
  std::vector<std::string> left;
  for (const auto& v : videos_) {
    const bool going = sent_ && std::any_of(sentVideos_.begin(), sentVideos_.end(), [&](const std::string& s) {
                         return media_send_model_impl::sameFile(s, v);
                       });
    if (!going) left.push_back(v);
  }
  if (!left.empty() && onDiscard_) onDiscard_(std::move(left));
  hold(false);
}

bool MediaSendModel::still() const { return face_.still && face_.still(); }

void MediaSendModel::changed() {
  if (!ended_ && face_.changed) face_.changed();
}

int MediaSendModel::liveCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const MediaSendEntry& e) { return !e.removed; }));
}

const MediaSendEntry* MediaSendModel::liveAt(int i) const {
  if (i < 0) return nullptr;
  for (const auto& e : items_) {
    if (e.removed) continue;
    if (i-- == 0) return &e;
  }
  return nullptr;
}

int MediaSendModel::livePosition(int itemIndex) const {
  if (itemIndex < 0 || itemIndex >= static_cast<int>(items_.size()) || items_[itemIndex].removed) return -1;
  int at = 0;
  for (int i = 0; i < itemIndex; ++i) at += items_[i].removed ? 0 : 1;
  return at;
}

int MediaSendModel::index() const {
  const int n = liveCount();
  return n == 0 ? 0 : std::clamp(index_, 0, n - 1);
}

std::vector<PickedMedia> MediaSendModel::sending() const {
  std::vector<PickedMedia> out;
  for (const auto& e : items_) {
    if (!e.removed) out.push_back(e.media);
  }
  return out;
}

std::string MediaSendModel::title() const {
  const auto& l = loc::l10n();
  const int n = liveCount();
  if (n >= 2) return l.albumCounter(loc::whole(index() + 1), loc::whole(n));
  const MediaSendEntry* only = liveAt(0);
  return only && only->video() ? l.mediaSendVideo() : l.mediaBubblesSendPhoto();
}

std::string MediaSendModel::thumbLabel(int itemIndex) const {
  const auto& l = loc::l10n();
  if (itemIndex < 0 || itemIndex >= static_cast<int>(items_.size())) return {};
  const std::string kind = items_[itemIndex].video() ? l.videoBubbleVideo() : l.appPhoto();
  const int at = livePosition(itemIndex);
  if (at < 0) return kind;
  return kind + ", " + l.albumCounter(loc::whole(at + 1), loc::whole(liveCount()));
}

bool MediaSendModel::stripShown() const { return liveCount() >= 2 || static_cast<bool>(onMore_); }

bool MediaSendModel::addShown() const { return static_cast<bool>(onMore_) && liveCount() < max_; }

void MediaSendModel::show(int live) {
  const int n = liveCount();
  if (n == 0) return;
  index_ = std::clamp(live, 0, n - 1);
  changed();
  if (face_.movePage) face_.movePage(index_, !still());
}

void MediaSendModel::swiped(int live) {
  const int n = liveCount();
  if (n == 0) return;
  const int at = std::clamp(live, 0, n - 1);
  if (at == index_) return;
  index_ = at;
  changed();
}

void MediaSendModel::remove(int live) {
  const int n = liveCount();
  if (live < 0 || live >= n) return;
  controls::haptic(controls::Haptic::selectionClick);
  if (n == 1) {
    cancel();
    return;
  }
  MediaSendEntry* entry = nullptr;
  int seen = 0;
  for (auto& e : items_) {
    if (e.removed) continue;
    if (seen++ == live) {
      entry = &e;
      break;
    }
  }
  entry->removed = true;
  if (index_ >= n - 1) index_ = n - 2;
  const int key = entry->key;
  changed();
  if (face_.movePage) face_.movePage(index(), false);
  auto drop = [this, key] {
    auto it = std::find_if(items_.begin(), items_.end(), [key](const MediaSendEntry& e) { return e.key == key; });
    if (it != items_.end()) items_.erase(it);
    outgoing_.erase(key);
    changed();
  };
  if (still()) {
    drop();
    return;
  }
  const std::weak_ptr<bool> alive = alive_;
  outgoing_[key] = rt::Timer::once(controls::MediaSendMetrics::shrinkMs, [alive, drop] {
    if (auto a = alive.lock(); a && *a) drop();
  });
}

void MediaSendModel::reorder(int from, int to) {
  const int n = static_cast<int>(items_.size());
  if (from < 0 || from >= n) return;
  if (from < to) --to;
  to = std::clamp(to, 0, n - 1);
  const MediaSendEntry* current = liveAt(index());
  const int key = current ? current->key : 0;
  MediaSendEntry moving = std::move(items_[from]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(moving));
  if (current) {
    index_ = -1;
    int at = 0;
    for (const auto& e : items_) {
      if (e.removed) continue;
      if (e.key == key) {
        index_ = at;
        break;
      }
      ++at;
    }
  }
  changed();
  if (face_.movePage) face_.movePage(index(), false);
}

void MediaSendModel::popped(int key) {
  for (auto& e : items_) {
    if (e.key == key && e.fresh) {
      e.fresh = false;
      return;
    }
  }
}

rt::Task<void> MediaSendModel::more() {
  if (!onMore_ || picking_ || ended_) co_return;
  picking_ = true;
  changed();
  const std::shared_ptr<bool> alive = alive_;
  std::exception_ptr failure;
  std::vector<PickedMedia> got;
  try {
    auto picking = onMore_();
    got = co_await picking;
  } catch (...) {
    failure = std::current_exception();
  }
  // The videos are the screen's to give back, whether they fit or not.
  for (const auto& m : got) {
    if (!m.bytes && m.path) videos_.push_back(*m.path);
  }
  if (*alive) {
    picking_ = false;
    if (!failure && !got.empty()) {
      const int before = liveCount();
      const int room = std::clamp(max_ - before, 0, static_cast<int>(got.size()));
      if (room < static_cast<int>(got.size()) && face_.toast) face_.toast(loc::l10n().mediaSendUpTo(loc::whole(max_)));
      for (int i = 0; i < room; ++i) items_.push_back(entryOf(std::move(got[i]), !still()));
      if (room > 0) {
        show(before);
      } else {
        changed();
      }
    } else {
      changed();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

rt::Task<void> MediaSendModel::send() {
  if (leaving_ || ended_ || liveCount() == 0) co_return;
  leaving_ = true;
  changed();
  const std::shared_ptr<bool> alive = alive_;
  if (confirmSend_) {
    bool yes = false;
    auto asking = confirmSend_(sending());
    yes = co_await asking;
    if (!*alive) co_return;
    if (!yes) {
      leaving_ = false;
      changed();
      co_return;
    }
  }
  if (!*alive) co_return;
  sent_ = true;
  controls::haptic(controls::Haptic::lightImpact);
  MediaSendResult result;
  result.items = sending();
  for (const auto& m : result.items) {
    if (!m.bytes && m.path) sentVideos_.push_back(*m.path);
  }
  result.caption = media_send_model_impl::trimmedCaption(face_.caption ? face_.caption() : std::string());
  result.secure = secure_;
  if (face_.close) face_.close(std::move(result));
}

void MediaSendModel::cancel() {
  if (leaving_) return;
  leaving_ = true;
  if (face_.close) face_.close(std::nullopt);
}

void MediaSendModel::backed() { leaving_ = true; }

void MediaSendModel::toggleSecure() {
  if (!startProtected_ || ended_) return;
  controls::haptic(controls::Haptic::selectionClick);
  secure_ = !secure_;
  changed();
  hold(secure_);
  const auto& l = loc::l10n();
  if (face_.toast) face_.toast(secure_ ? l.mediaSendProtectedOn() : l.chatPhotoProtectionOff());
}

void MediaSendModel::hold(bool on) {
  if (on == held_) return;
  held_ = on;
  controls::viewerHost()->forceSecure(on);
}

}  // namespace velmo::screens
