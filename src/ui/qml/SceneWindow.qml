import QtQuick
import QtQuick.Window

// A window of the app by id; its root view is loaded from contentSource.
Window {
    id: window
    property url contentSource

    color: Theme.window
    Loader {
        anchors.fill: parent
        source: window.contentSource
    }
}
