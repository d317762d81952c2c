#pragma once
// The data layer's reader of stored files: through the file layer (runtime/files),
// which reads sealed files where the sealed layer is in force.
#include "app/db/ports.h"

namespace velmo::db {

class StoredFileReader final : public FileReader {
 public:
  std::optional<Blob> read(const std::string& path) override;
};

}  // namespace velmo::db
