#include "app/photo_wiring.h"

#include <utility>

#include "app/app_state.h"
#include "app/db/group_shots_rows.h"
#include "app/db/session.h"
#include "app/own_avatar.h"
#include "app/photo_exchange.h"
#include "controls/decode_px.h"
#include "controls/wall_images.h"
#include "messaging/filing/filing_not_yet.h"
#include "runtime/not_yet.h"
#include "ui/basic.h"
#include "ui/images.h"
#include "ui/layout.h"
#include "vault/not_yet_ports.h"

namespace velmo::app {

namespace {

using namespace velmo::ui;

class PhotoArrivals final : public messaging::MediaArrivals {
 public:
  explicit PhotoArrivals(std::shared_ptr<messaging::MediaArrivals> rest)
      : rest_(rest ? std::move(rest) : std::make_shared<messaging::NotYetMediaArrivals>()) {}
  // A photo frame counts in a one-to-one message only.
  rt::Task<void> takePhoto(std::string peer, messaging::UnwrappedMessage message, messaging::DbPtr db) override {
    if (message.groupId || !message.photo) return rt::ready();
    return appPhotos().takePhoto(std::move(peer), *message.photo, std::move(db));
  }
  rt::Task<void> photoSweep() override { return appPhotos().photoSweep(); }
  rt::Task<void> dropFetchTakenBack(std::string peer, std::string uid, messaging::DbPtr db) override {
    return rest_->dropFetchTakenBack(std::move(peer), std::move(uid), std::move(db));
  }

 private:
  std::shared_ptr<messaging::MediaArrivals> rest_;
};

// Counts as the stand-in while the own pass is one.
class PhotoProfile final : public Profile, public rt::NotYet {
 public:
  explicit PhotoProfile(std::shared_ptr<Profile> rest) : rt::NotYet("Profile"), rest_(std::move(rest)) {}
  rt::Task<void> loadMyHandle() override { return rest_->loadMyHandle(); }
  rt::Task<void> loadMyAvatar() override { return ownAvatar().loadMyAvatar(); }
  // A switch into the decoy brings its own face number along.
  void photosFollow() override {
    const db::SessionPtr s = db::currentSession();
    const std::shared_ptr<db::WremDb> primary = s ? s->primary() : nullptr;
    if (primary != followed_.lock()) {
      followed_ = primary;
      if (s && s->primary() && db::quietContainer(s->primary()->container()))
        rt::detach(ownAvatar().loadQuietAvatar(), "avatar: quiet side");
    }
    appPhotos().photosFollow();
  }
  void ownPassSoon() override { rest_->ownPassSoon(); }

 private:
  std::shared_ptr<Profile> rest_;
  std::weak_ptr<db::WremDb> followed_;
};

class AppAvatarNeighbours final : public screens::AvatarNeighbours {
 public:
  rt::Task<std::optional<std::int64_t>> myAvatar() override { co_return ownAvatar().myAvatar(); }
  rt::Task<void> setMyAvatar(std::optional<std::int64_t> choice) override {
    return ownAvatar().setMyAvatar(choice);
  }
  std::string ownId() override { return servingId(); }
};

// Counts as the stand-in while the files' parts are.
class PhotoMediaFiles final : public vault::MediaFiles, public rt::NotYet {
 public:
  explicit PhotoMediaFiles(std::shared_ptr<vault::MediaFiles> rest)
      : rt::NotYet("MediaFiles"), rest_(rest ? std::move(rest) : std::make_shared<vault::NotYetMediaFiles>()) {}
  rt::Task<void> sweepUnnamedWallpapers(vault::DbPtr d, std::int64_t cutoff, bool vaultOpen) override {
    return rest_->sweepUnnamedWallpapers(std::move(d), cutoff, vaultOpen);
  }
  rt::Task<void> sweepUnnamedMedia(vault::DbPtr d, std::int64_t cutoff, bool vaultOpen) override {
    return rest_->sweepUnnamedMedia(std::move(d), cutoff, vaultOpen);
  }
  rt::Task<std::optional<vault::PhotoBook>> photoBookOf(vault::SessionPtr session, std::string id) override {
    auto building = appPhotos().photoBookOf(std::move(session), std::move(id));
    const std::optional<media::PhotoBook::Map> book = co_await building;
    if (!book) co_return std::nullopt;
    vault::PhotoBook out;
    for (const auto& [who, bytes] : *book) out.emplace(who, *bytes);
    co_return out;
  }
  vault::PhotoBook photoBookNow() override { return media::photoBook().copy(); }
  void putPhotoBook(vault::PhotoBook book) override { media::photoBook().put(book); }
  void refreshTransfers() override { rest_->refreshTransfers(); }
  rt::Task<void> vaultFetchStops(vault::DbPtr vault) override { return rest_->vaultFetchStops(std::move(vault)); }
  rt::Task<void> loadFileWaits() override { return rest_->loadFileWaits(); }
  rt::Task<void> fetchDrops() override { return rest_->fetchDrops(); }
  rt::Task<bool> getsNow(std::optional<std::string> fileName) override { return rest_->getsNow(std::move(fileName)); }
  void holdDrop(const vault::ArrivalFacts& arrival) override { rest_->holdDrop(arrival); }

