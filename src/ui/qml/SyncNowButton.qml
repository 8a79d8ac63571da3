import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// Asks one phone to sync now, with a short caption of what happened.
RowLayout {
    id: root
    required property AppModelBridge bridge
    property string deviceID
    property bool compact: false

    spacing: 8

    SyncNowPresenter {
        id: presenter
        bridge: root.bridge
        deviceID: root.deviceID
    }

    AppButton {
        objectName: "syncNowButton"
        text: qsTr("Sync Now")
        symbol: "arrow.triangle.2.circlepath"
        small: root.compact
        enabled: presenter.enabled
        onClicked: presenter.tap()
    }
    Label {
        id: caption
        objectName: "syncNowCaption"
        visible: text !== ""
        text: Theme.keepWordsWhole(presenter.caption)
        Accessible.role: Accessible.StaticText
        Accessible.name: presenter.caption
        font.pointSize: Theme.caption
        color: Theme.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true

        HoverHandler { id: hover }
        AppToolTip {
            objectName: "syncNowToolTip"
            shown: hover.hovered
            text: presenter.tooltip
        }
    }
}
