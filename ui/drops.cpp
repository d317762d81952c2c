#include "ui/drops.h"

#include <algorithm>

#include "runtime/utf8.h"
#include "ui/view.h"

namespace velmo::ui {

// ---- URI lists ------------------------------------------------------------------------------------

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> pathFromFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (uri.size() < kScheme.size() || !equalsNoCase(uri.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;  // a host and no path
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equalsNoCase(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '?' || c == '#' || u < 0x20 || u == 0x7F) return std::nullopt;
    if (c != '%') {
      path.push_back(c);
      continue;
    }
    if (rest.size() - i < 3) return std::nullopt;
    const int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char decoded = char(hi * 16 + lo);
    // A NUL would cut the name short; an escaped slash would change where it leads.
    if (decoded == '\0' || decoded == '/') return std::nullopt;
    path.push_back(decoded);
    i += 2;
  }
  if (!rt::isValidUtf8(path)) return std::nullopt;
  return path;
}

UriListPaths pathsFromUriList(std::string_view text) {
  UriListPaths out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = trimmed(text.substr(start, nl - start));
    start = nl + 1;
    if (line.empty() || line.front() == '#') continue;
    if (auto p = pathFromFileUri(line)) {
      out.paths.push_back(std::move(*p));
    } else {
      ++out.refused;
    }
  }
  return out;
}

// ---- Targets ---------------------------------------------------------------------------------------

class RenderDropTarget final : public RenderProxyBox {
 public:
  // What a session keeps of a target: it goes blank when the target does.
  struct Handle {
    RenderDropTarget* target = nullptr;
  };
  explicit RenderDropTarget(const DropTarget::Props& p) : handle_(std::make_shared<Handle>()) {
    handle_->target = this;
    set(p);
  }
  ~RenderDropTarget() override { handle_->target = nullptr; }
  std::string debugName() const override { return "RenderDropTarget"; }

  void set(const DropTarget::Props& p) {
    enabled = p.enabled;
    onEnter = p.onEnter;
    onOver = p.onOver;
    onLeave = p.onLeave;
    onDrop = p.onDrop;
  }
  // Within its box the target is on the hit path whatever its child says, and
  // it leaves the hit to the child, so pointer input below it is unchanged.
  bool hitTest(HitTestResult& r, Offset p) override {
    if (!hasSize() || p.dx < 0 || p.dy < 0 || p.dx >= size().width || p.dy >= size().height) return false;
    const bool hit = hitTestChildren(r, p);
    r.add(this);
    return hit;
  }
  const std::shared_ptr<Handle>& handle() const { return handle_; }

  bool enabled = true;
  std::function<bool(const DropOffer&)> onEnter;
  std::function<void(const DropOffer&)> onOver;
  std::function<void()> onLeave;
  std::function<void(const DropOffer&)> onDrop;

 private:
  std::shared_ptr<Handle> handle_;
};

std::unique_ptr<RenderObject> DropTarget::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderDropTarget>(props);
}

void DropTarget::updateRenderObject(BuildContext&, RenderObject& ro) const {
  static_cast<RenderDropTarget&>(ro).set(props);
}

// ---- The session ------------------------------------------------------------------------------------

struct DropSession::Seen {
  std::weak_ptr<RenderDropTarget::Handle> holder;
  std::vector<std::weak_ptr<RenderDropTarget::Handle>> refused;

  static RenderDropTarget* live(const std::weak_ptr<RenderDropTarget::Handle>& w) {
    auto h = w.lock();
    return h ? h->target : nullptr;
  }
  bool wasRefused(const RenderDropTarget* t) const {
    return std::any_of(refused.begin(), refused.end(), [t](const auto& w) { return live(w) == t; });
  }
  void letGo() {
    RenderDropTarget* t = live(holder);
    holder.reset();
    if (!t) return;
    // The call may rebuild the screen: run a copy.
    auto fn = t->onLeave;
    if (fn) fn();
  }
};

DropSession::DropSession(View& view) : view_(view), seen_(std::make_unique<Seen>()) {}

DropSession::~DropSession() = default;

std::vector<RenderDropTarget*> DropSession::targetsAt(Offset position, std::vector<Matrix>* toLocal) {
  std::vector<RenderDropTarget*> out;
  if (toLocal) toLocal->clear();
  HitTestResult hit = view_.hitTest(position);
  for (const auto& entry : hit.path) {
    auto* t = dynamic_cast<RenderDropTarget*>(entry.target);
    if (!t || !t->enabled || !t->attached()) continue;
    out.push_back(t);
    if (toLocal) toLocal->push_back(entry.windowToLocal);
  }
  return out;
}

bool DropSession::over(Offset position, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    leave();
    return false;
  }
  std::vector<Matrix> toLocal;
  const auto targets = targetsAt(position, &toLocal);
  // A refused target is asked again once the pointer has been away from it.
  auto& refused = seen_->refused;
  refused.erase(std::remove_if(refused.begin(), refused.end(),
                               [&](const auto& w) {
                                 RenderDropTarget* t = Seen::live(w);
                                 return !t || std::find(targets.begin(), targets.end(), t) == targets.end();
                               }),
                refused.end());
  RenderDropTarget* holder = Seen::live(seen_->holder);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    RenderDropTarget* t = targets[i];
    DropOffer offer{paths, position, toLocal[i].apply(position)};
    if (t == holder) {
      auto fn = t->onOver;
      if (fn) fn(offer);
      return true;
    }
    if (seen_->wasRefused(t)) continue;
    auto weak = std::weak_ptr<RenderDropTarget::Handle>(t->handle());
    auto enter = t->onEnter;
    const bool takes = enter ? enter(offer) : true;
    if (!takes) {
      seen_->refused.push_back(weak);
      continue;
    }
    seen_->letGo();
    if (!Seen::live(weak)) return false;  // it went while it was asked
    seen_->holder = weak;
    return true;
  }
  seen_->letGo();
  return false;
}

void DropSession::leave() {
  seen_->letGo();
  seen_->refused.clear();
}

bool DropSession::drop(Offset position, const std::vector<std::string>& paths) {
  if (!over(position, paths)) {
    leave();
    return false;
  }
  std::weak_ptr<RenderDropTarget::Handle> weak = seen_->holder;
  RenderDropTarget* t = Seen::live(weak);
  if (!t) return false;
  const Offset local = t->localToWindow().inverted().value_or(Matrix::identity()).apply(position);
  leave();
  t = Seen::live(weak);  // leaving may have rebuilt the screen
  if (!t) return false;
  auto fn = t->onDrop;
  if (fn) fn(DropOffer{paths, position, local});
  return true;
}

bool DropSession::held() const { return Seen::live(seen_->holder) != nullptr; }

}  // namespace velmo::ui
