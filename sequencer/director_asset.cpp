/*
 * Builds the asset base from DirectorAsset's own type descriptor and its full name.
 */
#include "sequencer/director_asset.h"

namespace Ostrel::ActionSequencer {

DirectorAsset::DirectorAsset()
    : engine::AssetObject("", "", engine::TypeOf<DirectorAsset>(), engine::TypeOf<DirectorAsset>().FullName()) {}

}  // namespace Ostrel::ActionSequencer
