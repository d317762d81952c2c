#pragma once
// Editable text: a controller (text, selection and composing range, change
// listeners, undo/redo), input formatters that refuse or rewrite an edit, and
// the editable field itself (single or multi-line growing from minLines to
// maxLines, caret and selection by mouse and keyboard over grapheme clusters
// and words, double and triple click, the clipboard, obscured mode, hint
// text, read-only, submit on Enter with Shift+Enter for a new line, input
// method composition, direction following the text), and the secret
// controller of passphrase fields.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/text.h"

namespace velmo::ui {

// Byte offsets into the UTF-8 text. base is where the selection started, extent where it ends (the caret).
struct TextSelection {
  int base = 0, extent = 0;
  static TextSelection collapsed(int at) { return {at, at}; }
  int start() const { return std::min(base, extent); }
  int end() const { return std::max(base, extent); }
  bool isCollapsed() const { return base == extent; }
  bool operator==(const TextSelection&) const = default;
};

struct TextRange {
  int start = -1, end = -1;
  bool valid() const { return start >= 0 && end >= start; }
  bool operator==(const TextRange&) const = default;
};

struct TextEditingValue {
  std::string text;
  TextSelection selection;
  TextRange composing;
  bool operator==(const TextEditingValue&) const = default;
};

// Answers the value to take for an edit from `old` to `next`, or none to refuse it.
using TextInputFormatter = std::function<std::optional<TextEditingValue>(const TextEditingValue& old,
                                                                        const TextEditingValue& next)>;
// Keeps the bidirectional controls (U+061C, U+200E/F, U+202A–E, U+2066–9)
// out of what is typed or pasted. A value without them passes as it is; from
// one with them they are removed, and the caret, the selection's ends and the
// composing range stay on the characters they stood on (a negative offset,
// no selection, stays as it is).
struct UnmarkedInput {
  std::optional<TextEditingValue> operator()(const TextEditingValue& old, const TextEditingValue& next) const;
};
// Caps a field at `max` code points (a character beyond the Basic
// Multilingual Plane counts once). An edit that leaves more is cut to the
// first `max`, caret at the end; while the text before the edit was already
// longer (set so by the program), only edits that bring it to the limit or
// below are taken.
struct CodePointLimit {
  int max = 0;
  std::optional<TextEditingValue> operator()(const TextEditingValue& old, const TextEditingValue& next) const;
};

namespace formatters {
// Drops control characters (tabs and, for single lines, new lines included).
TextInputFormatter stripControls(bool keepNewlines = false);
// The bidirectional controls dropped: UnmarkedInput.
TextInputFormatter stripBidiControls();
// Refuses edits that make the text longer than n grapheme clusters.
TextInputFormatter lengthLimit(int n);
// Refuses edits that bring anything but ASCII digits.
TextInputFormatter digitsOnly();
}  // namespace formatters

class TextEditingController : public rt::Notifier {
 public:
  explicit TextEditingController(std::string text = {});
  const TextEditingValue& value() const { return value_; }
  const std::string& text() const { return value_.text; }
  const TextSelection& selection() const { return value_.selection; }
  const TextRange& composing() const { return value_.composing; }
  // Sets everything (the selection is clamped to the text and to character boundaries).
  void setValue(TextEditingValue v);
  // Replaces the text, caret at its end.
  void setText(std::string t);
  void setSelection(TextSelection s);
  void clear() { setText({}); }
  // Empties the field and its undo and redo history, overwriting every copy of
  // the text the controller holds before letting it go (for secrets).
  void wipe();

  // --- editing with history (undo groups consecutive typing)
  void edit(TextEditingValue v, bool typing = false);
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  void undo();
  void redo();

 private:
  TextEditingValue value_;
  std::vector<TextEditingValue> undo_, redo_;
  bool lastWasTyping_ = false;
};

// The text of a secret field (a passphrase): one buffer of secure memory that
// edits change in place, no undo history and no composing text. The field
// shows it as one bullet per grapheme cluster; its element and render object
// learn only how many there are. A shown secret is laid out from this buffer
// for each use, and Pango's copy is overwritten before the layout is let go.
// Single line: control characters and line breaks never enter it.
class SecretEditingController : public rt::Notifier {
 public:
  SecretEditingController();
  ~SecretEditingController() override;
  SecretEditingController(const SecretEditingController&) = delete;
  SecretEditingController& operator=(const SecretEditingController&) = delete;

  // The text where it lies, without a copy; valid until the next change.
  std::string_view text() const;
  bool empty() const { return text().empty(); }
  // A copy of the text, as a secret.
  rt::SecureString secret() const;
  // The number of grapheme clusters: the bullets the field draws.
  int length() const { return clusters_; }
  // Byte offsets into the text, on cluster boundaries.
  const TextSelection& selection() const { return selection_; }
  void setSelection(TextSelection s);
  // Replaces the whole text, caret at its end.
  void setText(std::string_view t);
  // Replaces the bytes [start, end) with `with` (invalid UTF-8 made valid,
  // control characters dropped); the caret goes after what was put in.
  void replace(int start, int end, std::string_view with);
  // Overwrites the buffer with zeros where it lies and empties the field; the
  // buffer is kept for the next text.
  void wipe();
  void clear() { wipe(); }

  // The buffer, for the field's render object while the text is shown, and a
  // number that changes with every edit.
  struct Buffer;
  std::shared_ptr<const Buffer> buffer() const { return buf_; }
  std::uint64_t revision() const;

 private:
  std::shared_ptr<Buffer> buf_;
  TextSelection selection_;
  int clusters_ = 0;
};

enum class TextInputAction { done, search, next, go, send, newline };

class EditableText final : public StatefulElement {
 public:
  struct Props {
    TextEditingController* controller = nullptr;  // one of its own when absent
    // A secret field: the text lives in this controller only. `controller`,
    // the formatters and undo are not used, onChanged and onSubmitted get an
    // empty text (the caller reads the controller), words are the whole text,
    // a composition is not kept, and `obscure` chooses bullets or the text.
    SecretEditingController* secret = nullptr;
    FocusNode* focusNode = nullptr;
    TextStyle style;
    std::string hint;
    TextStyle hintStyle;
    Color cursorColor = Color(0xFFE0A040);
    double cursorWidth = 2;
    Color selectionColor = Color(0x664A90E2);
    bool obscure = false;
    std::string obscuringCharacter = "\xE2\x80\xA2";  // •
    int minLines = 1;
    int maxLines = 1;  // 0: no limit
    bool readOnly = false;
    bool autofocus = false;
    bool enableSelection = true;  // false: no selection, no copy/cut
    // Where a copy or a cut goes: the plain clipboard when absent. A shown
    // secret hands its copy to a clipboard that forgets it again.
    std::function<void(std::string)> onCopy;
    std::vector<TextInputFormatter> inputFormatters;
    std::function<void(const std::string&)> onChanged;
    std::function<void(const std::string&)> onSubmitted;
    TextInputAction action = TextInputAction::done;
    // Multi-line fields: Enter submits and Shift+Enter breaks the line (else Enter breaks the line).
    bool submitOnEnter = false;
    std::optional<TextDirection> direction;  // follows the text when absent
    std::string semanticsLabel;
    // Phone-only options, kept for the screens' sake.
    bool autocorrect = true, enableSuggestions = true, smartQuotes = true;
  };
  explicit EditableText(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// Caret stops of a text (grapheme cluster boundaries, 0 and size included) and word boundaries.
std::vector<int> caretStops(std::string_view text);
std::vector<int> wordBoundaries(const std::string& text);

}  // namespace velmo::ui
