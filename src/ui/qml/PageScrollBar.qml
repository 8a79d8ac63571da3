import QtQuick
import QtQuick.Controls.Basic

// The vertical scroll bar of a page or form: in sight whenever the content
// is taller than its view, so nothing hides below the edge unannounced.
ScrollBar {
    id: root
    policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    contentItem: Rectangle {
        implicitWidth: 6
        radius: 3
        color: root.pressed ? Theme.secondary : Theme.scrollThumb
    }
    background: null
}
