// The passphrase pad and the secret field: the formatter of the letters field
// (control characters, refusals), submitting, the caller emptying its entry,
// the move of the focus between the modes, a disabled pad, and the secret
// field's toggle, its copies and what it leaves of what is typed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/clip_drop.h"
#include "controls/lock_rules.h"
#include "controls/pass_pad.h"
#include "controls/secret_field.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/clipboard.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// Rules that keep printable text, refuse what the test names and fold nothing.
class PassTestRules final : public LockRules {
 public:
  std::string typed(std::string_view t) const override {
    std::string out;
    for (char c : t)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out.push_back(c);
    return out;
  }
  bool usable(std::string_view t) const override { return !t.empty() && t.size() <= 256 && t != unusable; }
  std::optional<bool> pinFits(std::string_view t) const override {
    if (t == refused) return false;
    if (t == unsure) return std::nullopt;
    return true;
  }
  int strength(std::string_view) const override { return 0; }
  std::string refused = "refused", unusable = "unusable", unsure = "unsure";
};

TextEditingValue passValue(std::string text, int caret) { return {std::move(text), TextSelection::collapsed(caret), {}}; }

}  // namespace

TEST(PassPadFormatter, CleansOrRefusesEachEdit) {
  PassTestRules rules;
  const PassFormatter f{&rules};
  struct Case {
    const char* what;
    TextEditingValue next;
    std::optional<TextEditingValue> want;  // none: refused
  };
  const Case cases[] = {
      {"plain text passes unchanged, caret where it was", passValue("abcd", 2), passValue("abcd", 2)},
      {"a pasted tab is dropped, caret at the end", passValue("ab\tcd", 1), passValue("abcd", 4)},
      {"a pasted line break is dropped, caret at the end", passValue("ab\ncd\r\n", 3), passValue("abcd", 4)},
      {"only control characters leave an empty field", passValue("\t\n", 2), passValue("", 0)},
      {"emptying the field is taken", passValue("", 0), passValue("", 0)},
      {"the engine refuses", passValue("refused", 7), std::nullopt},
      {"the rules call it unusable", passValue("unusable", 8), std::nullopt},
      {"too long once folded", passValue(std::string(257, 'a'), 257), std::nullopt},
      {"the engine cannot say: taken", passValue("unsure", 6), passValue("unsure", 6)},
      {"a refusal is judged on the cleaned text", passValue("refu\tsed", 8), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = f(passValue("old", 3), c.next);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->text, c.want->text);
      EXPECT_EQ(got->selection, c.want->selection);
    }
  }
}

namespace {

// A caller of the pad: holds the entry and the mode, and rebuilds the pad
// with them after each change.
struct PassPadRig {
  explicit PassPadRig(bool letters, bool enabled = true, bool canSubmit = true) : letters(letters) {
    this->enabled = enabled;
    this->canSubmit = canSubmit;
    show();
    host.settle();
  }
  ~PassPadRig() { WremColors::resetForTesting(); }
  void show() {
    host.setRoot(coloredBox(
        WremColors::surface(),
        center(sizedBox(
            360, std::nullopt,
            createKeyed<PassPad>(Key(key), PassPad::Props{.letters = letters,
                           .onMode = [this](bool l) { modes.push_back(l); },
                           .onDigit = [this](const std::string& d) { entry += d; },
                           .onDelete = [this] { ++deletes; },
                           .onChanged =
                               [this](const std::string& t) {
                                 entry = t;
                                 changes.push_back(t);
                               },
                           .entry = entry,
                           .onSubmit = [this] { ++submits; },
                           .canSubmit = canSubmit,
                           .enabled = enabled,
                           .rules = &rules})))));
  }
  PassPadState* pad() { return key.currentState<PassPadState>(); }
  GlobalKey key{"pass pad"};
  void type(const std::string& s) {
    for (char c : s) host.key(std::uint32_t(static_cast<unsigned char>(c)), 0, std::string(1, c));
    host.pump();
  }
  std::string focused() {
    auto* f = host.view().focusManager().primaryFocus();
    return f ? f->debugLabel : "";
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{420, 520}};
  PassTestRules rules;
  bool letters, enabled = true, canSubmit = true;
  std::string entry;
  std::vector<std::string> changes;
  std::vector<bool> modes;
  int deletes = 0, submits = 0;
};

}  // namespace

TEST(PassPadLetters, TypingReportsAndSubmittingClearsWithoutReporting) {
  PassPadRig rig(true);
  ASSERT_TRUE(rig.pad());
  EXPECT_EQ(rig.focused(), "passphrase") << "the field takes the focus when first shown";
  rig.type("ab-c");
  EXPECT_EQ(rig.entry, "ab-c");
  EXPECT_EQ(rig.changes.back(), "ab-c");
  const std::size_t reported = rig.changes.size();
  rig.host.key(keys::Return);
  EXPECT_EQ(rig.submits, 1);
  EXPECT_EQ(rig.pad()->field().text(), "");
  EXPECT_EQ(rig.changes.size(), reported) << "the clearing is not reported";
  EXPECT_EQ(rig.entry, "ab-c") << "the caller's entry is left to the caller";
}

