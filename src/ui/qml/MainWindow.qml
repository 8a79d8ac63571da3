import QtQuick
import QtQuick.Controls.Basic
import Tavro

// The app's home: a sidebar of pages and phones beside the chosen page, and
// the pairing sheet over both. Made anew each time the window opens, so it
// starts on the Overview with no sheet.
Item {
    id: root
    required property AppModelBridge bridge

    // The window's default size.
    implicitWidth: 820
    implicitHeight: 560

    MainWindowPresenter {
        id: window
        objectName: "mainWindowPresenter"
        bridge: root.bridge
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: Theme.separator
        }

        Sidebar {
            presenter: window
            SplitView.minimumWidth: 200
            SplitView.preferredWidth: 220
        }

        // The page of the selection; a cleared selection shows the Overview.
        Item {
            id: detail
            objectName: "detail"
            SplitView.fillWidth: true
            // The Overview's three tiles with their margins.
            SplitView.minimumWidth: 530

            OverviewPane {
                objectName: "overviewPane"
                anchors.fill: parent
                visible: window.page === "overview"
                bridge: root.bridge
                onConnectPressed: window.showingPairing = true
            }
            QueuePane {
                objectName: "queuePane"
                anchors.fill: parent
                visible: window.page === "queue"
                bridge: root.bridge
            }
            HistoryPane {
                objectName: "historyPane"
                anchors.fill: parent
                visible: window.page === "history"
                bridge: root.bridge
            }
            DevicePane {
                objectName: "devicePane"
                anchors.fill: parent
                visible: window.page === "device"
                bridge: root.bridge
                deviceID: window.deviceID
                onRemoved: window.showOverview()
            }
        }
    }

    PairingSheet {
        id: sheet
        objectName: "pairingSheet"
        bridge: root.bridge
        visible: window.showingPairing
        onClosed: window.showingPairing = false
    }
}
