#pragma once
// The element tree. An Element is an immutable description of a piece of the
// screen; a Node is its mounted instance. Nodes persist across rebuilds as
// long as the element at their place keeps its type and key; a global key lets
// a subtree move to another place in the same frame without losing its state.
//
//   - stateless elements build from their inputs (StatelessElement::build),
//   - stateful elements keep a State (initState, didChangeDependencies,
//     didUpdateElement(old), deactivate, dispose, mounted(), setState),
//   - inherited values (Inherited<T>) tell their dependants when they change,
//   - render elements own render objects (layout, paint, hit tests).
//
// Dirty nodes are rebuilt in depth order at the next frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/notifier.h"
#include "ui/render.h"
#include "ui/scheduler.h"
#include "ui/screen.h"

namespace velmo::ui {

class Element;
class Node;
class View;
class BuildOwner;
class StateBase;
class InheritedNode;
using El = std::shared_ptr<const Element>;
using BuildContext = Node;

// ---- Keys --------------------------------------------------------------------------------

struct GlobalKeyCore {
  Node* node = nullptr;
  std::string label;
};

class GlobalKey {
 public:
  explicit GlobalKey(std::string debugLabel = {}) : core_(std::make_shared<GlobalKeyCore>()) {
    core_->label = std::move(debugLabel);
  }
  bool operator==(const GlobalKey& o) const { return core_ == o.core_; }
  // The mounted node, its state and render object (null when not on screen).
  Node* currentContext() const { return core_->node; }
  template <class S>
  S* currentState() const;
  RenderObject* currentRenderObject() const;
  const std::shared_ptr<GlobalKeyCore>& core() const { return core_; }

 private:
  std::shared_ptr<GlobalKeyCore> core_;
};

// Decides a node's identity among its siblings: a value (text or number), an
// object's identity, a unique key, or a global key.
class Key {
 public:
  Key() = default;
  Key(std::string v) : kind_(Kind::value), text_(std::move(v)) {}  // NOLINT: keys are written as text
  Key(const char* v) : Key(std::string(v)) {}                     // NOLINT
  Key(const GlobalKey& g) : kind_(Kind::global), global_(g.core()) {}  // NOLINT
  static Key of(std::int64_t n) {
    Key k;
    k.kind_ = Kind::number;
    k.num_ = n;
    return k;
  }
  static Key object(const void* p) {
    Key k;
    k.kind_ = Kind::object;
    k.num_ = std::int64_t(reinterpret_cast<std::intptr_t>(p));
    return k;
  }
  // A key equal only to itself (and its copies).
  static Key unique();
  explicit operator bool() const { return kind_ != Kind::none; }
  bool isGlobal() const { return kind_ == Kind::global; }
  GlobalKeyCore* globalCore() const { return global_.get(); }
  bool operator==(const Key& o) const;
  std::size_t hash() const;
  std::string describe() const;

 private:
  enum class Kind { none, value, number, object, unique, global };
  Kind kind_ = Kind::none;
  std::string text_;
  std::int64_t num_ = 0;
  std::shared_ptr<GlobalKeyCore> global_;
};

// ---- Elements -------------------------------------------------------------------------------

class Element : public std::enable_shared_from_this<Element> {
 public:
  virtual ~Element() = default;
  El self() const { return shared_from_this(); }
  const Key& key() const { return key_; }
  virtual std::unique_ptr<Node> createNode() const = 0;
  virtual std::string debugName() const;
  // Gives this (not yet shared) element a key.
  void setKey(Key k) { key_ = std::move(k); }

