// The one-to-one chat page at 1280 × 720 (headless, desktop) over a container
// database holding 10,000 messages of one chat:
//   - BM_ChatPageFirstFrame: from the push of the page to the first frame
//     that shows its rows: the standing reads, the first load and the frame
//     (goal 50 ms).
//   - BM_ChatPageFling: flinging from the newest row to the first one, the
//     older pages read on the way while the frames run; every frame is timed
//     with the posted work it takes in ("frame_p50_ms", "frame_p99_ms",
//     "frame_max_ms"; goal: none over 8 ms, "frames_over_8ms"), and the page
//     reads of the history are timed apart on the database worker
//     ("page_p50_ms", "page_p99_ms", "page_max_ms").
//   - BM_ChatPageArrivalScrolledUp: a row arriving while the reader is
//     scrolled up: the inbox check's reads, the append with the rows held in
//     view, the rebuild and the frame (goal 8 ms; "moved_px", how far the row
//     in view moved, below 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "controls/press_scale.h"
#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "screens/chat_screen.h"
#include "ui/basic.h"
#include "ui/headless.h"

namespace {
using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens::chat;

constexpr int kPageMessages = 10'000;
constexpr std::int64_t kPageNow = 1'700'000'000'000;
constexpr std::int64_t kFirstAt = kPageNow - 40LL * 86'400'000;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

template <class T>
auto pageWait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::minutes(10));
}

// Everything the page asks of its neighbours answered at once: the link is
// up, nothing is sent, the lock is open, and the notices cleared are counted
// (the page clears them each time it marks new rows read).
struct PageNeighbours final : NotYetChatNeighbours {
  db::SessionPtr s;
  int cleared = 0;
  db::SessionPtr session() override { return s; }
  bool torReady() override { return true; }
  bool lockShut() override { return false; }
  void refreshContacts() override {}
  void chatChanged(const std::string&) override {}
  void clearNotificationsFor(const std::string&) override { ++cleared; }
  void trace(const std::string&) override {}
  bool pageInFront(BuildContext&) override { return true; }
};

std::string rowLabel(int i) {
  // Even rows are incoming: their label is the text and the time alone.
  const std::int64_t at = kFirstAt + std::int64_t(i) * 60'000;
  return "message number " + std::to_string(i) + ", " + loc::hourMinute(loc::LocalTime::fromEpochMs(at));
}

