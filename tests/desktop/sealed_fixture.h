#pragma once
// A data folder with the sealed layer over it: "docs", "support" and a runtime
// folder, the common key and the everyday media key set.
#include "desktop/sealed_io.h"
#include "desktop_test_util.h"

namespace velmo::testing {

struct SealedFixture {
  TempDir dir;
  std::string docs = dir / "docs";
  std::string support = dir / "support";
  std::string runtime = dir / "run";
  std::shared_ptr<desktop::SealedAreas> areas;
  std::shared_ptr<desktop::SealedIO> io;

  SealedFixture() {
    for (const auto& p : {docs, support, runtime, docs + "/media", docs + "/media_k3", support + "/translate"}) {
      rt::plainFileSystem()->directory(p)->create(true);
    }
    areas = std::make_shared<desktop::SealedAreas>(docs, runtime, support);
    areas->setFiles(rt::randomSecret(32));
    areas->putKey("", rt::randomSecret(32));
    io = std::make_shared<desktop::SealedIO>(areas, desktop::engineChunkCrypto());
  }
  std::string media(const std::string& name) const { return docs + "/media/" + name; }
};

}  // namespace velmo::testing