 private:
  Key key_;
};

// Same type and key: the node at this place is updated instead of replaced.
bool canUpdate(const Element& a, const Element& b);

// make<T>({...props...}) and make<T>(key, {...}) for elements with a Props struct.
template <class T>
std::shared_ptr<const T> make(typename T::Props p) {
  return std::make_shared<const T>(std::move(p));
}
template <class T>
std::shared_ptr<const T> make(Key key, typename T::Props p) {
  auto e = std::make_shared<T>(std::move(p));
  e->setKey(std::move(key));
  return e;
}
// Any element type with its own constructor arguments.
template <class T, class... A>
std::shared_ptr<const T> create(A&&... args) {
  return std::make_shared<const T>(std::forward<A>(args)...);
}
template <class T, class... A>
std::shared_ptr<const T> createKeyed(Key key, A&&... args) {
  auto e = std::make_shared<T>(std::forward<A>(args)...);
  e->setKey(std::move(key));
  return e;
}

class StatelessElement : public Element {
 public:
  virtual El build(BuildContext& ctx) const = 0;
  std::unique_ptr<Node> createNode() const override;
};

class StatefulElement : public Element {
 public:
  virtual std::unique_ptr<StateBase> createState() const = 0;
  std::unique_ptr<Node> createNode() const override;
};

class InheritedElementBase : public Element {
 public:
  virtual const El& child() const = 0;
  // Whether dependants must rebuild when this element replaces `old`.
  virtual bool updateShouldNotify(const InheritedElementBase& old) const = 0;
  std::unique_ptr<Node> createNode() const override;
};

// A value provided to a subtree; dependants rebuild only when it changes (==).
template <class T>
class Inherited final : public InheritedElementBase {
 public:
  Inherited(T v, El c) : value(std::move(v)), child_(std::move(c)) {}
  const El& child() const override { return child_; }
  bool updateShouldNotify(const InheritedElementBase& old) const override {
    return !(value == static_cast<const Inherited<T>&>(old).value);
  }
  // The nearest value above ctx, registering ctx as a dependant.
  static const T* maybeOf(BuildContext& ctx);
  static const T& of(BuildContext& ctx);
  // The nearest value without depending on it.
  static const T* peek(BuildContext& ctx);

  T value;

 private:
  El child_;
};
template <class T>
El provide(T value, El child) {
  return std::make_shared<const Inherited<T>>(std::move(value), std::move(child));
}

class RenderElement : public Element {
 public:
  virtual std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const = 0;
  virtual void updateRenderObject(BuildContext&, RenderObject&) const {}
};

class LeafRenderElement : public RenderElement {
 public:
  std::unique_ptr<Node> createNode() const override;
};

// The render object must be a RenderProxyBox (its child slot).
class SingleChildRenderElement : public RenderElement {
 public:
  virtual const El& child() const = 0;
  std::unique_ptr<Node> createNode() const override;
};

// The render object must be a RenderMultiBox.
class MultiChildRenderElement : public RenderElement {
 public:
  virtual const std::vector<El>& children() const = 0;
  std::unique_ptr<Node> createNode() const override;
};

// Gives its child's render object parent data (flex factors, positions).
class ParentDataElement : public Element {
 public:
  virtual const El& child() const = 0;
  // Writes the parent data; answers whether anything changed.
  virtual bool applyParentData(RenderObject& child) const = 0;
  std::unique_ptr<Node> createNode() const override;
};

// ---- Nodes (build contexts) -------------------------------------------------------------------

class Node {
 public:
  explicit Node(El el);
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const Element& element() const { return *el_; }
  const El& elementPtr() const { return el_; }
  Node* parent() const { return parent_; }
  int depth() const { return depth_; }
  int slot() const { return slot_; }
  View* view() const { return view_; }
  BuildOwner* owner() const { return owner_; }
  bool mounted() const { return mounted_; }
  bool active() const { return active_; }
  // A flag that stays true while this node is mounted and turns false when it
  // is unmounted or destroyed: for work that finishes after a wait and must
  // not touch a context that has gone.
  std::shared_ptr<const bool> mountedToken();
  bool dirty() const { return dirty_; }

