#include "ui/element.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "ui/view.h"

namespace velmo::ui {

// ---- Keys -----------------------------------------------------------------------------------

Key Key::unique() {
  static std::atomic<std::int64_t> next{1};
  Key k;
  k.kind_ = Kind::unique;
  k.num_ = next++;
  return k;
}

bool Key::operator==(const Key& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::none:
      return true;
    case Kind::value:
      return text_ == o.text_;
    case Kind::number:
    case Kind::object:
    case Kind::unique:
      return num_ == o.num_;
    case Kind::global:
      return global_ == o.global_;
  }
  return false;
}

std::size_t Key::hash() const {
  switch (kind_) {
    case Kind::none:
      return 0;
    case Kind::value:
      return std::hash<std::string>{}(text_);
    case Kind::global:
      return std::hash<const void*>{}(global_.get());
    default:
      return std::hash<std::int64_t>{}(num_) ^ (std::size_t(kind_) << 7);
  }
}

std::string Key::describe() const {
  switch (kind_) {
    case Kind::none:
      return "";
    case Kind::value:
      return "'" + text_ + "'";
    case Kind::global:
      return "global " + (global_ ? global_->label : std::string());
    default:
      return "#" + std::to_string(num_);
  }
}

RenderObject* GlobalKey::currentRenderObject() const { return core_->node ? core_->node->renderObject() : nullptr; }

// ---- Elements ---------------------------------------------------------------------------------

std::string Element::debugName() const {
  int status = 0;
  char* d = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
  std::string s = status == 0 && d ? d : typeid(*this).name();
  std::free(d);
  return s;
}

bool canUpdate(const Element& a, const Element& b) { return typeid(a) == typeid(b) && a.key() == b.key(); }

std::unique_ptr<Node> StatelessElement::createNode() const { return std::make_unique<StatelessNode>(self()); }
std::unique_ptr<Node> StatefulElement::createNode() const { return std::make_unique<StatefulNode>(self()); }
std::unique_ptr<Node> InheritedElementBase::createNode() const { return std::make_unique<InheritedNode>(self()); }
std::unique_ptr<Node> LeafRenderElement::createNode() const { return std::make_unique<LeafRenderNode>(self()); }
std::unique_ptr<Node> SingleChildRenderElement::createNode() const {
  return std::make_unique<SingleChildRenderNode>(self());
}
std::unique_ptr<Node> MultiChildRenderElement::createNode() const {
  return std::make_unique<MultiChildRenderNode>(self());
}
std::unique_ptr<Node> ParentDataElement::createNode() const { return std::make_unique<ParentDataNode>(self()); }

// ---- Node -------------------------------------------------------------------------------------

namespace {
using InheritedMap = std::unordered_map<std::type_index, InheritedNode*>;
const std::shared_ptr<const InheritedMap>& emptyMap() {
  static const auto* m = new std::shared_ptr<const InheritedMap>(std::make_shared<const InheritedMap>());
  return *m;
}
}  // namespace

Node::Node(El el) : el_(std::move(el)) {}

Node::~Node() {
  if (token_) *token_ = false;
  if (inDirtyList_ && owner_) owner_->unschedule(this);
  if (auto* g = el_ ? el_->key().globalCore() : nullptr; g && g->node == this) g->node = nullptr;
}

void Node::updateInheritance() {
  if (auto* self = dynamic_cast<InheritedNode*>(this)) {
    auto m = std::make_shared<InheritedMap>(parent_ && parent_->inherited_ ? *parent_->inherited_ : InheritedMap{});
    (*m)[std::type_index(typeid(element()))] = self;
    inherited_ = std::move(m);
  } else {
    inherited_ = parent_ && parent_->inherited_ ? parent_->inherited_ : emptyMap();
  }
}

void Node::mount(Node* parent, int slot) {
  parent_ = parent;
  slot_ = slot;
  if (parent) {
    depth_ = parent->depth_ + 1;
    view_ = parent->view_;
    owner_ = parent->owner_;
  } else {
    depth_ = 0;
  }
  updateInheritance();
  mounted_ = true;
  active_ = true;
  if (auto* g = el_->key().globalCore()) {
    if (g->node && g->node != this && g->node->active_) {
      throw std::logic_error("global key " + el_->key().describe() + " is used twice at once");
    }
    g->node = this;
  }
  if (owner_) owner_->stats().inflated++;
}

