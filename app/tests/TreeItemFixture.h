#pragma once
// Builds model-tree items the way the tree builders do, for tests that need a tree of a given shape.
#include "ModelTreeRoles.h"

#include <QStandardItem>
#include <QString>

// Appends a checked item of `type` (with its key and kind when given) under `parent`.
inline QStandardItem* addTreeItem(QStandardItem* parent, const QString& text, int type,
                                  const QString& key = {}, const QString& kind = {}) {
    auto* item = new QStandardItem(text);
    item->setData(type, ItemTypeRole);
    if (!key.isEmpty()) item->setData(key, ItemKeyRole);
    if (!kind.isEmpty()) item->setData(kind, ItemKindRole);
    item->setCheckable(true);
    item->setCheckState(Qt::Checked);
    parent->appendRow(item);
    return item;
}
