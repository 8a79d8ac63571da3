import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// The trailing value of a form row as text, shortened at its end when the
// row is narrow.
Label {
    font.pointSize: Theme.body
    color: Theme.secondary
    elide: Text.ElideRight
    horizontalAlignment: Text.AlignRight
    Layout.fillWidth: true
}