void Node::update(const El& newEl) { el_ = newEl; }

void Node::rebuild() {
  if (!active_ || !mounted_ || !dirty_) return;
  // Cleared first: a rebuild asked for while this one runs (by a child built
  // inside it, or by the node itself) is kept for another round.
  dirty_ = false;
  performRebuild();
}

void Node::markNeedsBuild() {
  if (!active_ || !mounted_) return;
  if (dirty_ && inDirtyList_) return;
  dirty_ = true;
  if (owner_) owner_->scheduleBuildFor(this);
}

namespace {
std::uint64_t subtreeRebuildCount = 0;
}  // namespace

std::uint64_t Node::subtreeRebuilds() { return subtreeRebuildCount; }

void Node::markSubtreeNeedsBuild() {
  ++subtreeRebuildCount;
  markNeedsBuild();
  visitChildren([](Node& c) { c.markSubtreeNeedsBuild(); });
}

void Node::deactivate() {
  active_ = false;
  for (auto* d : dependencies_) d->removeDependent(this);
  dependencies_.clear();
  visitChildren([](Node& c) { c.deactivate(); });
}

void Node::activate() {
  active_ = true;
  updateInheritance();
  dirty_ = false;
  markNeedsBuild();
  visitChildren([](Node& c) { c.activate(); });
}

void Node::unmount() {
  visitChildren([](Node& c) { c.unmount(); });
  for (auto* d : dependencies_) d->removeDependent(this);
  dependencies_.clear();
  if (auto* g = el_->key().globalCore(); g && g->node == this) g->node = nullptr;
  if (inDirtyList_ && owner_) owner_->unschedule(this);
  mounted_ = false;
  active_ = false;
  if (token_) *token_ = false;
  token_.reset();
}

std::shared_ptr<const bool> Node::mountedToken() {
  if (!mounted_) return std::make_shared<const bool>(false);
  if (!token_) token_ = std::make_shared<bool>(true);
  return token_;
}

std::unique_ptr<Node> Node::releaseChild(Node*) { return nullptr; }

void Node::redepth() {
  depth_ = parent_ ? parent_->depth_ + 1 : 0;
  visitChildren([](Node& c) { c.redepth(); });
}

void Node::activateUnder(Node* parent, int slot) {
  parent_ = parent;
  view_ = parent->view_;
  owner_ = parent->owner_;
  setSlot(slot);
  redepth();
  activate();
  attachRenderObject(slot);
}

InheritedNode* Node::dependOn(std::type_index t) {
  if (!inherited_) return nullptr;
  auto it = inherited_->find(t);
  if (it == inherited_->end()) return nullptr;
  it->second->addDependent(this);
  dependencies_.insert(it->second);
  return it->second;
}

InheritedNode* Node::peekInherited(std::type_index t) const {
  if (!inherited_) return nullptr;
  auto it = inherited_->find(t);
  return it == inherited_->end() ? nullptr : it->second;
}

Size Node::size() const {
  auto* b = renderBox();
  return b && b->hasSize() ? b->size() : Size{};
}

Rect Node::globalRect() const {
  auto* b = renderBox();
  return b && b->hasSize() ? b->globalRect() : Rect{};
}

Node* Node::nearestRenderHost() const {
  for (Node* n = parent_; n; n = n->parent_) {
    if (n->hostsRenderChildren()) return n;
  }
  return nullptr;
}

Node* Node::updateChild(std::unique_ptr<Node>& holder, const El& newEl, int slot) {
  Node* child = holder.get();
  if (!newEl) {
    if (child) deactivateChild(std::move(holder));
    return nullptr;
  }
  if (child) {
    if (child->el_ == newEl) {
      if (child->slot_ != slot) child->setSlot(slot);
      return child;
    }
    if (canUpdate(child->element(), *newEl)) {
      if (child->slot_ != slot) child->setSlot(slot);
      child->update(newEl);
      return child;
    }
    deactivateChild(std::move(holder));
  }
  holder = inflate(newEl, slot);
  return holder.get();
}

