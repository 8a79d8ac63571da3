import QtQuick
import QtQuick.Controls.Basic

// A name on one line: cut with "…" when it does not fit, the whole of it in a
// tooltip then.
Label {
    id: root
    elide: Text.ElideRight
    maximumLineCount: 1

    HoverHandler { id: hover }
    AppToolTip {
        objectName: "nameToolTip"
        shown: hover.hovered && root.truncated
        text: root.text
    }
}
