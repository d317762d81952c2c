#include "app/db/stored_files.h"

#include "runtime/files.h"

namespace velmo::db {

std::optional<Blob> StoredFileReader::read(const std::string& path) {
  try {
    return rt::file(path)->readAsBytes();
  } catch (const rt::FileSystemError&) {
    return std::nullopt;
  }
}

std::shared_ptr<FileReader> storedFileReader() { return std::make_shared<StoredFileReader>(); }

}  // namespace velmo::db
