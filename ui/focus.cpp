#include "ui/focus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

#include "ui/view.h"

namespace velmo::ui {

namespace {
struct FocusParentValue {
  FocusNode* node = nullptr;
  bool operator==(const FocusParentValue&) const = default;
};

bool visibleOnScreen(BuildContext* ctx) {
  if (!ctx || !ctx->mounted()) return false;
  RenderBox* b = ctx->renderBox();
  if (!b || !b->attached() || !b->hasSize()) return false;
  for (RenderObject* p = b->parent(); p; p = p->parent()) {
    if (!p->paintsChildren()) return false;
  }
  return true;
}
}  // namespace

bool isContextMenuKey(const KeyEvent& e) {
  return e.logicalKey == keys::Menu || (e.logicalKey == keys::F10 && (e.modifiers & kShift));
}

bool isPasteKey(const KeyEvent& e) {
  const bool v = e.logicalKey == 'v' || e.logicalKey == 'V';
  if (v && (e.modifiers & kControl) && !(e.modifiers & kAlt) && !(e.modifiers & kShift)) return true;
  return e.logicalKey == keys::Insert && (e.modifiers & kShift) && !(e.modifiers & kControl);
}

// ---- Nodes ---------------------------------------------------------------------------------------------------

FocusNode::FocusNode(std::string label) : debugLabel(std::move(label)) {}

FocusNode::~FocusNode() { detach(); }

bool FocusNode::hasFocus() const {
  if (!manager_) return false;
  for (FocusNode* n = manager_->primaryFocus(); n; n = n->parent_) {
    if (n == this) return true;
  }
  return false;
}

bool FocusNode::hasPrimaryFocus() const { return manager_ && manager_->primaryFocus() == this; }

void FocusNode::requestFocus() {
  if (!canRequestFocus) return;
  if (!manager_) {
    pendingRequest_ = true;
    return;
  }
  manager_->setPrimary(this);
}

void FocusScopeNode::requestFocus() {
  if (!manager_) {
    FocusNode::requestFocus();
    return;
  }
  if (focusedChild_ && focusedChild_ != this && focusedChild_->attached() && focusedChild_->canRequestFocus) {
    focusedChild_->requestFocus();
    return;
  }
  manager_->setPrimary(this);
}

void FocusNode::unfocus() {
  if (!manager_ || !hasFocus()) return;
  FocusScopeNode* scope = isScope() && parent_ ? parent_->enclosingScope() : enclosingScope();
  if (!scope) return;
  if (scope->focusedChild_ == this) scope->focusedChild_ = nullptr;
  manager_->setPrimary(scope);
}

FocusScopeNode* FocusNode::enclosingScope() const {
  for (FocusNode* n = parent_; n; n = n->parent_) {
    if (n->isScope()) return static_cast<FocusScopeNode*>(n);
  }
  return nullptr;
}

Rect FocusNode::rect() const {
  if (!ctx_ || !ctx_->mounted()) return {};
  RenderBox* b = ctx_->renderBox();
  return b && b->hasSize() ? b->globalRect() : Rect{};
}

void FocusNode::attach(FocusManager* m, FocusNode* parent, BuildContext* ctx) {
  // A node that moves to another place of the same tree (its element was
  // rebuilt under a new parent) keeps the primary focus it had.
  const bool keep = manager_ == m && hasPrimaryFocus();
  if (manager_) detach();
  manager_ = m;
  parent_ = parent;
  ctx_ = ctx;
  if (parent_) parent_->children_.push_back(this);
  if (keep) {
    pendingRequest_ = false;
    m->setPrimary(this);
  } else if (pendingRequest_) {
    pendingRequest_ = false;
    requestFocus();
  }
}

void FocusNode::detach() {
  if (!manager_) return;
  FocusManager* m = manager_;
  m->nodeDetached(this);
  if (parent_) {
    auto& c = parent_->children_;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
  for (auto* ch : children_) ch->parent_ = parent_;
  children_.clear();
  manager_ = nullptr;
  parent_ = nullptr;
  ctx_ = nullptr;
  hadFocus_ = false;
}

// ---- Manager -----------------------------------------------------------------------------------------------------

FocusManager::FocusManager(View& view) : view_(view) { root_.manager_ = this; }

FocusManager::~FocusManager() {
  primary_ = nullptr;
  for (auto* c : root_.children_) c->parent_ = nullptr;
  root_.children_.clear();
  root_.manager_ = nullptr;
}

FocusManager& FocusManager::of(View& v) { return v.focusManager(); }

void FocusManager::setPrimary(FocusNode* n) {
  if (n == primary_) return;
  std::vector<FocusNode*> affected;
  for (FocusNode* p = primary_; p; p = p->parent_) affected.push_back(p);
  primary_ = n;
  for (FocusNode* p = n; p; p = p->parent_) {
    affected.push_back(p);
    if (p != n && p->isScope()) static_cast<FocusScopeNode*>(p)->focusedChild_ = n;
  }
  std::set<FocusNode*> seen;
  for (auto* a : affected) {
    if (!seen.insert(a).second) continue;
    const bool now = a->hasFocus();
    if (now != a->hadFocus_) {
      a->hadFocus_ = now;
      a->changes_.notifyListeners();
    }
  }
}

void FocusManager::nodeDetached(FocusNode* n) {
  std::function<void(FocusNode*)> clear = [&](FocusNode* s) {
    if (s->isScope()) {
      auto* sc = static_cast<FocusScopeNode*>(s);
      if (sc->focusedChild_ == n) sc->focusedChild_ = nullptr;
    }
    for (auto* c : s->children_) clear(c);
  };
  clear(&root_);
  if (primary_ == n) {
    FocusScopeNode* s = n->enclosingScope();
    primary_ = nullptr;
    if (s && s != n) {
      primary_ = s;
      for (FocusNode* p = s; p; p = p->parent_) p->hadFocus_ = true;
    }
  }
}

void FocusManager::flushPending() {}

void FocusManager::pointerDown() { highlight_.setValue(false); }

FocusScopeNode* FocusManager::activeScope() const {
  if (!primary_) {
    // Nothing focused yet: the first scope, from the root down, that has something to visit.
    FocusScopeNode* s = const_cast<FocusScopeNode*>(&root_);
    for (int guard = 0; guard < 64; ++guard) {
      if (!traversalOrder(*s).empty()) return s;
      FocusScopeNode* inner = nullptr;
      std::function<void(FocusNode*)> find = [&](FocusNode* n) {
        for (auto* c : n->children_) {
          if (c->isScope() && (!c->ctx_ || visibleOnScreen(c->ctx_))) inner = static_cast<FocusScopeNode*>(c);
          else find(c);
        }
      };
      find(s);
      if (!inner) return s;
      s = inner;
    }
    return s;
  }
  FocusScopeNode* s = primary_->isScope() ? static_cast<FocusScopeNode*>(primary_) : primary_->enclosingScope();
  // A scope that Tab passes through is traversed as part of the one around it.
  while (s && s->joinsTraversal && s->enclosingScope()) s = s->enclosingScope();
  return s ? s : const_cast<FocusScopeNode*>(&root_);
}

std::vector<FocusNode*> FocusManager::traversalOrder(FocusScopeNode& scope) const {
  std::vector<FocusNode*> out;
  // Tree order: the order in which the nodes sit below the scope. Nested
  // scopes are groups of their own, unless Tab passes through them.
  std::function<void(FocusNode*)> walk = [&](FocusNode* n) {
    for (auto* c : n->children_) {
      if (c->isScope()) {
        if (static_cast<FocusScopeNode*>(c)->joinsTraversal && (!c->ctx_ || visibleOnScreen(c->ctx_))) walk(c);
        continue;
      }
      if (c->canRequestFocus && !c->skipTraversal && visibleOnScreen(c->ctx_)) out.push_back(c);
      walk(c);
    }
  };
  walk(&scope);
  // Children are listed in attach order; sort by place in the element tree (depth-first order).
  std::vector<std::pair<std::vector<int>, FocusNode*>> keyed;
  for (auto* n : out) {
    std::vector<int> path;
    for (Node* x = n->ctx_; x; x = x->parent()) path.push_back(x->slot());
    std::reverse(path.begin(), path.end());
    keyed.emplace_back(std::move(path), n);
  }
  // Equal slot paths cannot be told apart; fall back to attach order there (stable sort).
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [p, n] : keyed) out.push_back(n);
  return out;
}

bool FocusManager::traverse(bool forward) {
  FocusScopeNode* scope = activeScope();
  auto list = traversalOrder(*scope);
  if (list.empty()) return false;
  auto it = std::find(list.begin(), list.end(), primary_);
  FocusNode* target = nullptr;
  if (it == list.end()) {
    target = forward ? list.front() : list.back();
  } else {
    long i = long(it - list.begin()) + (forward ? 1 : -1);
    if (i < 0 || i >= long(list.size())) {
      if (scope->edge == TraversalEdge::stop) return true;
      i = forward ? 0 : long(list.size()) - 1;
    }
    target = list[std::size_t(i)];
  }
  setPrimary(target);
  return true;
}

bool FocusManager::traverseDirection(Offset dir) {
  if (!primary_ || primary_->isScope()) return false;
  FocusScopeNode* scope = activeScope();
  auto list = traversalOrder(*scope);
  const Offset from = primary_->rect().center();
  FocusNode* best = nullptr;
  double bestScore = std::numeric_limits<double>::infinity();
  for (auto* c : list) {
    if (c == primary_) continue;
    const Offset d = c->rect().center() - from;
    const double along = d.dx * dir.dx + d.dy * dir.dy;
    if (along <= 1) continue;
    const double perp = std::fabs(d.dx * dir.dy - d.dy * dir.dx);
    const double score = along + 2 * perp;
    if (score < bestScore) {
      bestScore = score;
      best = c;
    }
  }
  if (!best) return false;
  setPrimary(best);
  return true;
}

bool FocusManager::handleKey(const KeyEvent& e) {
  const bool isTab = e.logicalKey == keys::Tab || e.logicalKey == keys::ISO_Left_Tab;
  const bool isArrow = e.logicalKey >= keys::Left && e.logicalKey <= keys::Down;
  if (e.action != KeyAction::up && (isTab || isArrow)) highlight_.setValue(true);
  for (FocusNode* n = primary_ ? primary_ : &root_; n; n = n->parent_) {
    if (n->onKeyEvent && n->onKeyEvent(*n, e)) return true;
  }
  if (e.action == KeyAction::up) return false;
  if (isTab && !(e.modifiers & (kControl | kAlt))) {
    const bool back = (e.modifiers & kShift) || e.logicalKey == keys::ISO_Left_Tab;
    return traverse(!back);
  }
  if (isArrow && !(e.modifiers & (kControl | kAlt | kShift))) {
    Offset d;
    switch (e.logicalKey) {
      case keys::Left: d = {-1, 0}; break;
      case keys::Right: d = {1, 0}; break;
      case keys::Up: d = {0, -1}; break;
      default: d = {0, 1}; break;
    }
    return traverseDirection(d);
  }
  return false;
}

// ---- Elements -----------------------------------------------------------------------------------------------------

FocusNode* Focus::maybeOf(BuildContext& ctx) {
  const auto* v = Inherited<FocusParentValue>::peek(ctx);
  return v ? v->node : nullptr;
}

namespace {

FocusManager* managerOf(BuildContext& ctx) { return ctx.view() ? &FocusManager::of(*ctx.view()) : nullptr; }

class FocusStateImpl final : public State<Focus> {
 public:
  void initState() override {
    pick();
    attachNode();
  }
  void didUpdateElement(const Focus& old) override {
    if (old.props.focusNode != element().props.focusNode) {
      release();
      pick();
      attachNode();
    } else {
      apply();
    }
  }
  void dispose() override { release(); }
  El build(BuildContext&) override { return provide(FocusParentValue{node_}, element().props.child); }

