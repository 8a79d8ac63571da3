// The pictures of the main window.

#include "ScreenshotScene.h"

namespace tavro::shots {

std::vector<Scene> mainWindowScenes()
{
    return {};
}

} // namespace tavro::shots
