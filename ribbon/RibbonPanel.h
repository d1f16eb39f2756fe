#pragma once
// A titled group of tool buttons inside a ribbon category. Buttons fill columns: a large button
// takes a column of its own over the panel's whole height; small buttons stack into columns of
// as many rows as the layout style gives (three or two), top to bottom, then left to right.
// Other widgets (a spin box, a slider, a combo box) take the place of a small or a large button.
#include "RibbonLayout.h"
#include "RibbonToolButton.h"

#include <QFrame>
#include <QList>

class QAction;
class QGridLayout;
class QLabel;

class RibbonPanel : public QFrame {
    Q_OBJECT
public:
    explicit RibbonPanel(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);

    // Adds a button for the action at the end of the panel and returns it (owned by the panel).
    RibbonToolButton* addLargeAction(QAction* action);
    RibbonToolButton* addSmallAction(QAction* action);
    RibbonToolButton* addAction(QAction* action, RibbonToolButton::ButtonType type);

    // Adds a widget at the end of the panel in the place of a small button (one row, the row's
    // height at most) or of a large button (a column of its own, the panel's whole height). The
    // panel takes the widget over and returns it.
    QWidget* addSmallWidget(QWidget* widget);
    QWidget* addLargeWidget(QWidget* widget);
    // The panel's widgets that are not buttons, in the order they were added.
    QList<QWidget*> widgets() const;

    // The panel's button of an action, or null.
    RibbonToolButton* buttonForAction(const QAction* action) const;
    QList<RibbonToolButton*> buttons() const { return toolButtons; }
    QList<QAction*> panelActions() const;

    // Grid position of a button or widget (row, column), for checks of the layout.
    QPoint gridPosition(const QWidget* item) const;

    void applyLayout(const RibbonLayout& layout);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One place in the grid: a button or another widget, small (one row) or large (all rows).
    struct Item {
        QWidget* widget;
        bool large;
        bool button;
    };

    QWidget* addItem(QWidget* widget, bool large);
    void fitWidget(QWidget* widget, bool large) const;
    void relayout();

    QGridLayout* grid;
    QLabel* titleLabel;
    QList<RibbonToolButton*> toolButtons;
    QList<Item> items;
    RibbonLayout layout;
};
