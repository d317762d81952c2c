// The vouchers sheet's words: the title with a grouped number, the time of a
// vouch by its age, and the rows' staggered fade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/dates.h"
#include "screens/vouchers_sheet_model.h"

using namespace velmo;
using namespace velmo::screens;

TEST(VouchersSheet, TitleSaysOneWithoutANumberAndGroupsLargeOnes) {
  EXPECT_EQ(vouchersTitle(1), "Vouched by");
  EXPECT_EQ(vouchersTitle(2), "Vouched by 2");
  EXPECT_EQ(vouchersTitle(1234), "Vouched by 1,234");
}

TEST(VouchersSheet, WhenByAge) {
  constexpr std::int64_t hour = 3'600'000, day = 24 * hour;
  const std::int64_t now = 1'700'000'000'000;
  struct Case {
    std::int64_t ago;
    std::string (*form)(const loc::LocalTime&);
  };
  for (const Case& c : std::vector<Case>{{23 * hour, &loc::hourMinute},
                                         {3 * day, &loc::weekdayShort},
                                         {6 * day, &loc::weekdayShort},
                                         {7 * day, &loc::dayMonth}}) {
    EXPECT_EQ(voucherWhen(now - c.ago, now), c.form(loc::LocalTime::fromEpochMs(now - c.ago))) << c.ago / hour << " h";
  }
}

TEST(VouchersSheet, TheFifthRowStartsAfter220Ms) {
  EXPECT_EQ(voucherRowDelayMs(0), 60);
  EXPECT_EQ(voucherRowDelayMs(4), 220);
}

// ---- The sheet ---------------------------------------------------------------------------------------------------

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/vouchers_sheet.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

namespace {

constexpr std::int64_t kVouchHour = 3'600'000, kVouchDay = 24 * kVouchHour;

db::Row vouchRowOf(const std::string& id, std::optional<std::string> nick, std::int64_t at, int verified = 0,
                 std::optional<std::string> note = std::nullopt) {
  db::Row r;
  r.set("voucher_id", id);
  r.set("nickname", nick ? db::Value(*nick) : db::Value());
  r.set("created_at", db::Value(at));
  r.set("verified", db::Value(std::int64_t(verified)));
  r.set("note", note ? db::Value(*note) : db::Value());
  return r;
}

class VouchSession final : public NeutralContactNeighbours {
 public:
  db::Rows rows;
  bool fails = false;
  std::int64_t now = 1'700'000'000'000;
  rt::Task<db::Rows> vouchesFor(std::string) override {
    if (fails) throw std::runtime_error("database shut");
    co_return rows;
  }
  std::int64_t nowMs() override { return now; }
};

using VouchNodes = std::vector<ui::a11y::SemanticsNode>;

const ui::a11y::SemanticsNode* vouchNode(const VouchNodes& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name) return &n;
    if (const auto* in = vouchNode(n.children, name)) return in;
  }
  return nullptr;
}

// A first page to open the sheet from.
struct VouchSheetHost {
  VouchSheetHost() : host(ui::Size(1000, 800)) {
    host.setRoot(ui::make<ui::Navigator>(
        ui::Key(nav), {.initialRoutes = {ui::pageRoute([this](ui::BuildContext& c) {
          page = &c;
          return ui::semanticsLabel("first page", ui::sizedBox(10, 10));
        })}}));
    host.settle();
  }
  ~VouchSheetHost() {
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
  }
  rt::Task<void> open() {
    return showVouchersSheet(*page, [] { return true; }, n, "ana");
  }
  VouchNodes tree() { return ui::a11y::semanticsTree(host.view()); }
  bool onFirstPage() { return nav.currentState<ui::NavigatorState>()->current()->isFirst(); }

  rt::ScopedVirtualClock clock;
  ui::HeadlessHost host;
  ui::GlobalKey nav{"vouchers nav"};
  ui::BuildContext* page = nullptr;
  std::shared_ptr<VouchSession> n = std::make_shared<VouchSession>();
};

}  // namespace

