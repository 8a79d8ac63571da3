import QtQuick
import Tavro

Item {
    required property AppModelBridge bridge
}