  // --- the build context API
  // The nearest inherited node of a type, making this node depend on it.
  InheritedNode* dependOn(std::type_index t);
  InheritedNode* peekInherited(std::type_index t) const;
  template <class S>
  S* findAncestorState() const;
  template <class E>
  const E* findAncestorElement() const;
  // The first render object at or below this node.
  virtual RenderObject* renderObject() const { return nullptr; }
  RenderBox* renderBox() const { return dynamic_cast<RenderBox*>(renderObject()); }
  // The laid-out size of the render box (zero before layout).
  Size size() const;
  // The window rectangle of the render box (empty before layout).
  Rect globalRect() const;
  void markNeedsBuild();
  // Marks every node of the subtree (this one included) for building again.
  void markSubtreeNeedsBuild();
  // Counts the subtree rebuilds asked for in the process: a state that hands
  // back an element it built before (because its inputs did not change)
  // builds afresh once this moved, since what it built may read the theme.
  static std::uint64_t subtreeRebuilds();
  void visitChildNodes(const std::function<void(Node&)>& fn) { visitChildren(fn); }
  virtual void visitChildren(const std::function<void(Node&)>&) {}

  // --- lifecycle (used by the tree itself)
  virtual void mount(Node* parent, int slot);
  virtual void update(const El& newEl);
  void rebuild();
  virtual void didChangeDependencies() { markNeedsBuild(); }
  virtual void deactivate();
  virtual void activate();
  virtual void unmount();
  // Gives up a child taken by a global key elsewhere.
  virtual std::unique_ptr<Node> releaseChild(Node* child);
  virtual void setSlot(int s) { slot_ = s; }

  // --- render objects
  virtual void attachRenderObject(int) {}
  virtual void detachRenderObject() {}
  virtual bool hostsRenderChildren() const { return false; }
  virtual void insertRenderChild(RenderObject*, int) {}
  virtual void removeRenderChild(RenderObject*, int) {}

  // For the root and tests.
  void setView(View* v, BuildOwner* o) {
    view_ = v;
    owner_ = o;
  }

 protected:
  virtual void performRebuild() {}
  // Updates, replaces, inflates or removes the child in `holder`.
  Node* updateChild(std::unique_ptr<Node>& holder, const El& newEl, int slot);
  std::unique_ptr<Node> inflate(const El& el, int slot);
  void deactivateChild(std::unique_ptr<Node> child);
  Node* nearestRenderHost() const;
  void setElement(El el) { el_ = std::move(el); }
  void clearDirty() { dirty_ = false; }
  void updateInheritance();
  std::shared_ptr<const std::unordered_map<std::type_index, InheritedNode*>> inherited_;

 private:
  friend class BuildOwner;
  friend class InheritedNode;
  void activateUnder(Node* parent, int slot);
  void redepth();
  El el_;
  Node* parent_ = nullptr;
  View* view_ = nullptr;
  BuildOwner* owner_ = nullptr;
  int depth_ = 0;
  int slot_ = 0;
  bool mounted_ = false;
  bool active_ = false;
  bool dirty_ = true;
  bool inDirtyList_ = false;
  std::unordered_set<InheritedNode*> dependencies_;
  std::shared_ptr<bool> token_;
};

// A node with one built child.
class ComponentNode : public Node {
 public:
  using Node::Node;
  void mount(Node* parent, int slot) override;
  void visitChildren(const std::function<void(Node&)>& fn) override {
    if (child_) fn(*child_);
  }
  RenderObject* renderObject() const override { return child_ ? child_->renderObject() : nullptr; }
  void attachRenderObject(int slot) override {
    if (child_) child_->attachRenderObject(slot);
  }
  void detachRenderObject() override {
    if (child_) child_->detachRenderObject();
  }
  std::unique_ptr<Node> releaseChild(Node* child) override;
  void setSlot(int s) override;
  Node* child() const { return child_.get(); }

 protected:
  virtual El build() = 0;
  void performRebuild() override;
  std::unique_ptr<Node> child_;
};

class StatelessNode final : public ComponentNode {
 public:
  using ComponentNode::ComponentNode;
  void update(const El& newEl) override;

 protected:
  El build() override;
};

class StatefulNode final : public ComponentNode {
 public:
  using ComponentNode::ComponentNode;
  ~StatefulNode() override;
  void mount(Node* parent, int slot) override;
  void update(const El& newEl) override;
  void didChangeDependencies() override;
  void deactivate() override;
  void activate() override;
  void unmount() override;
  StateBase* state() const { return state_.get(); }

 protected:
  El build() override;
  void performRebuild() override;

