#include "desktop/attach_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "desktop/drag_in.h"
#include "desktop/lock_notice.h"
#include "desktop/sealed_io.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "runtime/files.h"
#include "runtime/worker.h"
#include "ui/pixbuf_surface.h"

namespace velmo::desktop {

// --- The lock notice --------------------------------------------------------------------------

DeskLockNotice& deskLockNotice() {
  static DeskLockNotice notice;
  return notice;
}

bool appLocked() {
  const auto& test = deskLockNotice().locked;
  return test && test();
}

// --- Pictures -------------------------------------------------------------------------------------

TrayPicture::~TrayPicture() {
  if (surface_) cairo_surface_destroy(surface_);
}
int TrayPicture::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int TrayPicture::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

namespace {

std::int64_t pastedCount = 1;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

PictureRef surfaceOf(GdkPixbuf* pb) {
  cairo_surface_t* s = ui::surfaceOfPixbuf(pb);
  return s ? std::make_shared<TrayPicture>(s) : nullptr;
}

void thumbSize(GdkPixbufLoader* loader, gint width, gint height, gpointer) {
  if (width <= 0 || height <= 0) return;
  const double h = std::ceil(static_cast<double>(height) * kThumbWidth / static_cast<double>(width));
  gdk_pixbuf_loader_set_size(loader, kThumbWidth, static_cast<int>(std::clamp(h, 1.0, 16384.0)));
}

}  // namespace

std::shared_ptr<TrayItem> TrayItem::picture(rt::SecureBytes bytes, std::optional<std::string> name) {
  auto item = std::make_shared<TrayItem>();
  item->path = "pasted:" + std::to_string(pastedCount++);
  item->name = name ? *name : loc::l10n().trayPastedPicture();
  item->size = static_cast<std::int64_t>(bytes.size());
  item->kind = TrayKind::photo;
  item->bytes = std::move(bytes);
  return item;
}

PictureRef decodeTrayBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(thumbSize), nullptr);
  PictureRef out;
  GError* err = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &err);
  if (err) {
    g_error_free(err);
    err = nullptr;
  }
  // Closing is needed in every case (it releases what the loader holds).
  if (!gdk_pixbuf_loader_close(loader, &err)) ok = false;
  if (err) g_error_free(err);
  if (ok) {
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) out = surfaceOf(pb);
  }
  g_object_unref(loader);
  return out;
}

PictureRef decodeTrayThumb(const std::string& path) {
  try {
    auto bytes = rt::file(path)->readAsBytes();
    auto pic = decodeTrayBytes(bytes);
    rt::secureZero(bytes);
    return pic;
  } catch (...) {
    return nullptr;
  }
}

std::function<rt::Task<PictureRef>(std::string)>& AttachTray::decode() {
  static std::function<rt::Task<PictureRef>(std::string)> fn = [](std::string path) {
    return runSealed([path] { return decodeTrayThumb(path); });
  };
  return fn;
}

std::function<rt::Task<PictureRef>(rt::SecureBytes)>& AttachTray::decodePicture() {
  static std::function<rt::Task<PictureRef>(rt::SecureBytes)> fn = [](rt::SecureBytes bytes) {
    return rt::onWorker([b = std::move(bytes)] { return decodeTrayBytes(b.span()); });
  };
  return fn;
}

// --- Texts ------------------------------------------------------------------------------------------

namespace {

std::string roughSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024 * 1024) return std::to_string((bytes + 1023) / 1024) + " KB";
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  return loc::decimal(1, mb) + " MB";
}

}  // namespace

std::function<std::string(std::int64_t, std::int64_t)>& fileTooBigLine() {
  static std::function<std::string(std::int64_t, std::int64_t)> fn = [](std::int64_t size, std::int64_t limit) {
    return loc::l10n().fileTooBig(roughSize(size), roughSize(limit));
  };
  return fn;
}

std::string traySendUpToLine() { return loc::l10n().mediaSendUpTo(loc::whole(static_cast<std::int64_t>(kTrayMax))); }

// --- Kinds and plans -----------------------------------------------------------------------------

bool nameSaysVideo(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = lower(name.substr(dot + 1));
  for (const char* v : {"mp4", "m4v", "mov", "3gp", "3g2", "mkv", "webm"}) {
    if (ext == v) return true;
  }
  return false;
}

TrayKind trayKindOf(const std::string& path) {
  const std::string base = rt::baseName(path);
  const auto dot = base.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    const std::string ext = lower(base.substr(dot));
    for (const char* p : {".jpg", ".jpeg", ".png", ".webp", ".bmp"}) {
      if (ext == p) return TrayKind::photo;
    }
  }
  if (nameSaysVideo(path)) return TrayKind::video;
  return TrayKind::file;
}

