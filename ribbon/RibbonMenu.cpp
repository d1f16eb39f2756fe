#include "RibbonMenu.h"

#include <QWidgetAction>

RibbonMenu::RibbonMenu(QWidget* parent) : QMenu(parent) {}

RibbonMenu::RibbonMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

QWidgetAction* RibbonMenu::addWidget(QWidget* widget) {
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(widget);
    addAction(action);
    return action;
}
