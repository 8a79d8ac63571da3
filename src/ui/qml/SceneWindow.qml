import QtQuick
import QtQuick.Window
import Tavro

// A window of the app by id; its root view is loaded from contentSource and
// handed the bridge.
Window {
    id: window
    required property AppModelBridge bridge
    required property url contentSource

    color: Theme.window
    Loader {
        objectName: "sceneContent"
        anchors.fill: parent
        Component.onCompleted: setSource(window.contentSource, {bridge: window.bridge})
    }
}