 private:
  std::unique_ptr<StateBase> state_;
  bool depsChanged_ = false;
};

class InheritedNode final : public ComponentNode {
 public:
  using ComponentNode::ComponentNode;
  ~InheritedNode() override;
  void mount(Node* parent, int slot) override;
  void update(const El& newEl) override;
  void addDependent(Node* n) { dependents_.insert(n); }
  void removeDependent(Node* n) { dependents_.erase(n); }
  std::size_t dependentCount() const { return dependents_.size(); }

 protected:
  El build() override;

 private:
  std::unordered_set<Node*> dependents_;
};

class ParentDataNode final : public ComponentNode {
 public:
  using ComponentNode::ComponentNode;
  void update(const El& newEl) override;
  bool applyTo(RenderObject& ro) const { return static_cast<const ParentDataElement&>(element()).applyParentData(ro); }

 protected:
  El build() override;
};

class RenderObjectNode : public Node {
 public:
  using Node::Node;
  ~RenderObjectNode() override;
  void mount(Node* parent, int slot) override;
  void update(const El& newEl) override;
  void unmount() override;
  RenderObject* renderObject() const override { return ro_.get(); }
  void attachRenderObject(int slot) override;
  void detachRenderObject() override;
  bool hostsRenderChildren() const override { return true; }
  // Applies the parent data elements between this node and its render parent.
  void reapplyParentData();

 protected:
  void performRebuild() override;
  const RenderElement& renderElement() const { return static_cast<const RenderElement&>(element()); }
  std::unique_ptr<RenderObject> ro_;
  Node* renderParent_ = nullptr;
};

class LeafRenderNode final : public RenderObjectNode {
 public:
  using RenderObjectNode::RenderObjectNode;
};

class SingleChildRenderNode final : public RenderObjectNode {
 public:
  using RenderObjectNode::RenderObjectNode;
  void mount(Node* parent, int slot) override;
  void update(const El& newEl) override;
  void visitChildren(const std::function<void(Node&)>& fn) override {
    if (child_) fn(*child_);
  }
  void insertRenderChild(RenderObject* child, int slot) override;
  void removeRenderChild(RenderObject* child, int slot) override;
  std::unique_ptr<Node> releaseChild(Node* child) override;

 private:
  std::unique_ptr<Node> child_;
};

class MultiChildRenderNode final : public RenderObjectNode {
 public:
  using RenderObjectNode::RenderObjectNode;
  void mount(Node* parent, int slot) override;
  void update(const El& newEl) override;
  void visitChildren(const std::function<void(Node&)>& fn) override {
    for (auto& c : children_) {
      if (c) fn(*c);
    }
  }
  void insertRenderChild(RenderObject* child, int slot) override;
  void removeRenderChild(RenderObject* child, int slot) override;
  std::unique_ptr<Node> releaseChild(Node* child) override;

 private:
  void updateChildren(const std::vector<El>& next);
  void syncRenderChildren();
  std::vector<std::unique_ptr<Node>> children_;
  bool updating_ = false;
  bool pendingSync_ = false;
  // The render object being attached now and the slot it comes to: a child
  // that builds something of another kind mounts it before the child's node
  // holds it, so the node cannot name it yet.
  RenderObject* arriving_ = nullptr;
  int arrivingSlot_ = -1;
};

// ---- State ---------------------------------------------------------------------------------------

class StateBase {
 public:
  virtual ~StateBase();
  virtual void initState() {}
  virtual void didChangeDependencies() {}
  virtual void deactivate() {}
  virtual void activate() {}
  virtual void dispose() {}
  virtual El build(BuildContext& ctx) = 0;

  // Runs fn (if any) and schedules a rebuild. Ignored once disposed.
  void setState(const std::function<void()>& fn = {});
  bool mounted() const { return node_ && node_->mounted(); }
  BuildContext& context() const;
  // A ticker provider for this state's controllers: muted where tickers are
  // off (offstage) and still where motion is reduced.
  const Vsync& vsync();

 protected:
  virtual void didUpdateElementBase(const Element&) {}

