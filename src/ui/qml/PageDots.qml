pragma ComponentBehavior: Bound
import QtQuick

// Where the user is in a row of pages: one capsule per page, the current one
// wide and in the text colour. Moves with the pages' spring.
Row {
    id: root
    property int count: 0
    property int current: 0

    spacing: 7
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Page %1 of %2").arg(current + 1).arg(count)

    Repeater {
        model: root.count
        Rectangle {
            required property int index
            readonly property bool isCurrent: index === root.current

            objectName: "pageDot"
            width: isCurrent ? 18 : 7
            height: 7
            radius: height / 2
            color: isCurrent ? Theme.text : Theme.pageDot
            Behavior on width {
                NumberAnimation { duration: Theme.springDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.springCurve }
            }
            Behavior on color {
                ColorAnimation { duration: Theme.springDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.springCurve }
            }
        }
    }
}
