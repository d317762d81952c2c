#pragma once
// Pages that keep their lines readable on a wide desktop window: DeskPage
// centres a page in a column at most 720 wide; ReadWidth hands its content the
// inset that keeps lines in a 720 column while the content (and its scroll
// bar) may span the whole width; ReadColumn applies that inset to one child;
// readLines applies ReadColumn to every fixed-size child of a column. On
// phones all four leave their content as it is.
#include <functional>
#include <vector>

#include "ui/element.h"

namespace velmo::wide {

// The inset on each side that keeps lines of a space `width` wide in the reading column.
double readInset(double width);

class DeskPage final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El child;
  };
  explicit DeskPage(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class ReadWidth final : public ui::StatelessElement {
 public:
  struct Props {
    std::function<ui::El(ui::BuildContext&, double inset)> builder;
  };
  explicit ReadWidth(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class ReadColumn final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El child;
  };
  explicit ReadColumn(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The children of a column with every child but the flexible ones in a ReadColumn.
std::vector<ui::El> readLines(std::vector<ui::El> children);

}  // namespace velmo::wide
