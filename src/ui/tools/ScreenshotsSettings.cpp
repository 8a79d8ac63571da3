// The pictures of the settings window.

#include "ScreenshotScene.h"

namespace tavro::shots {

std::vector<Scene> settingsScenes()
{
    return {};
}

} // namespace tavro::shots
