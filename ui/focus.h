#pragma once
// Keyboard focus: focus nodes and scopes (a tree that follows the element
// tree), the focus manager of a view (the primary focus, keys bubbling from it
// to its ancestors, Tab/Shift+Tab and arrow traversal inside the focused
// scope, the highlight mode that shows focus rings after keyboard use and
// hides them after a pointer press), shortcuts with an enable state, and the
// context-menu keys (Menu, Shift+F10).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/events.h"
#include "ui/geometry.h"

namespace velmo::ui {

class FocusManager;
class FocusScopeNode;
class View;

// GDK key values used by the toolkit.
namespace keys {
inline constexpr std::uint32_t Tab = 0xff09, ISO_Left_Tab = 0xfe20, Return = 0xff0d, KP_Enter = 0xff8d,
                               Escape = 0xff1b, BackSpace = 0xff08, Delete = 0xffff, Home = 0xff50, End = 0xff57,
                               Left = 0xff51, Up = 0xff52, Right = 0xff53, Down = 0xff54, Page_Up = 0xff55,
                               Page_Down = 0xff56, Menu = 0xff67, F10 = 0xffc7, Insert = 0xff63, space = 0x20;
}  // namespace keys

// Menu, or Shift+F10.
bool isContextMenuKey(const KeyEvent& e);
// Ctrl+V without Alt or Shift, or Shift+Insert.
bool isPasteKey(const KeyEvent& e);

class FocusNode {
 public:
  explicit FocusNode(std::string debugLabel = {});
  virtual ~FocusNode();
  FocusNode(const FocusNode&) = delete;
  FocusNode& operator=(const FocusNode&) = delete;

  std::string debugLabel;
  bool canRequestFocus = true;
  bool skipTraversal = false;
  // Keys reach the primary focus first, then its ancestors; answering true stops them.
  std::function<bool(FocusNode&, const KeyEvent&)> onKeyEvent;

  // This node or one below it has the primary focus.
  bool hasFocus() const;
  bool hasPrimaryFocus() const;
  // Takes the focus (later, once the node is on screen, when it is not yet).
  virtual void requestFocus();
  // Gives the focus back to the enclosing scope.
  void unfocus();
  FocusNode* parent() const { return parent_; }
  FocusScopeNode* enclosingScope() const;
  BuildContext* context() const { return ctx_; }
  FocusManager* manager() const { return manager_; }
  bool attached() const { return manager_ != nullptr; }
  // The window rectangle of the focused element (empty when not laid out).
  Rect rect() const;
  // Fires when hasFocus changes.
  rt::Notifier& changes() { return changes_; }
  virtual bool isScope() const { return false; }

  // --- used by Focus elements
  void attach(FocusManager* m, FocusNode* parent, BuildContext* ctx);
  void detach();

 protected:
  friend class FocusManager;
  FocusNode* parent_ = nullptr;
  std::vector<FocusNode*> children_;
  BuildContext* ctx_ = nullptr;
  FocusManager* manager_ = nullptr;
  bool pendingRequest_ = false;
  bool hadFocus_ = false;
  rt::Notifier changes_;
};

enum class TraversalEdge {
  closedLoop,  // Tab past the last wraps to the first
  stop,        // Tab past the last stays there
};

class FocusScopeNode : public FocusNode {
 public:
  explicit FocusScopeNode(std::string debugLabel = {}) : FocusNode(std::move(debugLabel)) {}
  bool isScope() const override { return true; }
  TraversalEdge edge = TraversalEdge::closedLoop;
  // Tab passes through: the scope's nodes take their turns in the order of
  // the scope around it, as if they sat there (it still remembers its last
  // focused child). Off: the scope is a group of its own that Tab neither
  // enters from outside nor leaves.
  bool joinsTraversal = false;
  // Focuses the child that had the focus last in this scope (or the scope itself).
  void requestFocus() override;
  FocusNode* focusedChild() const { return focusedChild_; }

 private:
  friend class FocusManager;
  friend class FocusNode;
  FocusNode* focusedChild_ = nullptr;
};

class FocusManager {
 public:
  explicit FocusManager(View& view);
  ~FocusManager();
  static FocusManager& of(View& v);

  FocusNode* primaryFocus() const { return primary_; }
  FocusScopeNode& rootScope() { return root_; }
  // Keyboard use shows focus rings; a pointer press hides them.
  rt::ValueNotifier<bool>& highlightVisible() { return highlight_; }
  bool handleKey(const KeyEvent& e);
  void pointerDown();
  // Moves the focus to the next (or previous) node of the focused scope; answers whether it moved or held.
  bool traverse(bool forward);
  bool traverseDirection(Offset dir);
  // The nodes Tab visits in the scope, in order.
  std::vector<FocusNode*> traversalOrder(FocusScopeNode& scope) const;

  // --- used by nodes
  void setPrimary(FocusNode* n);
  void nodeDetached(FocusNode* n);
  void flushPending();

 private:
  FocusScopeNode* activeScope() const;
  View& view_;
  FocusScopeNode root_{"root scope"};
  FocusNode* primary_ = nullptr;
  rt::ValueNotifier<bool> highlight_{false};
  std::vector<FocusNode*> pending_;
};

// Puts a focus node at this place of the tree.
class Focus final : public StatefulElement {
 public:
  struct Props {
    FocusNode* focusNode = nullptr;  // a node of its own when absent
    std::string debugLabel;
    bool autofocus = false;
    std::optional<bool> canRequestFocus;
    std::optional<bool> skipTraversal;
    std::function<bool(FocusNode&, const KeyEvent&)> onKeyEvent;
    std::function<void(bool focused)> onFocusChange;
    // The Menu key or Shift+F10 while this node (or one below) has the focus: the focused rectangle.
    std::function<void(Rect)> onContextMenu;
    El child;
  };
  explicit Focus(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
  // The nearest focus node above ctx.
  static FocusNode* maybeOf(BuildContext& ctx);
};

class FocusScope final : public StatefulElement {
 public:
  struct Props {
    FocusScopeNode* node = nullptr;
    std::string debugLabel;
    TraversalEdge edge = TraversalEdge::closedLoop;
    bool autofocus = false;
    bool joinsTraversal = false;
    El child;
  };
  explicit FocusScope(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// Whether focus rings show now (after keyboard use), rebuilding ctx when that changes.
bool focusHighlightVisible(BuildContext& ctx);

// A key combination: a key value and the modifiers that must be held (others must not).
struct KeyCombo {
  std::uint32_t key = 0;
  int modifiers = 0;
  bool matches(const KeyEvent& e) const;
};

struct Shortcut {
  KeyCombo combo;
  std::function<void()> onInvoke;
  // When false the key is not consumed and goes on (Escape only where a pane is open).
  std::function<bool()> enabled;
  bool onRepeat = true;  // a held key fires again
};

// Shortcuts for the focused subtree below (keys bubble up to it).
class Shortcuts final : public StatelessElement {
 public:
  struct Props {
    std::vector<Shortcut> shortcuts;
    El child;
  };
  explicit Shortcuts(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

}  // namespace velmo::ui
