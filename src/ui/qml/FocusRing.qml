import QtQuick

// The ring around a control that has the keyboard focus, drawn a pixel outside
// the control's background. Put it inside the background: FocusRing { shown: control.visualFocus }.
Rectangle {
    property bool shown: false
    property real cornerRadius: 6

    objectName: "focusRing"
    visible: shown
    anchors.fill: parent
    // A gap of one pixel keeps the ring apart from an accent-filled button.
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
}