std::vector<std::uint8_t> trayBytes(const TrayItem& item) {
  if (item.bytes) return std::vector<std::uint8_t>(item.bytes->data(), item.bytes->data() + item.bytes->size());
  return rt::file(item.path)->readAsBytes();
}

TrayPlan trayPlan(const std::vector<TrayItemRef>& items, const std::string& caption) {
  TrayPlan plan;
  for (const auto& it : items) {
    if (it->kind != TrayKind::file) plan.media.push_back(it);
  }
  bool first = true;
  for (const auto& it : items) {
    if (it->kind != TrayKind::file) continue;
    plan.files.emplace_back(it, first && plan.media.empty() ? caption : std::string());
    first = false;
  }
  return plan;
}

// --- The tray ------------------------------------------------------------------------------------

bool AttachTray::holds(const TrayItem* item) const {
  return std::any_of(items_.begin(), items_.end(), [item](const TrayItemRef& r) { return r.get() == item; });
}

rt::Task<void> AttachTray::add(std::vector<std::string> paths, TrayLimit limit) {
  if (appLocked()) co_return;
  std::vector<std::string> files = draggedFiles(paths);
  if (files.empty()) co_return;
  auto self = shared_from_this();
  auto asking = limit();
  const std::int64_t max = co_await asking;
  if (appLocked()) co_return;

  std::vector<TrayItemRef> batch;
  std::optional<std::string> message;
  auto staged = [&](const std::string& p) {
    for (const auto& it : items_) {
      if (it->path == p) return true;
    }
    for (const auto& it : batch) {
      if (it->path == p) return true;
    }
    return false;
  };
  for (const auto& p : files) {
    if (staged(p)) continue;
    if (items_.size() + batch.size() >= kTrayMax) {
      message = traySendUpToLine();
      break;
    }
    std::int64_t size = 0;
    try {
      size = rt::file(p)->length();
    } catch (...) {
      continue;
    }
    if (size <= 0) continue;
    if (size > max) {
      message = fileTooBigLine()(size, max);
      continue;
    }
    auto item = std::make_shared<TrayItem>();
    item->path = p;
    item->name = rt::baseName(p);
    item->size = size;
    item->kind = trayKindOf(p);
    batch.push_back(std::move(item));
  }
  for (const auto& it : batch) items_.push_back(it);
  line_ = std::move(message);
  notifyListeners();
  for (const auto& it : batch) {
    if (it->kind == TrayKind::photo) rt::detach(thumb(it), "tray thumbnail");
  }
}

rt::Task<void> AttachTray::addPicture(rt::SecureBytes bytes, TrayLimit limit, std::optional<std::string> name) {
  if (appLocked() || bytes.empty()) co_return;
  auto self = shared_from_this();
  auto asking = limit();
  const std::int64_t max = co_await asking;
  if (appLocked()) co_return;
  if (items_.size() >= kTrayMax) {
    line_ = traySendUpToLine();
    notifyListeners();
    co_return;
  }
  const auto count = static_cast<std::int64_t>(bytes.size());
  if (count > max) {
    line_ = fileTooBigLine()(count, max);
    notifyListeners();
    co_return;
  }
  auto item = TrayItem::picture(std::move(bytes), std::move(name));
  items_.push_back(item);
  line_.reset();
  notifyListeners();
  rt::detach(thumb(item), "tray thumbnail");
}

rt::Task<void> AttachTray::thumb(TrayItemRef item) {
  auto self = shared_from_this();
  PictureRef pic;
  try {
    if (item->bytes) {
      rt::SecureBytes copy = *item->bytes;
      auto decoding = decodePicture()(std::move(copy));
      pic = co_await decoding;
    } else {
      auto decoding = decode()(item->path);
      pic = co_await decoding;
    }
  } catch (...) {
    pic = nullptr;
  }
  if (pic && holds(item.get())) {
    item->thumb = std::move(pic);
    notifyListeners();
  }
  // Otherwise the picture goes with this frame.
}

void AttachTray::say(std::string text) {
  line_ = std::move(text);
  notifyListeners();
}

void AttachTray::remove(const TrayItemRef& item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  TrayItemRef gone = *it;
  items_.erase(it);
  gone->thumb.reset();
  DeskTrays::release(gone->path);
  line_.reset();
  notifyListeners();
}

void AttachTray::clear(bool sending) {
  if (!shown()) return;
  auto gone = std::move(items_);
  items_.clear();
  for (auto& it : gone) {
    it->thumb.reset();
    if (!sending) DeskTrays::release(it->path);
  }
  line_.reset();
  notifyListeners();
}

std::vector<TrayItemRef> AttachTray::take() {
  auto copy = items_;
  clear(true);
  return copy;
}