std::unique_ptr<Node> Node::inflate(const El& el, int slot) {
  if (auto* g = el->key().globalCore()) {
    Node* existing = g->node;
    if (existing && canUpdate(existing->element(), *el)) {
      for (const Node* n = this; n; n = n->parent_) {
        if (n == existing) throw std::logic_error("a global key cannot move below itself");
      }
      if (existing->parent_ == this && existing->active_) {
        throw std::logic_error("global key " + el->key().describe() + " is used by two children at once");
      }
      std::unique_ptr<Node> taken = owner_ ? owner_->takeInactive(existing) : nullptr;
      if (!taken && existing->parent_) {
        // Still under its old parent (which may itself be on its way out).
        taken = existing->parent_->releaseChild(existing);
        if (taken) {
          taken->detachRenderObject();
          if (taken->active_) taken->deactivate();
        }
      }
      if (taken) {
        taken->activateUnder(this, slot);
        if (taken->el_ != el) taken->update(el);
        return taken;
      }
    }
  }
  std::unique_ptr<Node> n = el->createNode();
  try {
    n->mount(this, slot);
  } catch (...) {
    // A failed build leaves nothing half attached behind.
    n->detachRenderObject();
    n->deactivate();
    n->unmount();
    throw;
  }
  return n;
}

void Node::deactivateChild(std::unique_ptr<Node> child) {
  child->detachRenderObject();
  child->deactivate();
  if (owner_) {
    owner_->addInactive(std::move(child));
  } else {
    child->unmount();
  }
}

// ---- Component nodes ---------------------------------------------------------------------------

void ComponentNode::mount(Node* parent, int slot) {
  Node::mount(parent, slot);
  rebuild();
}

void ComponentNode::performRebuild() {
  El built = build();
  updateChild(child_, built, slot());
}

std::unique_ptr<Node> ComponentNode::releaseChild(Node* child) {
  if (child_.get() != child) return nullptr;
  auto out = std::move(child_);
  markNeedsBuild();
  return out;
}

void ComponentNode::setSlot(int s) {
  Node::setSlot(s);
  if (child_) child_->setSlot(s);
}

void StatelessNode::update(const El& newEl) {
  Node::update(newEl);
  performRebuild();
}

El StatelessNode::build() { return static_cast<const StatelessElement&>(element()).build(*this); }

StatefulNode::~StatefulNode() = default;

void StatefulNode::mount(Node* parent, int slot) {
  Node::mount(parent, slot);
  state_ = static_cast<const StatefulElement&>(element()).createState();
  state_->node_ = this;
  state_->initState();
  state_->didChangeDependencies();
  rebuild();
}

void StatefulNode::update(const El& newEl) {
  El old = elementPtr();
  Node::update(newEl);
  state_->didUpdateElementBase(*old);
  performRebuild();
}

void StatefulNode::didChangeDependencies() {
  depsChanged_ = true;
  markNeedsBuild();
}

void StatefulNode::performRebuild() {
  if (depsChanged_) {
    depsChanged_ = false;
    state_->refreshTickers();
    state_->didChangeDependencies();
  }
  ComponentNode::performRebuild();
}

void StatefulNode::deactivate() {
  if (state_) state_->deactivate();
  Node::deactivate();
}

void StatefulNode::activate() {
  Node::activate();
  depsChanged_ = true;
  if (state_) state_->activate();
}

void StatefulNode::unmount() {
  Node::unmount();
  if (state_) {
    state_->dispose();
    if (state_->vsync_) static_cast<SchedulerTickerProvider*>(state_->vsync_.get())->disposeAll();
  }
}

El StatefulNode::build() { return state_->build(*this); }

InheritedNode::~InheritedNode() = default;

void InheritedNode::mount(Node* parent, int slot) { ComponentNode::mount(parent, slot); }

void InheritedNode::update(const El& newEl) {
  El old = elementPtr();
  Node::update(newEl);
  const auto& now = static_cast<const InheritedElementBase&>(*newEl);
  if (now.updateShouldNotify(static_cast<const InheritedElementBase&>(*old))) {
    std::vector<Node*> deps(dependents_.begin(), dependents_.end());
    for (auto* d : deps) d->didChangeDependencies();
  }
  performRebuild();
}

