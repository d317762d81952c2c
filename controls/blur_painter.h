#pragma once
// The painter of a blur placeholder: its colour lattice drawn as a mesh of
// triangles whose vertex colours blend across each triangle, over a box of the
// picture's proportions fitted into the painted size and centred in it.
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::controls {

// What the painter draws: the picture's size and the lattice of
// (cols + 1) x (rows + 1) opaque colours 0xFFRRGGBB, row by row from the top.
struct BlurMesh {
  int width = 1, height = 1;
  int cols = 1, rows = 1;
  std::vector<std::uint32_t> colors;
};

class BlurPainter final : public ui::CustomPainter {
 public:
  BlurPainter(std::shared_ptr<const BlurMesh> mesh, ui::BoxFit fit) : mesh_(std::move(mesh)), fit_(fit) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  // True unless the old painter holds the same mesh and the same fit.
  bool shouldRepaint(const ui::CustomPainter& old) const override;

 private:
  std::shared_ptr<const BlurMesh> mesh_;
  ui::BoxFit fit_;
};

}  // namespace velmo::controls
