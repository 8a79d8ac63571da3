#pragma once
// The application: one QML engine, the bridge to the model, the windows by
// id and the menu-bar extra. Launching starts the services before any view
// is made, so a phone is answered however long the views take.

#include <QObject>

#include <memory>

class QQmlApplicationEngine;

namespace tavro {

class AppModel;
class AppModelBridge;
class DesktopScheme;
class StatusTray;
class USBImporterSource;
class Updater;
class WindowRouter;

class TavroApp : public QObject {
    Q_OBJECT
public:
    // useTray: show a tray icon (else the panel is an ordinary window).
    TavroApp(AppModel& model, bool useTray, QObject* parent = nullptr);
    ~TavroApp() override;

    // The services, then the views and the windows shown at launch.
    void launch();
    // The model's services, then the updater, in that order.
    void startServices();
    // The menu-bar extra and the windows shown at launch: onboarding until it
    // is done, in front; the panel when there is no tray, once onboarding has
    // closed. Makes the menu-bar extra if launch has not.
    void showLaunchWindows();
    // Follows the desktop's tray (TrayHost), also before the views are made.
    void setTrayShown(bool shown);
    // Shows the panel (a second launch asks for it); false when nothing shows.
    bool showPanel();

    AppModelBridge& bridge() { return *bridge_; }
    WindowRouter& router() { return *router_; }
    // Null until the views are made.
    StatusTray* tray() { return tray_.get(); }
    // The app's updater, made and started on first use.
    Updater& updater();

private:
    void makeViews();

    AppModel& model_;
    bool useTray_;
    // Outlives the bridge and the views that point at it.
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<AppModelBridge> bridge_;
    std::unique_ptr<WindowRouter> router_;
    std::unique_ptr<DesktopScheme> scheme_;
    std::unique_ptr<StatusTray> tray_;
    std::unique_ptr<USBImporterSource> usbSource_;
};

} // namespace tavro
