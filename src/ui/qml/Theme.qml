pragma Singleton
import QtQuick

// Colours, type sizes and the symbol addresses shared by every view.
QtObject {
    readonly property color window: "#f4f4f6"
    readonly property color text: "#1d1d1f"
    readonly property color secondary: "#6e6e73"
    readonly property color tertiary: "#aeaeb2"
    readonly property color accent: "#0a7aff"
    readonly property color green: "#2fb350"
    readonly property color blue: "#0a7aff"
    readonly property color orange: "#f08a00"
    readonly property color separator: Qt.rgba(0, 0, 0, 0.1)
    readonly property color glass: Qt.rgba(1, 1, 1, 0.78)
    readonly property color glassBorder: Qt.rgba(0, 0, 0, 0.08)
    readonly property color hover: Qt.rgba(0, 0, 0, 0.07)

    readonly property int title2: 19
    readonly property int title3: 16
    readonly property int headline: 13
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int subheadline: 12
    readonly property int caption: 11

    function roleColor(role) {
        switch (role) {
        case "green": return green
        case "blue": return blue
        case "orange": return orange
        case "accent": return accent
        }
        return secondary
    }

    // image://symbol/<name>/<aarrggbb>
    function symbol(name, color) {
        var c = Qt.color(color)
        function hex(v) { var h = Math.round(v * 255).toString(16); return h.length < 2 ? "0" + h : h }
        return "image://symbol/" + name + "/" + hex(c.a) + hex(c.r) + hex(c.g) + hex(c.b)
    }
}
