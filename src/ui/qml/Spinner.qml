import QtQuick

// An indeterminate progress indicator: a turning arc.
Item {
    id: root
    property real size: 28
    property color color: Theme.secondary
    property color trackColor: Theme.track

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: canvas
        // The arc is drawn once: draw it again in a new scheme or colour.
        readonly property color track: root.trackColor
        readonly property color arc: root.color
        onTrackChanged: requestPaint()
        onArcChanged: requestPaint()
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = width / 2 - 2
            ctx.lineWidth = 3
            ctx.lineCap = "round"
            ctx.strokeStyle = canvas.track
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = canvas.arc
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, Math.PI / 3)
            ctx.stroke()
        }
        SteadyTurn {
            target: canvas
            period: 900
            running: root.visible
        }
    }
}
