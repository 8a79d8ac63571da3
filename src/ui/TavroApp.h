#pragma once
// The application: one QML engine, the bridge to the model, the windows by
// id and the menu-bar extra. The services start once the event loop runs.

#include <QObject>

#include <memory>

class QQmlApplicationEngine;

namespace tavro {

class AppModel;
class AppModelBridge;
class DesktopScheme;
class StatusTray;
class USBImporterSource;
class WindowRouter;

class TavroApp : public QObject {
    Q_OBJECT
public:
    // useTray: show a tray icon (else the panel is an ordinary window).
    TavroApp(AppModel& model, bool useTray, QObject* parent = nullptr);
    ~TavroApp() override;

    // The windows shown at launch: onboarding until it is done; the panel
    // when there is no tray.
    void showLaunchWindows();
    // The model's services, then the updater, in that order.
    void startServices();

    AppModelBridge& bridge() { return *bridge_; }
    WindowRouter& router() { return *router_; }
    StatusTray& tray() { return *tray_; }

private:
    AppModel& model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<AppModelBridge> bridge_;
    std::unique_ptr<WindowRouter> router_;
    std::unique_ptr<DesktopScheme> scheme_;
    std::unique_ptr<StatusTray> tray_;
    std::unique_ptr<USBImporterSource> usbSource_;
};

} // namespace tavro
