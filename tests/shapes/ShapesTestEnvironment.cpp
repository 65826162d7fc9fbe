// Shapes take their handle size from the UI scale, which the program sets at start-up.
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

namespace
{

class UiScaleEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { RES->setScale(1.0f); }
};

[[maybe_unused]] ::testing::Environment* const kUiScale
    = ::testing::AddGlobalTestEnvironment(new UiScaleEnvironment);

} // namespace
