import QtQuick
import QtQuick.Layouts

// One page of the onboarding window: a column with its own spacing and top
// padding, the two centred in the page area. A page comes in from the trailing (right)
// edge while fading in and leaves towards the leading edge while fading out,
// in whichever direction the user goes.
Item {
    id: root
    default property alias content: column.data
    property alias spacing: column.spacing
    property real topPadding: 0
    readonly property bool moving: entering.running || leaving.running

    // The page has started to come in, moving or at once.
    signal entered(bool animated)

    visible: false

    function enter(animated: bool) {
        leaving.stop()
        visible = true
        if (animated) {
            x = width
            opacity = 0
            entering.restart()
        } else {
            x = 0
            opacity = 1
        }
        entered(animated)
    }
    function leave(animated: bool) {
        entering.stop()
        if (animated)
            leaving.restart()
        else
            visible = false
    }

    ParallelAnimation {
        id: entering
        NumberAnimation {
            target: root; property: "x"; to: 0
            duration: Theme.springDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.springCurve
        }
        NumberAnimation {
            target: root; property: "opacity"; to: 1
            duration: Theme.springDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.springCurve
        }
    }
    ParallelAnimation {
        id: leaving
        NumberAnimation {
            target: root; property: "x"; to: -root.width
            duration: Theme.springDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.springCurve
        }
        NumberAnimation {
            target: root; property: "opacity"; to: 0
            duration: Theme.springDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.springCurve
        }
        onFinished: root.visible = false
    }

    ColumnLayout {
        id: column
        objectName: "pageContent"
        y: root.topPadding + Math.max(0, (root.height - root.topPadding - implicitHeight) / 2)
        width: root.width
    }
}