 private:
  std::shared_ptr<vault::MediaFiles> rest_;
};

class PhotoWipeForgetting final : public vault::WipeForgetting {
 public:
  explicit PhotoWipeForgetting(std::shared_ptr<vault::WipeForgetting> rest) : rest_(std::move(rest)) {}
  void forget() override { rest_->forget(); }
  void forgetAllDrafts() override { rest_->forgetAllDrafts(); }
  void stopRepoint() override {
    appPhotos().stopPhotos();
    rest_->stopRepoint();
  }
  rt::Task<void> dropClip() override { return rest_->dropClip(); }

 private:
  std::shared_ptr<vault::WipeForgetting> rest_;
};

}  // namespace

// ---- the faces' photos --------------------------------------------------------------------------

SourcePtr BookAvatarPhotos::sourceOf(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, int px) {
  for (auto it = sources_.begin(); it != sources_.end();) it = it->second.bytes.expired() ? sources_.erase(it) : ++it;
  const auto key = std::make_pair(static_cast<const void*>(bytes.get()), px);
  if (auto it = sources_.find(key); it != sources_.end()) return it->second.source;
  SourcePtr source = std::make_shared<MemoryImage>(bytes, MemoryImage::Side::width, px);
  sources_[key] = Kept{bytes, source};
  return source;
}

El BookAvatarPhotos::photoFace(std::shared_ptr<const std::vector<std::uint8_t>> bytes, double size, El fallback) {
  if (!bytes) return fallback;
  return builder([this, bytes = std::move(bytes), size, fallback = std::move(fallback)](BuildContext& ctx) {
    SourcePtr source = sourceOf(bytes, controls::decodePx(ctx, size));
    El picture = make<Image>({.source = std::move(source),
                              .fit = BoxFit::cover,
                              .frameBuilder = [fallback](BuildContext&, El child, ImageShowing showing) {
                                return showing.shown ? child : fallback;
                              },
                              .errorBuilder = [fallback](BuildContext&, const std::string&) { return fallback; }});
    return sizedBox(size, size, clipOval(std::move(picture)));
  });
}

// ---- the wallpapers' pictures ---------------------------------------------------------------------

rt::Task<std::optional<std::vector<Color>>> MediaWallPhotos::photoSamples(
    std::shared_ptr<const controls::PhotoBytes> photo) {
  auto reading = media::photoSamples(std::move(photo));
  const std::optional<std::vector<media::SampleRgb>> samples = co_await reading;
  if (!samples) co_return std::nullopt;
  std::vector<Color> out;
  out.reserve(samples->size());
  // Samples are opaque: their colour bits with the full alpha.
  for (const media::SampleRgb& s : *samples)
    out.push_back(Color((std::uint32_t(s.r) << 16) | (std::uint32_t(s.g) << 8) | s.b).withAlpha(0xFF));
  co_return out;
}

rt::Task<std::optional<controls::PhotoSize>> MediaWallPhotos::photoSize(
    std::shared_ptr<const controls::PhotoBytes> photo) {
  auto reading = controls::photoSize(std::move(photo));
  const std::optional<Size> size = co_await reading;
  if (!size) co_return std::nullopt;
  co_return controls::PhotoSize{static_cast<int>(size->width), static_cast<int>(size->height)};
}

El MediaWallPhotos::wallPicture(const std::string& memoKey, std::shared_ptr<const controls::PhotoBytes> photo,
                                controls::PhotoSize size, Size screenPx) {
  if (!photo || size.width < 1 || size.height < 1) return nullptr;
  SourcePtr source = controls::WallImages::of(memoKey, photo, Size{double(size.width), double(size.height)}, screenPx);
  if (!source) return nullptr;
  return make<Image>({.source = std::move(source), .fit = BoxFit::cover, .gapless = true});
}

// ---- the composition ------------------------------------------------------------------------------

std::shared_ptr<messaging::MediaArrivals> photoArrivals(std::shared_ptr<messaging::MediaArrivals> rest) {
  return std::make_shared<PhotoArrivals>(std::move(rest));
}

std::shared_ptr<Profile> photoProfile(std::shared_ptr<Profile> rest) {
  return std::make_shared<PhotoProfile>(std::move(rest));
}

std::shared_ptr<vault::MediaFiles> photoMediaFiles(std::shared_ptr<vault::MediaFiles> rest) {
  return std::make_shared<PhotoMediaFiles>(std::move(rest));
}

std::shared_ptr<vault::WipeForgetting> photoWipeForgetting(std::shared_ptr<vault::WipeForgetting> rest) {
  return std::make_shared<PhotoWipeForgetting>(std::move(rest));
}

std::shared_ptr<screens::AvatarNeighbours> appAvatarNeighbours() {
  static auto* n = new std::shared_ptr<screens::AvatarNeighbours>(std::make_shared<AppAvatarNeighbours>());
  return *n;
}

void installPhotoWiring() {
  static auto* faces = new BookAvatarPhotos(media::photoBook());
  controls::installAvatarPhotos(faces);
  controls::installWallPhotos(std::make_shared<MediaWallPhotos>());
}

}  // namespace velmo::app