El InheritedNode::build() { return static_cast<const InheritedElementBase&>(element()).child(); }

void ParentDataNode::update(const El& newEl) {
  Node::update(newEl);
  if (auto* ro = child_ ? child_->renderObject() : nullptr) {
    if (applyTo(*ro) && ro->parent()) ro->parent()->markNeedsLayout();
  }
  performRebuild();
}

El ParentDataNode::build() { return static_cast<const ParentDataElement&>(element()).child(); }

// ---- Render object nodes ---------------------------------------------------------------------------

RenderObjectNode::~RenderObjectNode() = default;

void RenderObjectNode::mount(Node* parent, int slot) {
  Node::mount(parent, slot);
  ro_ = renderElement().createRenderObject(*this);
  attachRenderObject(slot);
  clearDirty();
}

void RenderObjectNode::update(const El& newEl) {
  Node::update(newEl);
  renderElement().updateRenderObject(*this, *ro_);
}

void RenderObjectNode::performRebuild() { renderElement().updateRenderObject(*this, *ro_); }

void RenderObjectNode::unmount() { Node::unmount(); }

void RenderObjectNode::attachRenderObject(int slot) {
  setSlot(slot);
  renderParent_ = nearestRenderHost();
  if (!renderParent_) return;
  renderParent_->insertRenderChild(ro_.get(), slot);
  for (Node* n = parent(); n && n != renderParent_; n = n->parent()) {
    if (auto* pd = dynamic_cast<ParentDataNode*>(n)) pd->applyTo(*ro_);
  }
}

void RenderObjectNode::reapplyParentData() {
  if (!renderParent_ || !ro_) return;
  for (Node* n = parent(); n && n != renderParent_; n = n->parent()) {
    if (auto* pd = dynamic_cast<ParentDataNode*>(n)) {
      if (pd->applyTo(*ro_) && ro_->parent()) ro_->parent()->markNeedsLayout();
    }
  }
}

void RenderObjectNode::detachRenderObject() {
  if (renderParent_) renderParent_->removeRenderChild(ro_.get(), slot());
  renderParent_ = nullptr;
}

void SingleChildRenderNode::mount(Node* parent, int slot) {
  RenderObjectNode::mount(parent, slot);
  updateChild(child_, static_cast<const SingleChildRenderElement&>(element()).child(), 0);
}

void SingleChildRenderNode::update(const El& newEl) {
  RenderObjectNode::update(newEl);
  updateChild(child_, static_cast<const SingleChildRenderElement&>(element()).child(), 0);
}

void SingleChildRenderNode::insertRenderChild(RenderObject* child, int) {
  auto* proxy = dynamic_cast<RenderProxyBox*>(ro_.get());
  auto* box = dynamic_cast<RenderBox*>(child);
  if (!proxy || !box) throw std::logic_error("a single-child render element needs a proxy box and a box child");
  proxy->setChild(box);
}

void SingleChildRenderNode::removeRenderChild(RenderObject* child, int) {
  auto* proxy = static_cast<RenderProxyBox*>(ro_.get());
  if (proxy->child() == child) proxy->setChild(nullptr);
}

std::unique_ptr<Node> SingleChildRenderNode::releaseChild(Node* child) {
  if (child_.get() != child) return nullptr;
  markNeedsBuild();
  return std::move(child_);
}

void MultiChildRenderNode::mount(Node* parent, int slot) {
  RenderObjectNode::mount(parent, slot);
  updateChildren(static_cast<const MultiChildRenderElement&>(element()).children());
}

void MultiChildRenderNode::update(const El& newEl) {
  RenderObjectNode::update(newEl);
  updateChildren(static_cast<const MultiChildRenderElement&>(element()).children());
}

namespace {
struct KeyHash {
  std::size_t operator()(const Key& k) const { return k.hash(); }
};
}  // namespace

