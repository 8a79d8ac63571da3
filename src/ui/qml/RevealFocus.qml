import QtQuick

// Scrolls a page so that a control reached with the keyboard inside it shows
// whole, a little clear of the edge: Tab never lands out of sight, and a
// list that makes only the rows in view then makes those after it.
//
//   RevealFocus { flickable: page }
QtObject {
    id: root
    required property Flickable flickable
    // Only a control inside this item is revealed.
    property Item within: flickable.contentItem

    function reveal(item: Item) {
        const page = root.flickable
        const top = page.originY - page.topMargin
        const last = page.originY + page.contentHeight + page.bottomMargin - page.height
        if (!item || last <= top)
            return
        let inside = false
        for (let p = item.parent; p; p = p.parent)
            if (p === root.within) { inside = true; break }
        if (!inside)
            return
        const place = item.mapToItem(page.contentItem, 0, 0)
        if (place.y < page.contentY)
            page.contentY = Math.max(top, place.y - 8)
        else if (place.y + item.height > page.contentY + page.height)
            page.contentY = Math.min(last, place.y + item.height - page.height + 8)
    }

    readonly property Connections watcher: Connections {
        target: root.flickable.Window.window
        function onActiveFocusItemChanged() { root.reveal(root.flickable.Window.activeFocusItem) }
    }
}
