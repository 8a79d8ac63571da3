// The pictures of the onboarding window: each of its five pages, the
// destination page with and without the phone paired on the way, the ready
// page with and without a system tray.

#include "ScreenshotScene.h"
#include "ui/onboarding/OnboardingPresenter.h"

namespace tavro::shots {
namespace {

// The window's steps walked to a page, handed to the view.
std::function<void(SceneContext&)> atPage(int page, bool paired = false, bool tray = true)
{
    return [page, paired, tray](SceneContext& c) {
        c.model.setServerPort(47813); // so the pairing page shows its code
        c.bridge.setTrayShown(tray);
        auto steps = std::make_shared<OnboardingPresenter>(c.model, OnboardingPresenter::Windows{});
        while (steps->step() < page && !(paired && steps->step() == OnboardingPresenter::connectPage))
            steps->triggerTrailing();
        if (paired) {
            c.model.didPair(phone("pixel", "Pixel 8", std::nullopt));
            steps->panelPaired({{"id", "pixel"}, {"name", "Pixel 8"}});
        }
        c.properties.insert(QStringLiteral("presenter"), QVariant::fromValue(steps.get()));
        c.keep.push_back(steps);
    };
}

} // namespace

std::vector<Scene> onboardingScenes()
{
    // The window keeps one size, its smallest.
    const QSize size = minimumWindowSize("onboarding");
    std::vector<Scene> scenes{
        {"onboarding-welcome.png", "OnboardingView", size.width(), 0, atPage(0)},
        {"onboarding-install.png", "OnboardingView", size.width(), 0, atPage(1)},
        {"onboarding-connect.png", "OnboardingView", size.width(), 0, atPage(2)},
        {"onboarding-destination.png", "OnboardingView", size.width(), 0, atPage(3)},
        {"onboarding-destination-paired.png", "OnboardingView", size.width(), 0, atPage(3, true)},
        {"onboarding-ready.png", "OnboardingView", size.width(), 0, atPage(4)},
        {"onboarding-ready-no-tray.png", "OnboardingView", size.width(), 0, atPage(4, false, false)},
    };
    for (Scene& scene : scenes)
        scene.height = size.height();
    return scenes;
}

} // namespace tavro::shots