TEST(VouchersSheetShown, TheRowsOldestFirstWithNamesNotesAndTheirTimes) {
  VouchSheetHost h;
  const std::int64_t now = h.n->now;
  h.n->rows = {vouchRowOf("bo-id", std::string("Bo"), now - 7 * kVouchDay, 1, std::string("Met at the book fair")),
               vouchRowOf("cy-id", std::nullopt, now - 3 * kVouchDay), vouchRowOf("di-id", std::string("Di"), now - 23 * kVouchHour)};
  auto shown = h.open();
  h.host.advance(1000);
  h.host.settle();
  const VouchNodes t = h.tree();
  EXPECT_TRUE(vouchNode(t, "Vouched by 3"));
  for (const char* name : {"Bo", "cy-id", "Di", "Met at the book fair"}) EXPECT_TRUE(vouchNode(t, name)) << name;
  for (std::int64_t ago : {7 * kVouchDay, 3 * kVouchDay, 23 * kVouchHour})
    EXPECT_TRUE(vouchNode(t, voucherWhen(now - ago, now))) << ago / kVouchHour << " h";
  const auto* bo = vouchNode(t, "Bo");
  const auto* cy = vouchNode(t, "cy-id");
  const auto* di = vouchNode(t, "Di");
  ASSERT_TRUE(bo && cy && di);
  EXPECT_LT(bo->rect.top, cy->rect.top);
  EXPECT_LT(cy->rect.top, di->rect.top);
  EXPECT_FALSE(shown.done());
  h.host.key(ui::keys::Escape);
  h.host.settle();
  EXPECT_TRUE(shown.done()) << "the sheet's task ends when it closes";
  EXPECT_TRUE(h.onFirstPage());
}

TEST(VouchersSheetShown, NoVouchersOrAFailedReadShowNothing) {
  VouchSheetHost h;
  auto none = h.open();
  h.host.settle();
  EXPECT_TRUE(none.done());
  EXPECT_FALSE(none.failed());
  EXPECT_TRUE(h.onFirstPage());

  h.n->fails = true;
  auto failed = h.open();
  h.host.settle();
  EXPECT_TRUE(failed.failed()) << "the read's error ends the sheet's task";
  EXPECT_TRUE(h.onFirstPage());

  h.n->fails = false;
  h.n->rows = {vouchRowOf("bo-id", std::string("Bo"), h.n->now)};
  bool still = false;
  auto gone = showVouchersSheet(*h.page, [&still] { return still; }, h.n, "ana");
  h.host.settle();
  EXPECT_TRUE(gone.done());
  EXPECT_TRUE(h.onFirstPage()) << "a page gone while the read ran shows no sheet";
}

// The sheet's content alone on a plain ground: each row is invisible until
// 60 ms plus 40 ms per row before it, then fades in; the title counts the rows.
TEST(VouchersSheetShown, RowsFadeInOneAfterAnotherAndTheTitleGroupsItsDigits) {
  rt::ScopedVirtualClock clock;
  ui::HeadlessHost host(ui::Size(600, 700));
  const std::int64_t now = 1'700'000'000'000;
  db::Rows rows;
  for (int i = 0; i < 5; ++i) rows.push_back(vouchRowOf("v" + std::to_string(i), std::nullopt, now - i * kVouchDay));
  auto mount = [&](db::Rows r) {
    host.setRoot(ui::make<ui::Container>(
        {.color = controls::WremColors::surface(),
         .child = ui::align(ui::Alignment::topCenter, ui::make<VouchersSheet>({.rows = std::move(r), .nowMs = now}))}));
    host.pump();
  };
  mount(rows);
  auto faceCentre = [&](const std::string& id) {
    const VouchNodes tree = ui::a11y::semanticsTree(host.view());
    const auto* node = vouchNode(tree, id);
    EXPECT_TRUE(node) << id;
    return node ? ui::Offset(node->rect.left - 10 - VouchersMetrics::face / 2, node->rect.center().dy) : ui::Offset();
  };
  const ui::Color ground = host.pixel(faceCentre("v4").dx, faceCentre("v4").dy);
  host.advance(200, 4);
  EXPECT_NE(host.pixel(faceCentre("v0").dx, faceCentre("v0").dy), ground) << "the first row is fading in";
  host.advance(16, 4);  // 216 ms
  EXPECT_EQ(host.pixel(faceCentre("v4").dx, faceCentre("v4").dy), ground) << "the fifth row waits 220 ms";
  host.advance(40, 4);  // 256 ms
  EXPECT_NE(host.pixel(faceCentre("v4").dx, faceCentre("v4").dy), ground) << "then it fades in";
  host.settle();

  mount({rows[0]});
  EXPECT_TRUE(vouchNode(ui::a11y::semanticsTree(host.view()), "Vouched by"));
  db::Rows many(1234, rows[0]);
  mount(std::move(many));
  EXPECT_TRUE(vouchNode(ui::a11y::semanticsTree(host.view()), "Vouched by 1,234"));
  host.setRoot(nullptr);
  host.settle();
}
