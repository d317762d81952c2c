// Names of received files and the join of held slices.
#include "media/slice_join.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "app/db/wrem_db.h"
#include "media/file_names.h"
#include "media/slice_text.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/secure.h"
#include "runtime/worker.h"
#include "vault/shredder.h"

namespace velmo::media {

namespace {

// Slices decoded and written by one worker call.
constexpr std::int64_t kJoinBatch = 64;

class JoinFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The open file of one join, shared with the workers that write to it (one at
// a time: each batch is awaited before the next is read).
struct JoinTarget {
  std::unique_ptr<rt::OpenFile> out;
};

void writeBatch(JoinTarget& target, const std::vector<std::pair<std::int64_t, std::string>>& batch) {
  for (const auto& [index, text] : batch) {
    std::vector<std::uint8_t> bytes = sliceBytes(index, text);
    target.out->write(bytes);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  }
}

}  // namespace


std::string freshLeaf() { return "in_" + rt::toHex(rt::randomBytes(16)); }

std::string receivedImageFor(const db::WremContainer& container) {
  return rt::joinPath(container.madeFolder("media"), freshLeaf() + ".jpg");
}

std::string receivedFileFor(const std::string& fileName, const db::WremContainer& container) {
  return rt::joinPath(container.madeFolder("media"), freshLeaf() + typeLeaf(fileName));
}

Task<std::string> saveSlices(std::string file, std::int64_t count, ReadSlice read) {
  auto target = std::make_shared<JoinTarget>();
  std::exception_ptr err;
  try {
    Task<void> opening = rt::onWorker([target, file] { target->out = rt::file(file)->open(rt::FileMode::write); });
    co_await opening;
    for (std::int64_t from = 0; from < count; from += kJoinBatch) {
      auto batch = std::make_shared<std::vector<std::pair<std::int64_t, std::string>>>();
      const std::int64_t to = std::min(count, from + kJoinBatch);
      for (std::int64_t i = from; i < to; ++i) {
        std::optional<std::string> text = co_await read(i);
        if (!text) throw JoinFailed("slice " + std::to_string(i) + " missing");
        batch->emplace_back(i, std::move(*text));
      }
      Task<void> writing = rt::onWorker([target, batch] { writeBatch(*target, *batch); });
      co_await writing;
    }
    Task<void> closing = rt::onWorker([target] {
      target->out->flush();
      target->out->close();
    });
    co_await closing;
  } catch (...) {
    err = std::current_exception();
  }
  if (!err) co_return file;
  if (target->out) {
    Task<void> closing = rt::onWorker([target] {
      try {
        target->out->close();
      } catch (...) {
      }
    });
    try {
      co_await closing;
    } catch (...) {
    }
  }
  co_await vault::shredFile(file);
  std::rethrow_exception(err);
}

Task<std::string> joinHeldSlices(std::shared_ptr<db::WremDb> db, std::string mediaId, std::int64_t count,
                                 std::optional<std::string> fileName) {
  const std::string file =
      fileName ? receivedFileFor(*fileName, db->container()) : receivedImageFor(db->container());
  ReadSlice read = [db, mediaId](std::int64_t index) { return db->mediaChunkSlice(mediaId, index); };
  Task<std::string> joining = saveSlices(file, count, std::move(read));
  std::string path = co_await joining;
  co_return path;
}

}  // namespace velmo::media
