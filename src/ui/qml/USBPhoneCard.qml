import QtQuick
import QtQuick.Layouts
import Tavro

// A delegate of the bridge's USB cards: one attached phone on its own card,
// whose buttons act on that phone.
GlassCard {
    id: root
    required property AppModelBridge bridge
    required property string phoneID
    required property string title
    required property string subtitle
    required property string action
    required property real value
    required property real total
    required property string current
    required property string speedText
    required property string importTitle
    required property string message
    Layout.fillWidth: true

    USBImportCard {
        width: parent.width
        title: root.title
        subtitle: root.subtitle
        action: root.action
        value: root.value
        total: root.total
        current: root.current
        speedText: root.speedText
        importTitle: root.importTitle
        message: root.message
        onImportPressed: root.bridge.importUSB(root.phoneID)
        onStopPressed: root.bridge.stopUSB(root.phoneID)
    }
}