struct PageWorld {
  std::shared_ptr<db::WremDb> db;
  std::shared_ptr<PageNeighbours> n = std::make_shared<PageNeighbours>();
  PageWorld() {
    rt::bindInterfaceThread();
    Platform::setDesktop(true);
    loc::setDesktopFlag(true);
    const auto dir = std::filesystem::temp_directory_path() / ("velmo-chat-page-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
    rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
    db = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    db::Db conn = pageWait(db->open());
    auto fill = [](db::Conn& c) {
      c.run("BEGIN", {});
      c.run("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, back_paired) "
            "VALUES ('peer', '', '', 1, 1, 1, 1)",
            {});
      for (int i = 0; i < kPageMessages; ++i) {
        // Every fifth text runs over two or three lines.
        std::string text = "message number " + std::to_string(i);
        const std::int64_t at = kFirstAt + std::int64_t(i) * 60'000;
        c.run("INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at, msg_uid, delivered) "
              "VALUES ('peer', ?, ?, ?, ?, ?, 1)",
              db::Args{i % 2 == 0 ? "in" : "out",
                       i % 5 == 3 ? text + " — and a longer line after it that wraps in the bubble at this width, "
                                           "so that the rows do not all have the one height"
                                  : text,
                       at, at, "u" + std::to_string(i)});
      }
      c.run("COMMIT", {});
    };
    pageWait(conn->onConn(fill));
    n->s = db::Session::plain(db);
  }
};

PageWorld& pageWorld() {
  static PageWorld* w = new PageWorld();
  return *w;
}

struct PageRig {
  rt::ScopedVirtualClock clock{kPageNow};
  HeadlessHost host{{1280, 720}, 1.0};
  PageWorld& w = pageWorld();
  PageRig() { host.view().setMotionStillOverride(true); }
  ~PageRig() {
    host.setRoot(shrink());
    host.pump();
    for (int i = 0; i < 50; ++i) rt::pumpFor(std::chrono::milliseconds(1));
  }
  // Runs posted work (database answers) until the condition holds.
  bool until(const std::function<bool()>& done, double limitMs = 60'000) {
    const auto t0 = Clock::now();
    while (!done()) {
      rt::drainPosted();
      if (done()) break;
      if (msSince(t0) > limitMs) return false;
      std::this_thread::yield();
    }
    return true;
  }
  void push() { host.setRoot(make<ChatScreen>({.peerId = "peer", .n = w.n})); }
  // Runs posted work and the frames it asks for until the newest short
  // incoming row is drawn; answers the time spent looking for it (not the page's).
  double untilDrawn(double limitMs = 60'000) {
    const auto t0 = Clock::now();
    double looking = 0;
    for (;;) {
      rt::drainPosted();
      if (host.frameRequested()) {
        host.pump();
        const auto l0 = Clock::now();
        const bool drawn = host.rectOfLabel(rowLabel(kPageMessages - 4)).has_value();
        looking += msSince(l0);
        if (drawn) return looking;
      }
      if (msSince(t0) > limitMs) return -1;
      std::this_thread::yield();
    }
  }
  // Pushed and loaded: the newest rows drawn.
  void open() {
    push();
    host.pump();
    untilDrawn();
    host.settle();
  }
};

void BM_ChatPageFirstFrame(benchmark::State& st) {
  for (auto _ : st) {
    PageRig rig;
    const auto t0 = Clock::now();
    rig.push();
    rig.host.pump();
    const double looking = rig.untilDrawn();
    const double ms = msSince(t0) - std::max(0.0, looking);
    if (looking < 0) {
      st.SkipWithError("the newest rows are not drawn");
      break;
    }
    st.SetIterationTime(ms / 1000);
  }
}
BENCHMARK(BM_ChatPageFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ChatPageFling(benchmark::State& st) {
  std::vector<double> frames;
  int flings = 0;
  for (auto _ : st) {
    PageRig rig;
    rig.open();
    bool atStart = false;
    for (int f = 0; f < 4000 && !atStart; ++f) {
      // A quick upward throw (the finger moves down the list), then the
      // frames of the fling until it rests.
      rig.host.drag(Offset(640, 160), Offset(640, 620), 3, 16, PointerDevice::touch);
      ++flings;
      for (int i = 0; i < 240; ++i) {
        const auto t0 = Clock::now();
        rig.host.advance(16);
        frames.push_back(msSince(t0));
      }
      atStart = rig.host.rectOfLabel(rowLabel(0)).has_value();
    }
    if (!atStart) st.SkipWithError("the fling did not reach the first row");
  }
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) {
    st.counters["flings"] = flings;
    st.counters["frames"] = double(frames.size());
    st.counters["frame_p50_ms"] = frames[frames.size() / 2];
    st.counters["frame_p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
    st.counters["frame_max_ms"] = frames.back();
    st.counters["frames_over_8ms"] = double(std::count_if(frames.begin(), frames.end(), [](double v) { return v > 8; }));
  }
  // The page reads apart: the older pages of 61 and their reactions, from the newest to the first.
  auto& w = pageWorld();
  std::vector<double> pages;
  std::optional<std::int64_t> beforeAt, beforeId;
  for (;;) {
    const auto t0 = Clock::now();
    db::Rows page = pageWait(w.n->s->messagesPage("peer", beforeAt, beforeId, 61));
    std::vector<std::string> uids;
    for (const auto& r : page) uids.push_back(r["msg_uid"].text());
    pageWait(w.n->s->loadReactionsFor(uids));
    pages.push_back(msSince(t0));
    if (page.size() <= 60) break;
    beforeAt = page[1]["written_at"].intOr(0);
    beforeId = page[1]["rowid"].intOr(0);
  }
  std::sort(pages.begin(), pages.end());
  st.counters["pages"] = double(pages.size());
  st.counters["page_p50_ms"] = pages[pages.size() / 2];
  st.counters["page_p99_ms"] = pages[std::min(pages.size() - 1, pages.size() * 99 / 100)];
  st.counters["page_max_ms"] = pages.back();
}
BENCHMARK(BM_ChatPageFling)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatPageArrivalScrolledUp(benchmark::State& st) {
  PageRig rig;
  rig.open();
  // Up by a few screens: the newest rows are far below.
  for (int i = 0; i < 20; ++i) {
    rig.host.scroll(Offset(640, 360), Offset(0, -240));
    rig.host.pump();
  }
  rig.host.settle();
  std::optional<int> watched;
  for (int i = kPageMessages - 1; i >= kPageMessages - 600 && !watched; --i) {
    if (i % 2 != 0) continue;
    const auto r = rig.host.rectOfLabel(rowLabel(i));
    if (r && r->top > 200 && r->bottom < 520) watched = i;
  }
  if (!watched) {
    st.SkipWithError("no row in view");
    return;
  }
  double moved = 0;
  std::int64_t k = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const Rect before = *rig.host.rectOfLabel(rowLabel(*watched));
    const std::int64_t at = rt::appClock().nowMs();
    pageWait(rig.w.n->s->saveMessage("peer", "in", "arrival " + std::to_string(k), "a" + std::to_string(k), at, {}));
    ++k;
    const int marks = rig.w.n->cleared;
    st.ResumeTiming();
    // The 1 s inbox check finds the row and the page appends it.
    rig.clock->advance(1000);
    const bool marked = rig.until([&] { return rig.w.n->cleared > marks; }, 5'000);
    rig.host.pump();
    if (!marked) {
      st.SkipWithError("the arrival was not marked read");
      break;
    }
    st.PauseTiming();
    const auto after = rig.host.rectOfLabel(rowLabel(*watched));
    moved = std::max(moved, after ? std::abs(after->top - before.top) : 1e9);
    st.ResumeTiming();
  }
  st.counters["moved_px"] = moved;
}
BENCHMARK(BM_ChatPageArrivalScrolledUp)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
