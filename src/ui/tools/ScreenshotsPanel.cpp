// The pictures of the menu-bar panel and the pairing panel.

#include "ScreenshotScene.h"

namespace tavro::shots {

// Each entry only stores its callback, which fills a SceneContext when the scene is made, long
// after this function has returned. So a callback may capture by value alone, and the order of
// calls inside it is the order in which the model gets its state.
std::vector<Scene> panelScenes()
{
    // Held by a shared pointer that the standby callback copies, so the session lives as long as
    // that scene does.
    const auto session = std::make_shared<IdleSession>();
    return {
        {"menu-no-phone.png", "MenuBarView", 320, 0, [](SceneContext&) {}},
        {"menu-syncing.png", "MenuBarView", 320, 0,
         [](SceneContext& c) {
             AppModel& m = c.model;
             // The calls below find the phone by this id, so it is paired before a session or an
             // upload names it.
             m.didPair(phone("pixel", "Pixel 8", kNow - std::chrono::hours(2)));
             m.sessionStarted("pixel");
             m.setPlan("pixel", 48, 1'284'000'000);
             m.uploadBegan("pixel", "a1", "PXL_20251231_221502123.mp4", 84'200'000, 31'400'000);
             m.uploadBegan("pixel", "b2", "PXL_20251231_221933456.jpg", 3'400'000, 1'100'000);
             m.updateLive("pixel", [](LiveSession& s) {
                 s.doneCount = 17;
                 // The keys are those given to uploadBegan above. With another key the speed would
                 // not reach the upload that the picture shows.
                 s.uploads["a1"].bytesPerSecond = 9'800'000;
                 s.uploads["b2"].bytesPerSecond = 2'600'000;
             });
         }},
        {"menu-standby.png", "MenuBarView", 320, 0,
         [session](SceneContext& c) {
             c.model.didPair(phone("pixel", "Pixel 8", std::nullopt));
             c.model.didPair(phone("galaxy", "Galaxy S24", kNow - std::chrono::hours(50)));
             // One picture, two states: the Pixel waits in standby on the idle session, while the
             // Galaxy, last seen 50 hours ago, is asked to sync without one.
             c.model.enterStandby("pixel", session);
             c.model.syncNow("galaxy");
         }},
        {"menu-offline.png", "MenuBarView", 320, 0,
         [](SceneContext& c) { c.model.didPair(phone("pixel", "Pixel 8", kNow - std::chrono::hours(26))); }},
        {"menu-error.png", "MenuBarView", 320, 0,
         [](SceneContext& c) {
             c.model.didPair(phone("pixel", "Pixel 8", kNow - std::chrono::minutes(20)));
             // Only the last error is set, so the bridge reports the text as dismissable. The next
             // scene sets the server error alone and gets the text without that.
             c.model.setLastError("PXL_20251231_221502123.mp4: The file couldn't be saved because the disk is full. "
                                  "Free up some space and sync again.");
         }},
        {"menu-server-error.png", "MenuBarView", 320, 0,
         [](SceneContext& c) {
             c.model.didPair(phone("pixel", "Pixel 8", kNow - std::chrono::minutes(20)));
             c.model.setServerError("The sync service stopped: Address already in use");
         }},
        {"menu-usb.png", "MenuBarView", 320, 0,
         [](SceneContext& c) {
             USBPhoneState a = usbPhone();
             a.importing = true;
             // The counts keep imported <= done <= runCount, here 85, 87 and 312: two of the files
             // gone through were not imported.
             a.done = 87;
             a.imported = 85;
             a.runCount = 312;
             a.bytesPerSecond = 24'500'000;
             a.current = "PXL_20251224_183005871.jpg";
             USBPhoneState b;
             b.id = "usb-2";
             b.name = "Galaxy A54";
             b.ready = true;
             b.total = 5120;
             b.newCount = 1234;
             b.newBytes = 6'400'000'000;
             b.message = "Imported 12 photos and 3 videos.";
             c.usb.list = {a, b};
             // Assigning the list tells nobody. The signal is what makes a bridge that follows
             // this source read the phones again.
             emit c.usb.phonesChanged();
         }},
        // Eight phones on a small screen: the panel is capped and its cards scroll.
        {"menu-capped.png", "MenuBarView", 320, 0,
         [](SceneContext& c) {
             c.model.didPair(
                 phone("long", "A phone with a very long name nobody would shorten", kNow - std::chrono::minutes(3)));
             // Seven phones, p1 to p7, join the long-named one to make eight. They were last seen
             // 5, 10 and so on up to 35 hours ago, so the cards differ.
             for (int i = 1; i < 8; ++i)
                 c.model.didPair(
                     phone("p" + std::to_string(i), "Pixel " + std::to_string(i), kNow - std::chrono::hours(i * 5)));
             // The session runs on the long-named phone and its file name is long too, so a single
             // card shows how both fit the 320 width.
             c.model.sessionStarted("long");
             c.model.uploadBegan("long", "a1", "PXL_20251231_221502123_with_a_long_name_from_a_burst.mp4", 84'200'000,
                                 31'400'000);
             c.properties.insert("maximumHeight", 560);
         }},
        {"pairing.png", "PairingPanel", 0, 32, [](SceneContext& c) { c.model.setServerPort(47813); }},
        {"pairing-server-error.png", "PairingPanel", 0, 32,
         [](SceneContext& c) { c.model.setServerError("The sync service couldn't start: Permission denied"); }},
    };
}

} // namespace tavro::shots
