import QtQuick
import Tavro

// A list's rows as a column of a page that scrolls: laid out like the page's
// other items and as tall as all its rows, but only the rows in the page's
// view (and a little around it) are made, so thousands of rows cost what a
// screenful does. It never scrolls itself; the page does.
//
//   Flickable { id: page; Column { PageList { page: page; model: …; delegate: … } } }
ListView {
    id: root
    // The page it scrolls with.
    required property Flickable page

    interactive: false
    // No current row: a list keeps its current row's delegate made wherever it is.
    currentIndex: -1
    implicitHeight: contentHeight
    // Where the list starts in the page's content, followed through the
    // items between them.
    readonly property real topInPage: {
        let y = 0
        for (let item = root; item && item !== page.contentItem; item = item.parent)
            y += item.y
        return y
    }
    // Negative margins narrow what the list makes to the part of it in the
    // page's view.
    displayMarginBeginning: -Math.max(0, Math.min(height, page.contentY - topInPage))
    displayMarginEnd: -Math.max(0, Math.min(height, topInPage + height - page.contentY - page.height))
    // A row added later is read in its place, as it is shown.
    ReadingOrder { target: root.contentItem }
    // Tab goes on through rows not made yet: the page follows it there.
    RevealFocus {
        flickable: root.page
        within: root.contentItem
    }
}
