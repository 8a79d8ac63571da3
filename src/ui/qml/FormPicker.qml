pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic

// A pop-up menu of texts in the app's colours, for the trailing side of a form
// row. Give it the row's label as its Accessible.name. A currentIndex of -1
// shows no choice.
ComboBox {
    id: root
    // As wide as its widest choice, so a choice never changes its size.
    implicitWidth: Math.ceil(widestChoice()) + leftPadding + rightPadding
    font.pointSize: Theme.body
    hoverEnabled: true
    leftPadding: 10
    rightPadding: 26
    implicitHeight: 26
    opacity: enabled ? 1 : 0.45

    FontMetrics {
        id: metrics
        font: root.font
    }
    function widestChoice(): real {
        const choices = root.model
        let widest = 0
        for (let i = 0; choices && i < choices.length; ++i)
            widest = Math.max(widest, metrics.advanceWidth(choices[i]))
        return widest
    }

    contentItem: Label {
        text: root.displayText
        font: root.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Canvas {
        x: root.width - width - 9
        y: (root.height - height) / 2
        width: 8
        height: 12
        contextType: "2d"
        property color ink: Theme.secondary
        onInkChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = ink
            ctx.lineWidth = 1.5
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.beginPath()
            ctx.moveTo(1, 4.5); ctx.lineTo(4, 1.5); ctx.lineTo(7, 4.5)
            ctx.moveTo(1, 7.5); ctx.lineTo(4, 10.5); ctx.lineTo(7, 7.5)
            ctx.stroke()
        }
    }
    background: Rectangle {
        radius: 6
        color: root.down ? Theme.controlPressed : root.hovered ? Theme.controlHover : Theme.control
        border.color: Theme.controlBorder
        border.width: 1
        FocusRing {
            shown: root.visualFocus
            cornerRadius: 6
        }
    }
    delegate: ItemDelegate {
        id: choice
        required property string modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: root.highlightedIndex === index
        font: root.font
        contentItem: Label {
            text: choice.modelData
            font: choice.font
            color: choice.highlighted ? Theme.textOnAccent : Theme.text
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 4
            color: choice.highlighted ? Theme.accentFill : "transparent"
        }
    }
    popup: Popup {
        y: root.height + 2
        width: Math.max(root.width, implicitContentWidth + leftPadding + rightPadding)
        padding: 4
        contentItem: ListView {
            implicitHeight: contentHeight
            clip: true
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
        }
        background: Rectangle {
            radius: 8
            color: Theme.control
            border.color: Theme.controlBorder
            border.width: 1
        }
    }
}
