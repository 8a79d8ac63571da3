#pragma once
// What a screen reader and a keyboard user get from a loaded view. The walk
// reads each shown item as the accessibility bridge (AT-SPI) does: through its
// QAccessibleInterface.
//
//   EXPECT_EQ(accessibilityProblems(view), QStringList());
//
// fails with one line per shown text or control without an accessible name,
// control that Tab cannot reach, or image that is neither named nor
// explicitly hidden (Accessible.ignored). Parts of a named control (the text and
// symbol inside a button) are covered by the control's name.
//
//   EXPECT_EQ(readingOrder(list), (QStringList{"Overview", "History"}));
//   EXPECT_EQ(readingOrderProblems(view), QStringList());
//
// readingOrder gives the names a screen reader reads under an item, in the
// order it reads them: through the accessibility interfaces, child by child,
// as the bridge hands them over. readingOrderProblems fails with one line per
// item read after one that is shown below it in the same column (a column
// beside is read after the one before it, whatever its height).

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <functional>
#include <vector>

namespace tavro::test {

namespace detail {

// The item's Accessible attached object, when QML made one.
inline QObject* accessibleAttached(QQuickItem* item)
{
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

inline bool isControl(QQuickItem* item)
{
    for (const char* type : {"QQuickAbstractButton", "QQuickComboBox", "QQuickSlider", "QQuickSpinBox",
                             "QQuickTextInput", "QQuickTextEdit"})
        if (item->inherits(type))
            return true;
    return false;
}

inline QString describe(QQuickItem* item)
{
    QString what = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty())
        what += " \"" + item->objectName() + "\"";
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        what += " showing \"" + text + "\"";
    const QString source = item->property("source").toString();
    if (!source.isEmpty())
        what += " of " + source;
    return what;
}

inline void walk(QQuickItem* item, bool covered, QStringList& problems)
{
    if (!item->isVisible())
        return;
    QObject* attached = accessibleAttached(item);
    const bool ignored = attached && attached->property("ignored").toBool();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    const QString name = iface ? iface->text(QAccessible::Name) : QString();
    const bool exposed = !ignored && iface && iface->role() != QAccessible::NoRole && !name.trimmed().isEmpty();

    if (isControl(item)) {
        if (!exposed)
            problems << describe(item) + ": a control without an accessible name";
        if (item->isEnabled() && !item->activeFocusOnTab())
            problems << describe(item) + ": a control Tab does not reach";
        covered = covered || exposed;
    } else if (!covered && item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
        if (!exposed && !ignored)
            problems << describe(item) + ": a text a screen reader does not see";
    } else if (!covered && item->inherits("QQuickImage") && !item->property("source").toString().isEmpty()) {
        if (!exposed && !ignored)
            problems << describe(item) + ": an image neither named nor hidden from screen readers";
    }
    for (QQuickItem* child : item->childItems())
        walk(child, covered, problems);
}

struct ReadItem {
    QString name;
    QRect rect;
    QAccessibleInterface* iface;
};

// A named control is read by its name; its parts are not read again.
inline bool readsAsOne(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::EditableText:
        return true;
    default:
        return false;
    }
}

inline void read(QAccessibleInterface* iface, std::vector<ReadItem>& out)
{
    if (!iface || iface->state().invisible)
        return;
    const QString name = iface->text(QAccessible::Name);
    const bool named = !name.trimmed().isEmpty() && iface->role() != QAccessible::NoRole;
    if (named)
        out.push_back({name, iface->rect(), iface});
    if (named && readsAsOne(iface->role()))
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        read(iface->child(i), out);
}

// From the item, or the nearest items under it that a screen reader knows.
inline void readFrom(QQuickItem* item, std::vector<ReadItem>& out)
{
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item))
        return read(iface, out);
    for (QQuickItem* child : item->childItems())
        readFrom(child, out);
}

inline std::vector<ReadItem> readItems(QQuickItem* root)
{
    QAccessible::setActive(true);
    std::vector<ReadItem> out;
    if (root)
        readFrom(root, out);
    return out;
}

inline bool isWithin(QAccessibleInterface* inner, QAccessibleInterface* outer)
{
    for (QAccessibleInterface* p = inner; p; p = p->parent())
        if (p == outer)
            return true;
    return false;
}

} // namespace detail

inline QStringList readingOrder(QQuickItem* root)
{
    QStringList names;
    for (const auto& item : detail::readItems(root))
        names << item.name;
    return names;
}

inline QStringList readingOrderProblems(QQuickItem* root)
{
    QStringList problems;
    const auto items = detail::readItems(root);
    for (std::size_t i = 1; i < items.size(); ++i) {
        const auto& before = items[i - 1];
        const auto& after = items[i];
        if (detail::isWithin(after.iface, before.iface) || detail::isWithin(before.iface, after.iface))
            continue;
        const bool sameColumn = after.rect.left() < before.rect.right() && before.rect.left() < after.rect.right();
        if (sameColumn && after.rect.bottom() < before.rect.top())
            problems << "\"" + after.name + "\" is read after \"" + before.name + "\" but shown above it";
    }
    return problems;
}

inline QStringList accessibilityProblems(QQuickItem* root)
{
    // Controls and labels set their names only once a screen reader is there.
    QAccessible::setActive(true);
    QStringList problems;
    if (root)
        detail::walk(root, false, problems);
    return problems;
}

// The items that take the focus, in order, as Tab is pressed from the
// window's current focus; stops when the first comes round again. Each is
// handed to atEach while it has the focus (to look for its focus ring).
inline std::vector<QQuickItem*> tabChain(QQuickWindow& window, const std::function<void(QQuickItem*)>& atEach = {},
                                         int limit = 50)
{
    std::vector<QQuickItem*> chain;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* focused = window.activeFocusItem();
        if (!focused || (!chain.empty() && focused == chain.front()))
            break;
        chain.push_back(focused);
        if (atEach)
            atEach(focused);
    }
    return chain;
}

} // namespace tavro::test
