#pragma once
// The model tree's item roles that the tools below the main window read and write: the window's
// tree (app/ModelTreeRoles.h) builds its items with them, and the slicing, drawing and dock tools
// find the selected slice's node through them (the view's currentSliceItem).
//
// A node item (cloud, slice, sketch) holds its scene node's user-data key (MyCustomedData) in
// ItemKeyRole as text; the node is found again by comparing that key, as UTF-8 bytes
// (treeItemKey), with the keys of the children of one scene group (findChildByKey).
#include <QStandardItem>

#include <string>

constexpr int ItemTypeRole = Qt::UserRole + 1; // int: the item's type (app/ModelTreeRoles.h)
constexpr int ItemKeyRole =
    Qt::UserRole + 2; // QString: node key, folder key or scene node name; unset on roots

// The item's type; 0 for a null item or an item without a type.
inline int treeItemType(const QStandardItem* item) {
    return item ? item->data(ItemTypeRole).toInt() : 0;
}

// The key the item holds, as the UTF-8 bytes scene user data and node names carry; empty for a null
// item and for the roots.
inline std::string treeItemKey(const QStandardItem* item) {
    return item ? item->data(ItemKeyRole).toString().toStdString() : std::string();
}