 private:
  void pick() {
    const auto& p = element().props;
    if (p.focusNode) {
      node_ = p.focusNode;
    } else {
      if (!own_) own_ = std::make_unique<FocusNode>(p.debugLabel);
      node_ = own_.get();
    }
    apply();
  }
  void apply() {
    const auto& p = element().props;
    if (!p.debugLabel.empty()) node_->debugLabel = p.debugLabel;
    if (p.canRequestFocus) node_->canRequestFocus = *p.canRequestFocus;
    if (p.skipTraversal) node_->skipTraversal = *p.skipTraversal;
    if (p.onKeyEvent || p.onContextMenu) {
      node_->onKeyEvent = [this, alive = alive_](FocusNode& n, const KeyEvent& e) {
        // A node that outlives this element (it moved on) no longer answers for it.
        if (!*alive || n.context() != &context()) return false;
        const auto& pp = element().props;
        if (pp.onContextMenu && e.action == KeyAction::down && isContextMenuKey(e)) {
          FocusNode* prim = n.manager() ? n.manager()->primaryFocus() : nullptr;
          pp.onContextMenu(prim ? prim->rect() : n.rect());
          return true;
        }
        return pp.onKeyEvent ? pp.onKeyEvent(n, e) : false;
      };
    }
  }
  void attachNode() {
    FocusManager* m = managerOf(context());
    if (!m) return;
    FocusNode* parent = Focus::maybeOf(context());
    reported_ = false;
    listen_ = rt::listen(node_->changes(), [this] { report(); });
    node_->attach(m, parent ? parent : &m->rootScope(), &context());
    // A node that arrives with the focus (it moved here from another place of
    // the tree, or was asked for before it was on screen) says so at once.
    report();
    if (element().props.autofocus) {
      FocusNode* n = node_;
      auto alive = alive_;
      context().view()->addPostFrameCallback([n, alive] {
        if (*alive && n->attached() && !n->hasFocus()) {
          FocusNode* prim = n->manager()->primaryFocus();
          // Autofocus only where nothing inside the scope has the focus yet.
          if (!prim || prim->isScope()) n->requestFocus();
        }
      });
    }
  }
  // Tells onFocusChange when the focus of the node, while it is this element's, differs from what it last told.
  void report() {
    if (node_->context() != &context()) return;
    const bool now = node_->hasFocus();
    if (now == reported_) return;
    reported_ = now;
    if (element().props.onFocusChange) element().props.onFocusChange(now);
  }
  // Lets go of the node, unless another Focus element has taken it over meanwhile
  // (a rebuilt subtree mounts the new element before the old one is disposed).
  void release() {
    listen_.reset();
    if (node_ && node_->context() == &context()) node_->detach();
  }
  FocusNode* node_ = nullptr;
  std::unique_ptr<FocusNode> own_;
  rt::ListenerHandle listen_;
  bool reported_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~FocusStateImpl() override { *alive_ = false; }
};

class FocusScopeStateImpl final : public State<FocusScope> {
 public:
  void initState() override {
    const auto& p = element().props;
    node_ = p.node ? p.node : (own_ = std::make_unique<FocusScopeNode>(p.debugLabel)).get();
    node_->edge = p.edge;
    node_->joinsTraversal = p.joinsTraversal;
    FocusManager* m = managerOf(context());
    if (!m) return;
    FocusNode* parent = Focus::maybeOf(context());
    node_->attach(m, parent ? parent : &m->rootScope(), &context());
    if (p.autofocus) node_->requestFocus();
  }
  void didUpdateElement(const FocusScope&) override {
    node_->edge = element().props.edge;
    node_->joinsTraversal = element().props.joinsTraversal;
  }
  void dispose() override {
    if (node_->context() == &context()) node_->detach();
  }
  El build(BuildContext&) override { return provide(FocusParentValue{node_}, element().props.child); }

