pragma Singleton
import QtQuick
import Tavro

// Colours, type sizes and the symbol addresses shared by every view. Each
// colour has one name and a light and a dark value, picked by Appearance.dark;
// views use these names only, never a colour of their own. Every text drawn
// in a colour stands out from what it is drawn on by 4.5:1 at least (3:1 for
// large titles); ThemeTest measures it on every view the screenshots show.
QtObject {
    readonly property bool dark: Appearance.dark

    // Surfaces
    readonly property color window: dark ? "#1e1e20" : "#f4f4f6"
    readonly property color card: dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.78)
    readonly property color cardBorder: dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.08)
    readonly property color separator: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.1)
    readonly property color hover: dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.07)
    // The frame of the panel when it pops up without window decoration.
    readonly property color panelBorder: dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.18)
    // Tooltips: a raised surface of their own.
    readonly property color tooltip: dark ? "#3a3a3d" : "#fdfdfd"
    readonly property color tooltipBorder: dark ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.18)
    readonly property color shadow: dark ? Qt.rgba(0, 0, 0, 0.3) : Qt.rgba(0, 0, 0, 0.035)
    // The main window's sidebar, its selected row, and what a sheet or dialog
    // stands on over the dimmed window.
    readonly property color sidebar: dark ? "#262628" : "#eaeaed"
    readonly property color selection: dark ? Qt.rgba(0.04, 0.52, 1, 0.3) : Qt.rgba(0.04, 0.48, 1, 0.16)
    readonly property color sheet: dark ? "#2c2c2e" : "#fbfbfc"
    readonly property color dim: dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(0, 0, 0, 0.22)
    // The empty part of a progress bar or spinner.
    readonly property color track: dark ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.09)
    // A QR code scans only dark on light, in both schemes.
    readonly property color codeBackground: "white"
    readonly property color codeBorder: Qt.rgba(0, 0, 0, 0.06)
    // The spinner on that light card while there is no code.
    readonly property color codeSpinner: "#6e6e73"
    readonly property color codeTrack: Qt.rgba(0, 0, 0, 0.08)

    // Text
    readonly property color text: dark ? "#f5f5f7" : "#1d1d1f"
    readonly property color secondary: dark ? "#a1a1a6" : "#68686d"
    readonly property color tertiary: dark ? "#6e6e73" : "#aeaeb2"
    // A scroll bar's handle, plain to see on the window.
    readonly property color scrollThumb: dark ? "#78787d" : "#8e8e93"

    // Bordered buttons; text and symbols on the accent colour.
    readonly property color control: dark ? "#3a3a3d" : "white"
    readonly property color controlHover: dark ? "#4a4a4e" : "#ebebef"
    readonly property color controlPressed: dark ? "#555559" : "#e4e4e8"
    readonly property color controlBorder: dark ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.14)
    readonly property color textOnAccent: "white"
    readonly property color focusRing: dark ? "#4aa3ff" : "#0a7aff"

    // Tints
    readonly property color accent: dark ? "#0a84ff" : "#0068d6"
    readonly property color blue: accent
    readonly property color green: dark ? "#32d74b" : "#1c7a32"
    readonly property color orange: dark ? "#ff9f0a" : "#a85100"
    readonly property color red: dark ? "#ff8078" : "#d70015"
    // What white titles stand on: a prominent button, a chosen menu entry, a
    // destructive answer. Deeper than the tints in the dark scheme, where
    // those are light enough to be read on the dark surfaces.
    readonly property color accentFill: dark ? "#0a6ed6" : accent
    readonly property color destructiveFill: dark ? "#c62828" : red

    // Page dots: the current one in the text colour, the others faint.
    readonly property color pageDot: Qt.rgba(secondary.r, secondary.g, secondary.b, 0.35)

    // Type sizes in points, after the desktop's font: body is its size.
    readonly property real baseSize: Appearance.fontSize
    readonly property real title: baseSize * 22 / 13
    readonly property real title2: baseSize * 19 / 13
    readonly property real title3: baseSize * 16 / 13
    readonly property real headline: baseSize
    readonly property real body: baseSize
    readonly property real callout: baseSize * 12 / 13
    readonly property real subheadline: baseSize * 12 / 13
    readonly property real caption: baseSize * 11 / 13
    readonly property real largeTitle: baseSize * 26 / 13

    // One spring-like motion for things that move together (pages and their
    // dots): about half a second, settling without overshoot, the curve of a
    // critically damped spring.
    readonly property int springDuration: 500
    readonly property var springCurve: [0.22, 0.13, 0.22, 1.0, 1, 1]

    function roleColor(role) {
        switch (role) {
        case "green": return green
        case "blue": return blue
        case "orange": return orange
        case "red": return red
        case "accent": return accent
        }
        return secondary
    }

    // A text to wrap as shown: a hyphen inside a word ("Wi-Fi", "check-in")
    // does not break, so a word never ends one line and starts the next.
    // Screen readers get the text as it was.
    function keepWordsWhole(text) {
        return text.replace(/(\w)-(?=\w)/g, "$1\u2011")
    }

    // image://symbol/<name>/<aarrggbb>
    function symbol(name, color) {
        var c = Qt.color(color)
        function hex(v) { var h = Math.round(v * 255).toString(16); return h.length < 2 ? "0" + h : h }
        return "image://symbol/" + name + "/" + hex(c.a) + hex(c.r) + hex(c.g) + hex(c.b)
    }
}
