// The face view: only a face with a stored photo opens; the photo is decoded
// to fit 512 × 512 along its longer side; the window stays secret for
// exactly as long as the face page is open, also when opening it fails; one
// face page at a time; and the plain face page closes with a tap or Escape.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/avatar.h"
#include "controls/face_view.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/images.h"
#include "ui/layout.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

class FaceViewPhotos final : public AvatarPhotos {
 public:
  rt::Notifier& changes() override { return changes_; }
  std::shared_ptr<const std::vector<std::uint8_t>> photoOf(const std::string& seed) override {
    return seed == "ana" ? photo : nullptr;
  }
  El photoFace(std::shared_ptr<const std::vector<std::uint8_t>>, double size, El) override { return sizedBox(size, size); }
  std::shared_ptr<const std::vector<std::uint8_t>> photo =
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  rt::Notifier changes_;
};

// The program's side: the secrecy count and a viewer the test closes.
class FaceViewRecorder final : public FaceViewPort {
 public:
  void forceSecure(bool on) override { secure += on ? 1 : -1; }
  rt::Task<void> openImage(BuildContext&, SourcePtr image, FaceOpen how) override {
    opened.push_back(how);
    images.push_back(std::dynamic_pointer_cast<const MemoryImage>(image));
    secureWhileOpen = secure;
    if (failOpen) throw std::runtime_error("viewer failed");
    closing.emplace();
    auto waiting = closing->task();
    co_await waiting;
  }
  int secure = 0, secureWhileOpen = -1;
  bool failOpen = false;
  std::vector<FaceOpen> opened;
  std::vector<std::shared_ptr<const MemoryImage>> images;
  std::optional<rt::Completer<void>> closing;
};

struct FaceViewRig {
  FaceViewRig() : host(Size(400, 400)) {
    installAvatarPhotos(&photos);
    installFaceViewPort(port);
    host.setRoot(make<Navigator>(
        Key(nav), {.initialRoutes = {pageRoute([this](BuildContext& c) {
          ctx = &c;
          return sizedBox(10, 10);
        })}}));
    host.settle();
  }
  ~FaceViewRig() {
    host.setRoot(nullptr);
    host.settle();
    installFaceViewPort(nullptr);
    installAvatarPhotos(nullptr);
  }
  rt::ScopedVirtualClock clock;
  FaceViewPhotos photos;
  std::shared_ptr<FaceViewRecorder> port = std::make_shared<FaceViewRecorder>();
  HeadlessHost host;
  GlobalKey nav{"face nav"};
  BuildContext* ctx = nullptr;
};

}  // namespace

TEST(FaceView, OnlyAStoredPhotoOpensAndTheWindowIsSecretForExactlyThePagesLife) {
  FaceViewRig r;
  EXPECT_TRUE(faceOpens("ana"));
  EXPECT_FALSE(faceOpens("bo"));
  EXPECT_FALSE(faceOpens(""));

  auto none = openFace(*r.ctx, "bo", "Photo of Bo");
  EXPECT_TRUE(none.done()) << "no photo: nothing opens";
  EXPECT_TRUE(r.port->opened.empty());
  EXPECT_EQ(r.port->secure, 0);

  auto open = openFace(*r.ctx, "ana", "Photo of Ana", "face-ana", 48);
  ASSERT_EQ(r.port->opened.size(), 1u);
  EXPECT_EQ(r.port->opened[0].label, "Photo of Ana");
  EXPECT_EQ(r.port->opened[0].tag, "face-ana");
  EXPECT_EQ(r.port->opened[0].radius, 48);
  ASSERT_TRUE(r.port->images[0]);
  EXPECT_EQ(r.port->images[0]->px(), 512);
  EXPECT_EQ(r.port->images[0]->bytes(), r.photos.photo) << "the stored bytes themselves";
  EXPECT_EQ(r.port->secureWhileOpen, 1);
  EXPECT_TRUE(facePageOpen());

  auto second = openFace(*r.ctx, "ana", "Photo of Ana");
  EXPECT_TRUE(second.done()) << "one face page at a time";
  EXPECT_EQ(r.port->opened.size(), 1u);

  EXPECT_FALSE(open.done());
  r.port->closing->complete();
  r.clock->flush();
  EXPECT_TRUE(open.done());
  EXPECT_EQ(r.port->secure, 0) << "the secrecy goes with the page";
  EXPECT_FALSE(facePageOpen());
}

TEST(FaceView, AViewerThatFailsToOpenGivesTheSecrecyBack) {
  FaceViewRig r;
  r.port->failOpen = true;
  auto open = openFace(*r.ctx, "ana", "Photo of Ana");
  r.clock->flush();
  ASSERT_TRUE(open.done());
  EXPECT_TRUE(open.failed());
  EXPECT_EQ(r.port->secureWhileOpen, 1);
  EXPECT_EQ(r.port->secure, 0);
  EXPECT_FALSE(facePageOpen()) << "the next face opens again";
}

TEST(FaceView, ThePhotoFitsTheSquareAlongItsLongerSide) {
  PictureCodec saved = pictureCodec();
  pictureCodec().sizeOf = [](const std::uint8_t* d, std::size_t) -> std::optional<std::pair<int, int>> {
    if (d[0] == 1) return std::pair(1600, 900);
    if (d[0] == 2) return std::pair(900, 1600);
    return std::nullopt;
  };
  auto bytes = [](std::uint8_t first) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{first, 0});
  };
  const struct {
    std::uint8_t first;
    MemoryImage::Side side;
  } cases[] = {{1, MemoryImage::Side::width}, {2, MemoryImage::Side::height}, {3, MemoryImage::Side::width}};
  for (const auto& c : cases) {
    auto image = std::dynamic_pointer_cast<const MemoryImage>(photoImage(bytes(c.first), 512));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->side(), c.side) << int(c.first);
    EXPECT_EQ(image->px(), 512);
  }
  pictureCodec() = saved;
}

TEST(FaceView, ThePlainFacePageIsReadByItsLabelAndClosesWithATapOrEscape) {
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Escape" : "tap");
    rt::ScopedVirtualClock clock;
    FaceViewPhotos photos;
    installAvatarPhotos(&photos);
    HeadlessHost host(Size(400, 400));
    BuildContext* ctx = nullptr;
    GlobalKey nav{"plain face nav"};
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([&](BuildContext& c) {
                                              ctx = &c;
                                              return sizedBox(10, 10);
                                            })}}));
    host.settle();
    // The stand-in port: the plain face page.
    auto open = openFace(*ctx, "ana", "Photo of Ana");
    host.settle();
    EXPECT_TRUE(host.rectOfLabel("Photo of Ana")) << "the photo is read by its label";
    EXPECT_TRUE(facePageOpen());
    if (byKey) {
      host.key(keys::Escape);
    } else {
      host.tap(Offset(20, 380));
    }
    host.settle();
    clock->flush();
    EXPECT_TRUE(open.done());
    EXPECT_FALSE(host.rectOfLabel("Photo of Ana"));
    EXPECT_FALSE(facePageOpen());
    host.setRoot(nullptr);
    host.settle();
    installAvatarPhotos(nullptr);
  }
}
