/*
 * Searches Qt Quick's visual tree by object name, depth first, with a parent before its children.
 * findItem returns the first match in that order, or null when nothing matches or the root is
 * null; findItems returns every match.
 */
#pragma once
// Finding the items of a loaded view by object name.

#include <QQuickItem>
#include <QString>

#include <vector>

namespace tavro::test {

inline void collectItems(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out)
{
    if (!item)
        return;
    if (item->objectName() == name)
        out.push_back(item);
    for (QQuickItem* child : item->childItems())
        collectItems(child, name, out);
}

inline std::vector<QQuickItem*> findItems(QQuickItem* root, const QString& name)
{
    std::vector<QQuickItem*> out;
    collectItems(root, name, out);
    return out;
}

inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    auto all = findItems(root, name);
    return all.empty() ? nullptr : all.front();
}

} // namespace tavro::test
