#include "core/frame_hub.h"

#include <gtest/gtest.h>

#include "engine/player.h"
#include "engine/scene.h"
#include "testing/engine_harness.h"

namespace {
class FrameHubTest : public testing_support::EngineTest {};
}
