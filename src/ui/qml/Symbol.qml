import QtQuick
import QtQuick.Window

// A symbol of the app's own set, in one colour. Decorative, hidden from
// screen readers, unless it has a description.
Image {
    id: root
    property string name
    property string description
    property color color: Theme.text
    property real size: 16

    width: size
    height: size
    source: name ? Theme.symbol(name, color) : ""
    sourceSize.width: Math.ceil(size * Screen.devicePixelRatio)
    sourceSize.height: Math.ceil(size * Screen.devicePixelRatio)
    fillMode: Image.PreserveAspectFit
    smooth: true

    Accessible.role: Accessible.Graphic
    Accessible.name: description
    Accessible.ignored: description === ""
}