TEST(PassPadLetters, AnEditTheEngineRefusesLeavesTheFieldAsItWas) {
  PassPadRig rig(true);
  rig.type("refuse");
  rig.type("d");  // "refused" is refused
  EXPECT_EQ(rig.pad()->field().text(), "refuse");
  EXPECT_EQ(rig.pad()->field().selection(), TextSelection::collapsed(6));
  EXPECT_EQ(rig.entry, "refuse");
}

TEST(PassPadLetters, TheCallerEmptyingItsEntryEmptiesTheField) {
  PassPadRig rig(true);
  rig.type("wrong one");
  ASSERT_EQ(rig.pad()->field().text(), "wrong one");
  rig.show();  // the same entry: nothing changes
  rig.host.pump();
  EXPECT_EQ(rig.pad()->field().text(), "wrong one");
  rig.entry.clear();
  rig.show();
  rig.host.pump();
  EXPECT_EQ(rig.pad()->field().text(), "");
}

TEST(PassPadLetters, SubmitOnlyWhileEnabledAndSubmittable) {
  struct Case {
    bool enabled, canSubmit;
    int submits;
  };
  for (const Case& c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
    SCOPED_TRACE(std::string(c.enabled ? "enabled" : "disabled") + (c.canSubmit ? ", submittable" : ""));
    PassPadRig rig(true, c.enabled, c.canSubmit);
    rig.pad()->field().setText("kept");
    rig.host.pump();
    if (auto done = rig.host.rectOfLabel("Done")) rig.host.tap(done->center());
    rig.pad()->enter();
    EXPECT_EQ(rig.submits, c.submits * 2);
    EXPECT_EQ(rig.pad()->field().text(), c.submits ? "" : "kept");
  }
}

TEST(PassPadModes, TheModeKeyReadsAndFlipsWhileEnabled) {
  for (bool letters : {true, false}) {
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(std::string(letters ? "letters" : "digits") + (enabled ? " enabled" : " disabled"));
      PassPadRig rig(letters, enabled);
      const std::string label = letters ? "Use digits" : "Use letters";
      auto key = rig.host.rectOfLabel(label);
      ASSERT_TRUE(key);
      EXPECT_FALSE(rig.host.rectOfLabel(letters ? "Use letters" : "Use digits"));
      rig.host.tap(key->center());
      EXPECT_EQ(rig.modes, enabled ? std::vector<bool>{!letters} : std::vector<bool>{});
    }
  }
}

TEST(PassPadModes, DisabledLettersFieldTakesNoTyping) {
  PassPadRig rig(true, false);
  rig.pad()->fieldFocus().requestFocus();
  rig.host.pump();
  rig.type("abc");
  EXPECT_EQ(rig.pad()->field().text(), "");
  EXPECT_TRUE(rig.changes.empty());
}

TEST(PassPadModes, TheFocusFollowsTheModeAfterItsFirstFrame) {
  PassPadRig rig(true);
  rig.type("half");
  // To digits: the field is emptied and the PIN pad takes the focus after its first frame.
  rig.letters = false;
  rig.show();
  rig.host.settle();
  EXPECT_TRUE(rig.pad()->pinFocusAfterFrame());
  EXPECT_EQ(rig.pad()->field().text(), "");
  EXPECT_EQ(rig.focused(), "pin pad");
  rig.host.key(0x37, 0, "7");
  EXPECT_EQ(rig.entry, "half7") << "typed digits reach the pad at once";
  // Back to letters: the field takes the focus after the next frame.
  rig.letters = true;
  rig.entry.clear();
  rig.show();
  rig.host.settle();
  EXPECT_EQ(rig.focused(), "passphrase");
  rig.type("x");
  EXPECT_EQ(rig.entry, "x");
}

TEST(PassPadReader, TheFieldIsAnObscuredPassphraseEntry) {
  PassPadRig rig(true);
  rig.type("secret");
  bool found = false;
  for (const auto& n : a11y::semanticsTree(rig.host.view())) {
    std::function<void(const a11y::SemanticsNode&)> walk = [&](const a11y::SemanticsNode& x) {
      if (x.role == a11y::Role::passwordEntry && x.name == "Passphrase") {
        found = true;
        EXPECT_EQ(x.text.find("secret"), std::string::npos);
      }
      for (const auto& c : x.children) walk(c);
    };
    walk(n);
  }
  EXPECT_TRUE(found);
}