void AttachTray::sent(const std::vector<TrayItemRef>& items) {
  for (const auto& it : items) DeskTrays::release(it->path);
}

// --- Hand-offs and the trays of the process ------------------------------------------------------

namespace {

struct TraysState {
  std::map<std::string, std::shared_ptr<AttachTray>> trays;
  std::map<std::string, std::vector<TrayHandoff>> waiting;
  std::set<std::string> owned;
  rt::ValueNotifier<int> handedIn{0};
  rt::ListenerHandle lock;
  bool lockListening = false;
};

TraysState& trays() {
  static TraysState s;
  return s;
}

void raiseHandedIn() {
  auto& n = trays().handedIn;
  n.setValue(n.value() + 1);
}

void lockMoved() {
  if (appLocked()) DeskTrays::clearAll();
}

}  // namespace

void TrayHandoff::drop() const {
  if (owned && path) {
    DeskTrays::own(*path);
    DeskTrays::release(*path);
  }
}

std::shared_ptr<AttachTray> DeskTrays::of(const std::string& key) {
  auto& s = trays();
  if (!s.lockListening) {
    s.lock = rt::listen(deskLockNotice().moved, lockMoved);
    s.lockListening = true;
  }
  auto& tray = s.trays[key];
  if (!tray) tray = std::make_shared<AttachTray>();
  return tray;
}

void DeskTrays::handOff(const std::string& key, TrayHandoff handoff) {
  if (appLocked()) {
    handoff.drop();
    return;
  }
  auto& s = trays();
  if (!s.lockListening) of(key);
  if (handoff.owned && handoff.path) s.owned.insert(*handoff.path);
  s.waiting[key].push_back(std::move(handoff));
  raiseHandedIn();
}

std::vector<TrayHandoff> DeskTrays::takeHandedOff(const std::string& key) {
  auto& s = trays();
  auto it = s.waiting.find(key);
  if (it == s.waiting.end()) return {};
  auto out = std::move(it->second);
  s.waiting.erase(it);
  return out;
}

void DeskTrays::clearAll() {
  auto& s = trays();
  for (auto& [key, tray] : s.trays) tray->clear();
  s.waiting.clear();
  raiseHandedIn();
  const auto left = s.owned;
  for (const auto& p : left) release(p);
}

void DeskTrays::own(const std::string& path) { trays().owned.insert(path); }

void DeskTrays::release(const std::string& path) {
  auto& s = trays();
  if (s.owned.erase(path) == 0) return;
  auto& shred = shredder();
  if (!shred) return;
  rt::Task<void> running;
  try {
    running = shred(path);
  } catch (...) {
    return;
  }
  if (running.valid()) running.onDone([running] { (void)running.failed(); });
}

rt::ValueNotifier<int>& DeskTrays::handedIn() { return trays().handedIn; }
bool DeskTrays::lockListening() { return trays().lockListening; }
bool DeskTrays::isOwned(const std::string& path) { return trays().owned.count(path) != 0; }
std::size_t DeskTrays::waitingCount(const std::string& key) {
  auto& s = trays();
  auto it = s.waiting.find(key);
  return it == s.waiting.end() ? 0 : it->second.size();
}

std::function<rt::Task<void>(std::string)>& DeskTrays::shredder() {
  static std::function<rt::Task<void>(std::string)> fn = [](std::string path) { return shredOwnedCopy(path); };
  return fn;
}

void DeskTrays::resetForTesting() {
  auto& s = trays();
  s.trays.clear();
  s.waiting.clear();
  s.owned.clear();
  s.lock.reset();
  s.lockListening = false;
  s.handedIn.setValue(0);
}

rt::Task<void> shredOwnedCopy(std::string path) {
  return rt::rawFileAccess([&] {
    return rt::onWorker([path] {
      const auto type = rt::typeOf(path, false);
      if (type == rt::EntityType::file) {
        auto f = rt::file(path);
        auto out = f->open(rt::FileMode::append);
        const std::int64_t n = out->length();
        std::vector<std::uint8_t> zeros(65536, 0);
        out->setPosition(0);
        for (std::int64_t at = 0; at < n;) {
          const std::int64_t step = std::min<std::int64_t>(65536, n - at);
          out->write(zeros.data(), step);
          at += step;
        }
        out->flush();
        out->close();
        f->remove();
      } else if (type == rt::EntityType::link) {
        rt::file(path)->remove();
      } else if (type != rt::EntityType::notFound) {
        return;  // not a file: left alone
      }
      auto folder = rt::directory(rt::dirName(path));
      try {
        if (folder->list(false, false).empty()) folder->remove(false);
      } catch (...) {
        // Best-effort removal of an emptied temporary folder.
      }
    });
  });
}

}  // namespace velmo::desktop