 private:
  friend class StatefulNode;
  void refreshTickers();
  StatefulNode* node_ = nullptr;
  Vsync vsync_;
};

template <class E>
class State : public StateBase {
 public:
  const E& element() const { return static_cast<const E&>(context().element()); }
  // Called after the element at this place was replaced by a new one of the same type.
  virtual void didUpdateElement(const E&) {}

 private:
  void didUpdateElementBase(const Element& old) final { didUpdateElement(static_cast<const E&>(old)); }
};

// ---- Build owner ---------------------------------------------------------------------------------

struct BuildStats {
  int rebuilt = 0;    // nodes rebuilt in the last build scope
  int inflated = 0;   // nodes made
  int unmounted = 0;  // nodes unmounted at the end
};

class BuildOwner {
 public:
  std::function<void()> onBuildScheduled;
  void scheduleBuildFor(Node* n);
  void unschedule(Node* n);
  // Rebuilds every dirty node (depth order), then unmounts what was left out.
  void buildScope();
  void finalizeTree();
  bool inBuild() const { return building_ > 0; }
  bool hasDirty() const { return !dirty_.empty(); }
  void addInactive(std::unique_ptr<Node> n);
  std::unique_ptr<Node> takeInactive(Node* n);
  BuildStats& stats() { return stats_; }

 private:
  std::vector<Node*> dirty_;
  std::vector<std::unique_ptr<Node>> inactive_;
  int building_ = 0;
  BuildStats stats_;
};

// ---- Templates ------------------------------------------------------------------------------------

template <class S>
S* GlobalKey::currentState() const {
  auto* n = dynamic_cast<StatefulNode*>(core_->node);
  return n ? dynamic_cast<S*>(n->state()) : nullptr;
}

template <class S>
S* Node::findAncestorState() const {
  for (Node* n = parent_; n; n = n->parent_) {
    if (auto* sn = dynamic_cast<StatefulNode*>(n)) {
      if (auto* s = dynamic_cast<S*>(sn->state())) return s;
    }
  }
  return nullptr;
}

template <class E>
const E* Node::findAncestorElement() const {
  for (Node* n = parent_; n; n = n->parent_) {
    if (auto* e = dynamic_cast<const E*>(&n->element())) return e;
  }
  return nullptr;
}

template <class T>
const T* Inherited<T>::maybeOf(BuildContext& ctx) {
  InheritedNode* n = ctx.dependOn(typeid(Inherited<T>));
  return n ? &static_cast<const Inherited<T>&>(n->element()).value : nullptr;
}

template <class T>
const T& Inherited<T>::of(BuildContext& ctx) {
  const T* v = maybeOf(ctx);
  if (!v) throw std::logic_error("no inherited value of this type above this place");
  return *v;
}

template <class T>
const T* Inherited<T>::peek(BuildContext& ctx) {
  InheritedNode* n = ctx.peekInherited(typeid(Inherited<T>));
  return n ? &static_cast<const Inherited<T>&>(n->element()).value : nullptr;
}

// ---- Common inherited values -----------------------------------------------------------------------

struct TickerModeValue {
  bool enabled = true;
  // Follows enabled for the subtree of one ticker-mode scope (none at the root,
  // whose tickers always run); the same object for the life of the scope.
  std::shared_ptr<rt::ValueNotifier<bool>> notifier;
  bool operator==(const TickerModeValue&) const = default;
};

// The screen information above ctx (a default one when there is none).
ScreenInfo screenInfoOf(BuildContext& ctx);
const ScreenInfo* maybeScreenInfoOf(BuildContext& ctx);
// True when the platform asks for reduced motion at ctx.
bool motionStill(BuildContext& ctx);
// Whether tickers run at ctx (false inside offstage subtrees).
bool tickersEnabled(BuildContext& ctx);
// The ticker-mode notifier of the nearest scope above ctx, making ctx depend on
// it; none when no scope is above (tickers then always run).
std::shared_ptr<rt::ValueNotifier<bool>> tickerModeOf(BuildContext& ctx);
TextDirection directionOf(BuildContext& ctx);

}  // namespace velmo::ui