// ---- The secret field --------------------------------------------------------------------------------------------

namespace {

// Notes how a text reached the clipboard.
class SecretTestClipboard final : public ClipboardBackend {
 public:
  void setText(const std::string& t) override { plain.push_back(t); }
  void setSecretText(const std::string& t) override { secret.push_back(t); }
  void requestText(std::function<void(std::optional<std::string>)> cb) override { cb(std::nullopt); }
  void setImagePng(const std::vector<std::uint8_t>&) override {}
  void requestImagePng(std::function<void(std::optional<std::vector<std::uint8_t>>)> cb) override { cb({}); }
  void clear() override {}
  std::vector<std::string> plain, secret;
};

struct SecretRig {
  SecretRig() {
    clipboard::setBackend(board);
    resetClipForTesting();
  }
  ~SecretRig() {
    resetClipForTesting();
    clipboard::setBackend(nullptr);
    WremColors::resetForTesting();
  }
  void show() {
    host.setRoot(coloredBox(WremColors::surface(),
                            center(sizedBox(360, std::nullopt,
                                            make<SecretField>({.label = "Vault passphrase",
                                                               .controller = &field,
                                                               .shown = shown,
                                                               .onToggle = [this] { ++toggles; },
                                                               .enabled = enabled,
                                                               .focusNode = &focus,
                                                               .autofocus = true})))));
    host.settle();
  }
  void type(const std::string& s) {
    for (char c : s) host.key(std::uint32_t(static_cast<unsigned char>(c)), 0, std::string(1, c));
    host.pump();
  }
  rt::ScopedVirtualClock clock;
  std::shared_ptr<SecretTestClipboard> board = std::make_shared<SecretTestClipboard>();
  SecretEditingController field;
  FocusNode focus{"secret"};
  HeadlessHost host{{420, 200}};  // goes before the field and the node it holds
  bool shown = false, enabled = true;
  int toggles = 0;
};

}  // namespace

TEST(SecretFieldToggle, FollowsEnabledAndNamesWhatItDoes) {
  struct Case {
    bool shown, enabled;
    const char* label;
    int toggles;
  };
  for (const Case& c : {Case{false, true, "Show password", 1}, Case{true, true, "Hide password", 1},
                        Case{false, false, "Show password", 0}}) {
    SCOPED_TRACE(c.label + std::string(c.enabled ? "" : ", disabled"));
    SecretRig rig;
    rig.shown = c.shown;
    rig.enabled = c.enabled;
    rig.show();
    auto eye = rig.host.rectOfLabel(c.label);
    ASSERT_TRUE(eye);
    EXPECT_EQ(eye->width(), SecretFieldMetrics::eyeWidth);
    rig.host.tap(eye->center());
    EXPECT_EQ(rig.toggles, c.toggles);
  }
}

TEST(SecretFieldText, WhatIsTypedStaysAsTypedShownOrHidden) {
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    SecretRig rig;
    rig.shown = shown;
    rig.show();
    rig.type("a--b \"c\" 'd'...");
    EXPECT_EQ(rig.field.text(), "a--b \"c\" 'd'...") << "no dash or quote is put in for what was typed";
  }
}

TEST(SecretFieldText, ACopyOfAShownSecretGoesToTheForgettingClipboard) {
  SecretRig rig;
  rig.shown = true;
  rig.show();
  rig.type("copy me");
  rig.host.key('a', kControl);
  rig.host.key('c', kControl);
  rt::drainPosted();
  rig.host.pump();
  EXPECT_TRUE(rig.board->plain.empty()) << "never the plain clipboard";
  EXPECT_EQ(rig.board->secret, std::vector<std::string>{"copy me"});

  // Hidden, nothing leaves the field.
  rig.board->secret.clear();
  rig.shown = false;
  rig.show();
  rig.host.key('a', kControl);
  rig.host.key('c', kControl);
  rt::drainPosted();
  EXPECT_TRUE(rig.board->plain.empty());
  EXPECT_TRUE(rig.board->secret.empty());
}

TEST(SecretFieldReader, OnePasswordEntryNamedByItsLabel) {
  SecretRig rig;
  rig.show();
  rig.type("hidden");
  int entries = 0;
  std::function<void(const a11y::SemanticsNode&)> walk = [&](const a11y::SemanticsNode& n) {
    if (n.role == a11y::Role::passwordEntry) {
      ++entries;
      EXPECT_EQ(n.name, "Vault passphrase");
      EXPECT_EQ(n.text, "");
    }
    EXPECT_NE(n.role == a11y::Role::label ? n.name : "", "Vault passphrase") << "the label above is not read twice";
    for (const auto& c : n.children) walk(c);
  };
  for (const auto& n : a11y::semanticsTree(rig.host.view())) walk(n);
  EXPECT_EQ(entries, 1);
}