 private:
  FocusScopeNode* node_ = nullptr;
  std::unique_ptr<FocusScopeNode> own_;
};

}  // namespace

std::unique_ptr<StateBase> Focus::createState() const { return std::make_unique<FocusStateImpl>(); }
std::unique_ptr<StateBase> FocusScope::createState() const { return std::make_unique<FocusScopeStateImpl>(); }

bool focusHighlightVisible(BuildContext& ctx) {
  FocusManager* m = managerOf(ctx);
  return m && m->highlightVisible().value();
}

bool KeyCombo::matches(const KeyEvent& e) const {
  auto low = [](std::uint32_t k) { return k < 128 ? std::uint32_t(std::tolower(int(k))) : k; };
  const bool keyOk = low(e.logicalKey) == low(key) ||
                     (key == keys::Tab && e.logicalKey == keys::ISO_Left_Tab);
  return keyOk && (e.modifiers & (kShift | kControl | kAlt | kMeta)) == modifiers;
}

El Shortcuts::build(BuildContext&) const {
  auto list = props.shortcuts;
  Focus::Props f;
  f.canRequestFocus = false;
  f.skipTraversal = true;
  f.debugLabel = "shortcuts";
  f.onKeyEvent = [list](FocusNode&, const KeyEvent& e) {
    if (e.action == KeyAction::up) return false;
    for (const auto& s : list) {
      if (!s.combo.matches(e)) continue;
      if (e.action == KeyAction::repeat && !s.onRepeat) continue;
      if (s.enabled && !s.enabled()) continue;
      if (s.onInvoke) s.onInvoke();
      return true;
    }
    return false;
  };
  f.child = props.child;
  return make<Focus>(std::move(f));
}

}  // namespace velmo::ui
