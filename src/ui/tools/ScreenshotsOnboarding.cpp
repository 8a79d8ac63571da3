// The pictures of the onboarding window.

#include "ScreenshotScene.h"

namespace tavro::shots {

std::vector<Scene> onboardingScenes()
{
    return {};
}

} // namespace tavro::shots