void MultiChildRenderNode::updateChildren(const std::vector<El>& next) {
  updating_ = true;
  std::vector<std::unique_ptr<Node>> old = std::move(children_);
  children_.clear();
  std::unordered_map<Key, std::size_t, KeyHash> keyed;
  std::vector<std::size_t> unkeyed;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!old[i]) continue;
    const Key& k = old[i]->element().key();
    if (k) {
      keyed.emplace(k, i);
    } else {
      unkeyed.push_back(i);
    }
  }
  // Match first, so that everything left over is gone before new nodes are made
  // (a global key of a removed child can then be taken up again).
  std::vector<std::unique_ptr<Node>> matched(next.size());
  std::size_t u = 0;
  for (std::size_t j = 0; j < next.size(); ++j) {
    const El& el = next[j];
    if (!el) continue;
    if (el->key()) {
      auto it = keyed.find(el->key());
      if (it != keyed.end() && old[it->second] && canUpdate(old[it->second]->element(), *el)) {
        matched[j] = std::move(old[it->second]);
        keyed.erase(it);
      }
    } else if (u < unkeyed.size() && old[unkeyed[u]] && canUpdate(old[unkeyed[u]]->element(), *el)) {
      matched[j] = std::move(old[unkeyed[u]]);
      ++u;
    }
  }
  for (auto& o : old) {
    if (o) deactivateChild(std::move(o));
  }
  children_.resize(next.size());
  for (std::size_t j = 0; j < next.size(); ++j) {
    if (!next[j]) continue;
    updateChild(matched[j], next[j], int(j));
    children_[j] = std::move(matched[j]);
  }
  children_.erase(std::remove(children_.begin(), children_.end(), nullptr), children_.end());
  for (std::size_t j = 0; j < children_.size(); ++j) {
    if (children_[j]->slot() != int(j)) children_[j]->setSlot(int(j));
  }
  updating_ = false;
  pendingSync_ = false;
  syncRenderChildren();
}

void MultiChildRenderNode::syncRenderChildren() {
  if (updating_) {
    pendingSync_ = true;
    return;
  }
  auto* multi = dynamic_cast<RenderMultiBox*>(ro_.get());
  if (!multi) throw std::logic_error("a multi-child render element needs a multi box");
  std::vector<RenderBox*> kids;
  kids.reserve(children_.size());
  for (auto& c : children_) {
    if (!c) continue;
    RenderObject* ro = c->renderObject();
    if (!ro && arriving_ && c->slot() == arrivingSlot_) ro = arriving_;
    if (auto* r = dynamic_cast<RenderBox*>(ro)) kids.push_back(r);
  }
  multi->setChildren(std::move(kids));
  // Children adopted just now got fresh parent data: give them theirs.
  for (auto& c : children_) {
    Node* n = c.get();
    while (n && !n->hostsRenderChildren() && !dynamic_cast<RenderObjectNode*>(n)) {
      Node* next = nullptr;
      n->visitChildren([&](Node& k) {
        if (!next) next = &k;
      });
      n = next;
    }
    if (auto* rn = dynamic_cast<RenderObjectNode*>(n)) rn->reapplyParentData();
  }
}

void MultiChildRenderNode::insertRenderChild(RenderObject* child, int slot) {
  arriving_ = child;
  arrivingSlot_ = slot;
  syncRenderChildren();
  arriving_ = nullptr;
  arrivingSlot_ = -1;
}

void MultiChildRenderNode::removeRenderChild(RenderObject* child, int) {
  if (updating_) {
    // Drop it at once: the node that owned it may be gone before the sync.
    auto* multi = static_cast<RenderMultiBox*>(ro_.get());
    auto kids = multi->children();
    kids.erase(std::remove(kids.begin(), kids.end(), child), kids.end());
    multi->setChildren(std::move(kids));
    return;
  }
  syncRenderChildren();
}

std::unique_ptr<Node> MultiChildRenderNode::releaseChild(Node* child) {
  for (auto& c : children_) {
    if (c.get() == child) {
      auto out = std::move(c);
      children_.erase(std::remove(children_.begin(), children_.end(), nullptr), children_.end());
      for (std::size_t j = 0; j < children_.size(); ++j) children_[j]->setSlot(int(j));
      markNeedsBuild();
      return out;
    }
  }
  return nullptr;
}

// ---- State ---------------------------------------------------------------------------------------

StateBase::~StateBase() {
  if (vsync_) static_cast<SchedulerTickerProvider*>(vsync_.get())->disposeAll();
}

