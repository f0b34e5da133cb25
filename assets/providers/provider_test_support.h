#pragma once
// Test fixture for the providers and the asset facade: real bundle files (bundle_format.h)
// and a real catalogue (tools/catalog_builder.h) written into the cache, shipped-content
// or served folders of the engine harness, the catalogue loaded, and the asset pump on a
// frame host as the facade's initialisation would install it. Header-only; tests only.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "assets/catalog/addressable.h"
#include "assets/const.h"
#include "assets/frame_host.h"
#include "assets/task_runner.h"
#include "assets/util.h"
#include "engine/asset_object.h"
#include "engine/bundle_format.h"
#include "engine/object.h"
#include "testing/engine_harness.h"
#include "tools/catalog_builder.h"

namespace provider_testing {

// Where a bundle file is put after the catalogue is written into the cache.
enum class Place { Cache, Shipped, Served, Nowhere };

struct AssetEntry {
  std::string path;
  std::string type = "Engine.TextAsset";
  std::string bytes;
  std::vector<engine::BundleSubAsset> subs;
};

inline std::string AssetBundleBytes(const std::vector<AssetEntry>& entries) {
  engine::BundleContent content;
  content.kind = engine::BundleKind::Assets;
  for (const auto& e : entries) content.entries.push_back({e.path, e.type, e.bytes, e.subs});
  return engine::EncodeBundle(content);
}

// A scene bundle; each scene's payload names its root objects, one per line.
inline std::string SceneBundleBytes(const std::vector<std::pair<std::string, std::string>>& scenes) {
  engine::BundleContent content;
  content.kind = engine::BundleKind::Scenes;
  for (const auto& [path, roots] : scenes) content.entries.push_back({path, "Engine.Scene", roots, {}});
  return engine::EncodeBundle(content);
}

// The content most tests load:
//   package "base" (Def 1): ui.bundle (Icon.png: a texture with sprites Icon_0 and Icon_1;
//     Title.txt, alias "title"; Missing.txt, listed but not in the bundle) depending on
//     common.bundle (Common.txt); scenes.bundle (Battle.scene, rooted "Player" and
//     "Camera"; Lost.scene, listed but not in the bundle) depending on common.bundle;
//   package "extra" (Def 0): extra.bundle (Bonus.txt).
inline tools::CatalogDescription StandardContent() {
  tools::CatalogDescription d;
  tools::PackageDescription base;
  base.name = "base";
  base.def = 1;
  tools::BundleDescription ui;
  ui.name = "ui.bundle";
  ui.bytes = AssetBundleBytes({
      {"Assets/UI/Icon.png", "Engine.Texture2D", "png-bytes",
       {{"Icon_0", "Engine.Sprite", "s0"}, {"Icon_1", "Engine.Sprite", "s1"}}},
      {"Assets/UI/Title.txt", "Engine.TextAsset", "title text", {}},
  });
  ui.deps = {"common.bundle"};
  tools::BundleDescription common;
  common.name = "common.bundle";
  common.bytes = AssetBundleBytes({{"Assets/UI/Common.txt", "Engine.TextAsset", "common text", {}}});
  tools::BundleDescription scenes;
  scenes.name = "scenes.bundle";
  scenes.bytes = SceneBundleBytes({{"Assets/Scenes/Battle.scene", "Player\nCamera\n"}});
  scenes.deps = {"common.bundle"};
  base.bundles = {ui, common, scenes};
  base.assets = {
      {"Assets/UI", "Icon.png", "ui.bundle"},
      {"Assets/UI", "Title.txt", "ui.bundle", std::string("title")},
      {"Assets/UI", "Missing.txt", "ui.bundle"},
      {"Assets/UI", "Common.txt", "common.bundle"},
      {"Assets/Scenes", "Battle.scene", "scenes.bundle"},
      {"Assets/Scenes", "Lost.scene", "scenes.bundle"},
  };
  tools::PackageDescription extra;
  extra.name = "extra";
  extra.def = 0;
  tools::BundleDescription bonus;
  bonus.name = "extra.bundle";
  bonus.bytes = AssetBundleBytes({{"Assets/Extra/Bonus.txt", "Engine.TextAsset", "bonus", {}}});
  extra.bundles = {bonus};
  extra.assets = {{"Assets/Extra", "Bonus.txt", "extra.bundle"}};
  d.packages = {base, extra};
  return d;
}

// The text of a loaded text asset; "<none>" when the handle is null or not a text asset.
inline std::string TextOf(const engine::Handle<engine::Object>& handle) {
  auto text = engine::HandleCast<engine::TextAsset>(handle);
  return text ? std::string(text->text()) : std::string("<none>");
}

class ProviderTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto host = engine::GameObject::Create("Assets");
    host->AddComponent<Ostrel::Asset::FrameHost>();
    Ostrel::Asset::FrameHost::AddUpdate(&Ostrel::Asset::TaskRunner::Pump);
  }

  // Writes the catalogue and every bundle into the cache, moves the bundles named in
  // `places` to their place, and loads the catalogue.
  tools::WrittenCatalog Install(const tools::CatalogDescription& description,
                                const std::vector<std::pair<std::string, Place>>& places = {}) {
    auto written = tools::WriteCatalog(description, Ostrel::Asset::Const::SavePath());
    for (const auto& [name, place] : places) Move(written, name, place);
    Ostrel::Asset::Addressable::Load();
    return written;
  }

  // The stored file name of the bundle `name` in `written`.
  static std::string StoredName(const tools::WrittenCatalog& written, const std::string& name) {
    for (const auto& package : written.packages->Packages)
      for (const auto& bundle : package->Bundles)
        if (bundle && bundle->Name == name) return Ostrel::Asset::Util::NameAddHash(bundle->Name, bundle->Hash);
    ADD_FAILURE() << "no bundle " << name;
    return {};
  }

  std::string CachePath(const tools::WrittenCatalog& written, const std::string& name) const {
    return Ostrel::Asset::Const::SavePath() + StoredName(written, name);
  }

  // The folder a content server serves ("Bundles/" under its root).
  std::string ServedRoot() const { return Dir() / "served"; }

  void Move(const tools::WrittenCatalog& written, const std::string& name, Place place) {
    const std::string from = CachePath(written, name);
    std::string to;
    switch (place) {
      case Place::Cache:
        return;
      case Place::Shipped:
        to = Ostrel::Asset::Const::StreamingAssetsPath() + StoredName(written, name);
        break;
      case Place::Served:
        to = ServedRoot() + "/" + StoredName(written, name);
        break;
      case Place::Nowhere:
        std::filesystem::remove(from);
        return;
    }
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::rename(from, to);
  }

  // RunUntil for work that waits on a loopback server: a short real pause before each
  // frame, at most about ten seconds. Use with useManualClock set to false before SetUp.
  bool RunUntilNetwork(const std::function<bool()>& done) {
    return RunUntil(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return done();
        },
        10000);
  }

  int ErrorCount(const std::string& text) {
    int n = 0;
    for (const auto& t : Log().Texts(engine::LogLevel::Error)) n += t == text;
    return n;
  }
  int InfoCount(const std::string& text) {
    int n = 0;
    for (const auto& t : Log().Texts(engine::LogLevel::Info)) n += t == text;
    return n;
  }
};

}  // namespace provider_testing
