#pragma once
// Two engine classes that sequence editors use and that have nothing of their own: the
// container asset of the editor state (`DirectorAsset`) and a marker component on particle
// objects shown in a preview (`PreviewParticleInfo`).

#include "engine/asset_object.h"
#include "engine/object.h"

namespace Ostrel::ActionSequencer {

class DirectorAsset : public engine::AssetObject {
 public:
  DirectorAsset();
};

class PreviewParticleInfo : public engine::Component {};

}  // namespace Ostrel::ActionSequencer

ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::DirectorAsset, "Ostrel.ActionSequencer.DirectorAsset",
                    engine::AssetObject);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::PreviewParticleInfo, "Ostrel.ActionSequencer.PreviewParticleInfo",
                    engine::Component);