void StateBase::setState(const std::function<void()>& fn) {
  if (!node_ || !node_->mounted()) return;
  if (fn) fn();
  node_->markNeedsBuild();
}

BuildContext& StateBase::context() const {
  if (!node_) throw std::logic_error("state is not mounted");
  return *node_;
}

const Vsync& StateBase::vsync() {
  if (!vsync_) {
    std::weak_ptr<FrameScheduler> s;
    if (node_ && node_->view()) s = node_->view()->scheduler();
    vsync_ = std::make_shared<SchedulerTickerProvider>(s);
    refreshTickers();
  }
  return vsync_;
}

void StateBase::refreshTickers() {
  if (!vsync_ || !node_) return;
  auto* p = static_cast<SchedulerTickerProvider*>(vsync_.get());
  p->setMotionStill(motionStill(*node_));
  p->setMuted(!tickersEnabled(*node_));
}

// ---- Build owner --------------------------------------------------------------------------------------

void BuildOwner::scheduleBuildFor(Node* n) {
  if (n->inDirtyList_) return;
  n->inDirtyList_ = true;
  dirty_.push_back(n);
  if (onBuildScheduled) onBuildScheduled();
}

void BuildOwner::unschedule(Node* n) {
  if (!n->inDirtyList_) return;
  dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), n), dirty_.end());
  n->inDirtyList_ = false;
}

void BuildOwner::buildScope() {
  ++building_;
  // A build that keeps asking for itself again would hold the frame for ever:
  // after a bounded number of rounds, what is still asked for waits for the
  // next frame (its request is already scheduled).
  constexpr int kRoundsPerFrame = 32;
  for (int round = 0; !dirty_.empty() && round < kRoundsPerFrame; ++round) {
    auto list = std::move(dirty_);
    dirty_.clear();
    for (auto* n : list) n->inDirtyList_ = false;
    std::stable_sort(list.begin(), list.end(), [](Node* a, Node* b) { return a->depth_ < b->depth_; });
    for (auto* n : list) {
      if (n->dirty_ && n->active_ && n->mounted_) {
        n->rebuild();
        stats_.rebuilt++;
      }
    }
  }
  --building_;
}

void BuildOwner::finalizeTree() {
  while (!inactive_.empty()) {
    auto list = std::move(inactive_);
    inactive_.clear();
    for (auto& n : list) {
      n->unmount();
      stats_.unmounted++;
    }
  }
}

void BuildOwner::addInactive(std::unique_ptr<Node> n) { inactive_.push_back(std::move(n)); }

std::unique_ptr<Node> BuildOwner::takeInactive(Node* n) {
  for (auto it = inactive_.begin(); it != inactive_.end(); ++it) {
    if (it->get() == n) {
      auto out = std::move(*it);
      inactive_.erase(it);
      return out;
    }
  }
  return nullptr;
}

// ---- Common inherited values ------------------------------------------------------------------------------

const ScreenInfo* maybeScreenInfoOf(BuildContext& ctx) { return Inherited<ScreenInfo>::maybeOf(ctx); }

ScreenInfo screenInfoOf(BuildContext& ctx) {
  const ScreenInfo* s = maybeScreenInfoOf(ctx);
  return s ? *s : ScreenInfo{};
}

bool motionStill(BuildContext& ctx) {
  const ScreenInfo* s = maybeScreenInfoOf(ctx);
  return s && s->disableAnimations;
}

bool tickersEnabled(BuildContext& ctx) {
  const TickerModeValue* t = Inherited<TickerModeValue>::maybeOf(ctx);
  return !t || t->enabled;
}

std::shared_ptr<rt::ValueNotifier<bool>> tickerModeOf(BuildContext& ctx) {
  const TickerModeValue* t = Inherited<TickerModeValue>::maybeOf(ctx);
  return t ? t->notifier : nullptr;
}

TextDirection directionOf(BuildContext& ctx) {
  const TextDirection* d = Inherited<TextDirection>::maybeOf(ctx);
  return d ? *d : TextDirection::ltr;
}

namespace {
bool g_desktop = true;
}
bool Platform::isDesktop() { return g_desktop; }
void Platform::setDesktop(bool on) { g_desktop = on; }

}  // namespace velmo::ui
