#pragma once
// What a test reads back from the model tree and the scene graph: the texts of an item's rows and
// the names of a group's children, in order. A null parent or group reads as empty.
#include <QStandardItem>
#include <QStringList>

#include <osg/Group>

#include <string>
#include <vector>

inline std::vector<std::string> childNames(const osg::Group* group) {
    std::vector<std::string> names;
    for (unsigned int i = 0; group && i < group->getNumChildren(); ++i)
        names.push_back(group->getChild(i)->getName());
    return names;
}

inline QStringList rowTexts(const QStandardItem* parent) {
    QStringList texts;
    for (int row = 0; parent && row < parent->rowCount(); ++row)
        texts << parent->child(row)->text();
    return texts;
}
