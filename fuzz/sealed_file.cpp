// The sealed random-access file over a stored file of any bytes, then (when
// the stored file is healthy) a run of reads, writes, seeks and truncations
// checked against a plain model: a healthy file never reads as damaged and
// always reads back what was written.
#include <cstdlib>
#include <memory>

#include "desktop/sealed_file.h"
#include "fuzz/fuzz_kit.h"
#include "fuzz/support/fuzz_crypto.h"
#include "fuzz/support/mem_file.h"

using namespace velmo;
using desktop::SealedDamaged;
using desktop::SealedRandomAccessFile;

namespace {

const std::uint8_t kAreaKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr std::int64_t kMaxSpan = 140000;  // bytes one step moves at most

std::shared_ptr<const desktop::ChunkCrypto> crypto() {
  static const auto c = std::make_shared<fuzz::FuzzChunkCrypto>();
  return c;
}

std::unique_ptr<SealedRandomAccessFile> openOver(std::shared_ptr<std::vector<std::uint8_t>> stored, bool writable) {
  return SealedRandomAccessFile::over(std::make_unique<fuzz::MemFile>(std::move(stored)), "/memory/file", kAreaKey,
                                      crypto(), writable);
}

std::vector<std::uint8_t> readAll(SealedRandomAccessFile& f) {
  f.setPosition(0);
  return f.read(f.length());
}

// The steps: kind, then a position or a length (3 bytes each).
void run(fuzz::Input& in, std::shared_ptr<std::vector<std::uint8_t>> stored, std::vector<std::uint8_t> model) {
  auto f = openOver(stored, true);
  std::int64_t pos = 0;
  for (int step = 0; step < 16 && !in.empty(); ++step) {
    const std::uint8_t kind = in.byte();
    const std::int64_t n = (in.byte() | in.byte() << 8 | in.byte() << 16) % kMaxSpan;
    switch (kind % 6) {
      case 0: {  // write n bytes at the position
        std::vector<std::uint8_t> data(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((pos + i) * 31 + kind);
        f->write(data);
        // A write of nothing leaves the file as it is, even past its end.
        if (n > 0) {
          if (model.size() < static_cast<std::size_t>(pos + n)) model.resize(static_cast<std::size_t>(pos + n));
          std::copy(data.begin(), data.end(), model.begin() + pos);
          pos += n;
        }
        break;
      }
      case 1:
        f->setPosition(n);
        pos = n;
        break;
      case 2: {  // read n bytes at the position
        auto got = f->read(n);
        const auto end = std::min<std::int64_t>(pos + n, static_cast<std::int64_t>(model.size()));
        const auto want = pos < end ? std::vector<std::uint8_t>(model.begin() + pos, model.begin() + end)
                                    : std::vector<std::uint8_t>();
        if (got != want) std::abort();
        pos += static_cast<std::int64_t>(got.size());
        break;
      }
      case 3:
        f->truncate(n);
        model.resize(static_cast<std::size_t>(n));
        break;
      case 4: f->flush(); break;
      default:  // close and reopen
        f->close();
        f = openOver(stored, true);
        f->setPosition(pos);
        break;
    }
    if (f->length() != static_cast<std::int64_t>(model.size())) std::abort();
  }
  f->close();
  auto back = openOver(stored, false);
  if (readAll(*back) != model) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::string raw = in.part();
  auto stored = std::make_shared<std::vector<std::uint8_t>>(raw.begin(), raw.end());
  std::vector<std::uint8_t> model;
  if (!stored->empty()) {
    try {
      auto f = openOver(std::make_shared<std::vector<std::uint8_t>>(*stored), false);
      model = readAll(*f);
    } catch (const SealedDamaged&) {
      return 0;  // damaged or foreign: refused, nothing more to check
    }
    // The file layer took the file as healthy: every stored chunk opens on
    // its own under the format's rules.
    const auto plain = desktop::plainLengthOf(static_cast<std::int64_t>(stored->size()));
    if (!plain || *plain != static_cast<std::int64_t>(model.size())) std::abort();
    const auto fk = desktop::fileKey(kAreaKey, std::span<const std::uint8_t>(stored->data(), desktop::kSealedHeader));
    const std::int64_t last = *plain == 0 ? 0 : (*plain - 1) / desktop::kChunkPlain;
    std::vector<std::uint8_t> out(desktop::kChunkPlain);
    for (std::int64_t i = 0; i <= last; ++i) {
      const std::int64_t n = i < last ? desktop::kChunkPlain : *plain - i * desktop::kChunkPlain;
      const auto at = static_cast<std::size_t>(desktop::kSealedHeader + i * desktop::kChunkStored);
      if (!desktop::openChunk(*crypto(), fk, static_cast<std::uint64_t>(i), i == last,
                              {stored->data() + at, static_cast<std::size_t>(n + 32)}, out.data()))
        std::abort();
    }
  }
  try {
    run(in, stored, std::move(model));
  } catch (const SealedDamaged&) {
    std::abort();  // a healthy file, written only through the sealed layer, read as damaged
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  auto sealedOf = [](std::int64_t n) {
    auto stored = std::make_shared<std::vector<std::uint8_t>>();
    auto f = openOver(stored, true);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    f->write(data);
    f->close();
    return bytesOf(*stored);
  };
  auto op = [](std::uint8_t kind, std::uint32_t n) {
    return std::string{static_cast<char>(kind), static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                       static_cast<char>((n >> 16) & 0xff)};
  };
  writeSeed(dir, "empty_reads", part(sealedOf(0)) + op(2, 10));
  writeSeed(dir, "small_rewrite", part(sealedOf(10)) + op(1, 4) + op(0, 20) + op(2, 0) + op(3, 5) + op(5, 0));
  writeSeed(dir, "chunk_and_a_byte", part(sealedOf(65537)) + op(1, 65530) + op(0, 100) + op(4, 0) + op(3, 65536));
  writeSeed(dir, "new_file_gap", part("") + op(1, 70000) + op(0, 3) + op(5, 0) + op(2, 9));
  // An existing empty file whose first write crosses the first chunk's end.
  writeSeed(dir, "regress_empty_then_across_chunk", part(sealedOf(0)) + op(0, 70000));
  // A file cut to its first chunk's salt and first 16 sealed bytes: it must not
  // read as a healthy empty file.
  const std::string ten = sealedOf(10);
  writeSeed(dir, "regress_cut_to_empty", part(ten.substr(0, 56)) + op(1, 5) + op(0, 3));
  // A write of nothing past the end leaves the length alone.
  writeSeed(dir, "empty_write_past_end", part(sealedOf(10)) + op(1, 70000) + op(0, 0) + op(2, 5));
  writeSeed(dir, "not_sealed", part("plain text, not a sealed file"));
}
