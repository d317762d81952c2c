// Typing into a field wrapped in WrittenDir and ShiftTapGuard, as every field
// of the application is: one keystroke per iteration (the key event, the edit,
// the direction check and the frame it asks for), 2,000 characters into one
// field before it is emptied again. Goal: at most 2 ms per keystroke, and no
// build of the wrapper's content while the direction stays ("wrapper builds"
// counts them per 2,000 characters: one, at the first letter).
#include <benchmark/benchmark.h>
#include <gdk/gdkkeysyms.h>

#include <optional>
#include <string>

#include "controls/shift_tap_guard.h"
#include "controls/text_helpers.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/text_input.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

constexpr int kChars = 2000;

void BM_TypingIntoAWrappedField(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  TextEditingController c;
  int builds = 0;
  HeadlessHost host({800, 400}, 1.0);
  host.setRoot(align(Alignment::topLeft,
                     sizedBox(800, 400, make<WrittenDir>({.controller = &c, .builder = [&](std::optional<TextDirection> d) {
                                                            ++builds;
                                                            return make<ShiftTapGuard>(
                                                                {.controller = &c,
                                                                 .child = make<EditableText>({.controller = &c,
                                                                                              .maxLines = 0,
                                                                                              .autofocus = true,
                                                                                              .direction = d})});
                                                          }}))));
  host.settle();
  host.tap({20, 10});
  host.settle();
  const std::string letters = "abcdefghij klmnopqrst uvwxyz";
  int typed = 0;
  int buildsAtStart = builds;
  int worstRun = 0;
  for (auto _ : st) {
    if (typed == kChars) {
      st.PauseTiming();
      worstRun = std::max(worstRun, builds - buildsAtStart);
      c.clear();
      host.pump();
      typed = 0;
      buildsAtStart = builds;
      st.ResumeTiming();
    }
    const char ch = letters[std::size_t(typed) % letters.size()];
    host.key(ch == ' ' ? GDK_KEY_space : GDK_KEY_a + std::uint32_t(ch - 'a'), 0, std::string(1, ch));
    ++typed;
  }
  worstRun = std::max(worstRun, builds - buildsAtStart);
  st.counters["wrapper builds per 2000 chars"] = worstRun;
  st.counters["text bytes"] = double(c.text().size());
}
BENCHMARK(BM_TypingIntoAWrappedField)->Unit(benchmark::kMicrosecond)->Iterations(4 * kChars);

}  // namespace

BENCHMARK_MAIN();
