// The vouchers sheet.
#include "screens/vouchers_sheet.h"

#include <utility>

#include "controls/avatar.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "runtime/clock.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using VM = VouchersMetrics;

namespace {

struct VoucherRowLook {
  static constexpr double rowGap = 12, nameGap = 10, checkGap = 4, check = 13, noteGap = 2, name = 14.5, note = 13,
                          when = 10, titleGap = 14, bottom = 8;
};
using VL = VoucherRowLook;

// One vouch: transparent until its turn comes (60 ms, then 40 ms for each
// row before it), then fading in and rising from a tenth of its height below.
class VoucherRow final : public StatefulElement {
 public:
  struct Props {
    db::Row row;
    int position = 0;
    std::int64_t nowMs = 0;
  };
  explicit VoucherRow(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class VoucherRowState final : public State<VoucherRow> {
 public:
  void initState() override {
    turn_ = rt::Timer::once(voucherRowDelayMs(element().props.position), [this] {
      if (mounted()) setState([this] { shown_ = true; });
    });
  }
  void dispose() override { turn_.cancel(); }

  El build(BuildContext& ctx) override {
    const db::Row& r = element().props.row;
    const std::string id = r["voucher_id"].text();
    const std::string nick = r["nickname"].text();
    const std::string name = nick.empty() ? id : nick;
    const std::string note = r["note"].text();
    const bool verified = r["verified"].intOr(0) == 1;
    std::optional<std::int64_t> avatar = r["avatar"].asInt();

    std::vector<El> nameLine{make<Flexible>({.child = make<Text>({.text = name,
                                                                  .style = WremType::sans({.color = WremColors::text(),
                                                                                           .size = VL::name,
                                                                                           .weight = FontWeight::medium}),
                                                                  .softWrap = false,
                                                                  .overflow = TextOverflow::ellipsis,
                                                                  .maxLines = 1})})};
    if (verified) {
      static const controls::StrokePaths checkPath = controls::strokePaths({"M6 12.5l4 4 8-9"});
      nameLine.push_back(hgap(VL::checkGap));
      nameLine.push_back(make<controls::StrokeIcon>(
          {.paths = checkPath, .size = VL::check, .colour = WremColors::green(), .stroke = 2.4}));
    }
    std::vector<El> words{Row({.mainAxisSize = MainAxisSize::min, .children = std::move(nameLine)})};
    if (!note.empty()) {
      words.push_back(vgap(VL::noteGap));
      words.push_back(make<Text>(
          {.text = note, .style = WremType::serif(VL::note, {.color = WremColors::text2(), .italic = true})}));
    }
    El row = padding(
        EdgeInsets::symmetric(0, VL::rowGap / 2),
        Row({.children = {make<controls::VelmoAvatar>({.seed = id, .size = VM::face, .choice = avatar}),
                          hgap(VL::nameGap),
                          Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                           .crossAxisAlignment = CrossAxisAlignment::start,
                                           .children = std::move(words)})),
                          hgap(VL::nameGap),
                          text(voucherWhen(r["created_at"].intOr(0), element().props.nowMs),
                               WremType::mono(VL::when, {.color = WremColors::text3()}))}}));
    if (!motionStill(ctx)) {
      row = make<TweenAnimationBuilder<double>>(
          {.begin = VM::slide,
           .end = shown_ ? 0.0 : VM::slide,
           .duration = Duration(VM::slideMs),
           .curve = curves::easeOutCubic,
           .builder = [](BuildContext&, const double& v, const El& child) -> El {
             return make<FractionalTranslation>({.translation = Offset(0, v), .child = child});
           },
           .child = std::move(row)});
    }
    return make<AnimatedOpacity>({.opacity = shown_ ? 1.0 : 0.0,
                                  .duration = Duration(VM::fadeMs),
                                  .curve = curves::easeOut,
                                  .child = std::move(row)});
  }

 private:
  rt::Timer turn_;
  bool shown_ = false;
};

std::unique_ptr<StateBase> VoucherRow::createState() const { return std::make_unique<VoucherRowState>(); }

}  // namespace

El VouchersSheet::build(BuildContext&) const {
  std::vector<El> items{controls::sheetTitle(vouchersTitle(std::int64_t(props.rows.size()))), vgap(VL::titleGap)};
  for (std::size_t i = 0; i < props.rows.size(); ++i)
    items.push_back(make<VoucherRow>({.row = props.rows[i], .position = int(i), .nowMs = props.nowMs}));
  items.push_back(vgap(VL::bottom));
  return controls::sheetFrame(std::move(items));
}

rt::Task<void> showVouchersSheet(BuildContext& ctx, StillShown still, std::shared_ptr<ContactNeighbours> n,
                                 std::string contactId) {
  db::Rows rows;
  {
    auto reading = n->vouchesFor(contactId);
    rows = co_await reading;
  }
  if (rows.empty() || !still()) co_return;
  const std::int64_t now = n->nowMs();
  auto shown = controls::showWremSheetAny(
      ctx, [rows = std::move(rows), now](BuildContext&) -> El { return make<VouchersSheet>({.rows = rows, .nowMs = now}); });
  co_await shown;
}

}  // namespace velmo::screens
