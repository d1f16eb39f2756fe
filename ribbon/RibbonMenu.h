#pragma once
// A menu of the ribbon: a QMenu that can also hold widgets (spin boxes, sliders, small forms) as
// entries, for buttons whose action opens a few controls rather than a list of commands. Set it as
// an action's menu; ribbon and tool bar buttons of that action then open it from their arrow part.
#include <QMenu>

class QWidgetAction;

class RibbonMenu : public QMenu {
    Q_OBJECT
public:
    explicit RibbonMenu(QWidget* parent = nullptr);
    explicit RibbonMenu(const QString& title, QWidget* parent = nullptr);

    // Adds `widget` as one entry at the end of the menu, which takes it over; returns the entry's
    // action (owned by the menu).
    QWidgetAction* addWidget(QWidget* widget);
};
