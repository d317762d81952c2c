// The media layer behind filing's and the start-up's media ports.
#include "app/media_ports.h"

#include <exception>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "media/slice_join.h"
#include "media/transfer_progress.h"
#include "media/transfer_views.h"
#include "runtime/error_type.h"
#include "runtime/not_yet.h"

namespace velmo::app {

namespace {

class SliceFiling final : public messaging::FilingMedia {
 public:
  explicit SliceFiling(std::shared_ptr<messaging::FilingMedia> rest)
      : rest_(rest ? std::move(rest) : std::make_shared<messaging::NotYetFilingMedia>()) {}

  rt::Task<messaging::DropPath> dropArrived(std::string peer, messaging::UnwrappedMessage message,
                                            messaging::DbPtr db, bool fromBackPair, std::string wire) override {
    return rest_->dropArrived(std::move(peer), std::move(message), std::move(db), fromBackPair, std::move(wire));
  }
  rt::Task<std::string> saveSlices(messaging::DbPtr db, std::string mediaId, std::int64_t total,
                                   std::optional<std::string> fileName) override {
    return media::joinHeldSlices(std::move(db), std::move(mediaId), total, std::move(fileName));
  }
  rt::Task<std::string> saveMediaBytes(std::string base64, messaging::DbPtr db) override {
    return rest_->saveMediaBytes(std::move(base64), std::move(db));
  }
  rt::Task<std::string> saveFileBytes(std::string base64, std::string fileName, messaging::DbPtr db) override {
    return rest_->saveFileBytes(std::move(base64), std::move(fileName), std::move(db));
  }
  void makeBlurSoon(const std::string& path, messaging::DbPtr db) override { rest_->makeBlurSoon(path, db); }
  void incomingMediaDone(const std::string& chatKey) override { media::incomingMediaDone(chatKey); }
  void incomingMediaUpdate(const std::string& chatKey, std::int64_t held, std::int64_t total) override {
    media::incomingMediaUpdate(chatKey, held, total);
  }
  rt::Task<void> takeOpus(std::string peer, messaging::UnwrappedMessage message, messaging::DbPtr db) override {
    return rest_->takeOpus(std::move(peer), std::move(message), std::move(db));
  }
  std::string notifMediaLine(const std::optional<std::string>& fileName,
                             const std::optional<std::string>& mediaPath) override {
    return rest_->notifMediaLine(fileName, mediaPath);
  }

 private:
  std::shared_ptr<messaging::FilingMedia> rest_;
};

class SliceStartFiles final : public MediaFiles {
 public:
  explicit SliceStartFiles(std::shared_ptr<MediaFiles> rest) : rest_(std::move(rest)) {}

  rt::Task<std::set<std::string>> fetchPaths(std::string db) override { return rest_->fetchPaths(std::move(db)); }
  std::vector<std::string> strayFetchFiles(std::string mediaDir, std::set<std::string> running) override {
    return rest_->strayFetchFiles(std::move(mediaDir), std::move(running));
  }
  std::vector<std::string> staleHeldFiles(std::string mediaDir, std::int64_t now) override {
    return rest_->staleHeldFiles(std::move(mediaDir), now);
  }
  // Stale and orphaned slice rows of the everyday database, then the cap.
  rt::Task<void> sweepMediaChunks() override {
    try {
      std::shared_ptr<db::WremDb> live = db::liveDb();
      if (!live) co_return;
      auto sweeping = live->sweepMediaChunks();
      co_await sweeping;
    } catch (...) {
      db::note("media chunks not swept (" + rt::errorTypeName(std::current_exception()) + ")");
    }
  }
  rt::Task<void> loadFileWaits() override { return rest_->loadFileWaits(); }
  void transferNoteStart() override { media::TransferNote::instance().start(); }

 private:
  std::shared_ptr<MediaFiles> rest_;
};

}  // namespace

std::shared_ptr<messaging::FilingMedia> sliceFilingMedia(std::shared_ptr<messaging::FilingMedia> rest) {
  return std::make_shared<SliceFiling>(std::move(rest));
}

std::shared_ptr<MediaFiles> sliceMediaFiles(std::shared_ptr<MediaFiles> rest) {
  return std::make_shared<SliceStartFiles>(std::move(rest));
}

}  // namespace velmo::app
