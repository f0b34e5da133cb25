#pragma once
// Shared fixture of the content-update tests: the engine harness on real time (downloads
// are watched for stalls in real time), a loopback content server whose folder the test
// fills, and helpers that write catalogues with the content builder into the shipped
// content, the cache folder or the server folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/catalog/addressable.h"
#include "assets/const.h"
#include "assets/frame_host.h"
#include "assets/task_runner.h"
#include "engine/object.h"
#include "engine/web_request.h"
#include "testing/content_server.h"
#include "testing/engine_harness.h"
#include "testing/temp_dir.h"
#include "tools/bundle_builder.h"
#include "tools/catalog_builder.h"

namespace Ostrel::Asset::update_test {

namespace fs = std::filesystem;

// A bundle whose bytes are made from its name and a version tag, so that a changed tag
// gives a changed hash.
inline tools::BundleDescription MakeBundle(const std::string& name, const std::string& tag = "v1",
                                           std::size_t size = 256) {
  tools::BundleDescription bundle;
  bundle.name = name;
  std::string bytes = name + ":" + tag + ":";
  while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 26);
  bundle.bytes = bytes;
  return bundle;
}

inline tools::PackageDescription MakePackage(const std::string& name, int def,
                                             std::vector<tools::BundleDescription> bundles) {
  tools::PackageDescription package;
  package.name = name;
  package.def = def;
  package.dirs = {"Assets/" + name};
  package.bundles = std::move(bundles);
  return package;
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Files of `folder` whose names end in `suffix`.
inline std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(name);
  }
  return found;
}

class UpdateTest : public testing_support::EngineTest {
 protected:
  UpdateTest() { useManualClock = false; }

  void SetUp() override {
    EngineTest::SetUp();
    server = std::make_unique<testing_support::ContentServer>(serverDir.Str());
    Const::RemoteUrl() = server->BaseUrl();
  }

  void TearDown() override {
    EngineTest::TearDown();
    server.reset();
  }

 public:

  tools::WrittenCatalog Ship(const tools::CatalogDescription& d) { return tools::WriteCatalog(d, StreamingPath()); }
  tools::WrittenCatalog Serve(const tools::CatalogDescription& d) { return tools::WriteCatalog(d, serverDir.Str()); }
  tools::WrittenCatalog Cache(const tools::CatalogDescription& d) { return tools::WriteCatalog(d, CacheDir()); }
  static std::string CacheDir() { return Const::SavePath(); }

  // Runs frames until `done` holds, letting the network work between frames.
  bool Pump(const std::function<bool()>& done, int maxFrames = 3000) {
    return RunUntilNetwork(done, maxFrames, testing_support::kFrameDt, 2);
  }

  // The asset pump on a frame host, as the facade's initialisation installs it.
  static void InstallPump() {
    auto host = engine::GameObject::Create("Assets");
    host->AddComponent<FrameHost>();
    FrameHost::AddUpdate(&TaskRunner::Pump);
  }

  int ServerRequests() const { return static_cast<int>(server->Requests().size()); }

  testing_support::TempDir serverDir;
  std::unique_ptr<testing_support::ContentServer> server;
};

// Content of one package "base" with one bundle, "texts.bundle", that holds
// "Assets/Texts/hello.txt" (named "hello") with `text`. `withExtra` adds "extra.bundle" with
// "Assets/Texts/extra.txt".
inline tools::ContentSource HelloContent(const std::string& text, bool withExtra = false) {
  tools::ContentSource source;
  tools::PackageSource base;
  base.name = "base";
  tools::BundleSource texts;
  texts.name = "texts.bundle";
  texts.assets.push_back({"Assets/Texts/hello.txt", std::nullopt, text, {}, std::string("hello")});
  base.bundles.push_back(texts);
  if (withExtra) {
    tools::BundleSource extra;
    extra.name = "extra.bundle";
    extra.assets.push_back({"Assets/Texts/extra.txt", std::nullopt, "extra", {}, std::nullopt});
    base.bundles.push_back(extra);
  }
  source.packages.push_back(base);
  return source;
}

}  // namespace Ostrel::Asset::update_test
