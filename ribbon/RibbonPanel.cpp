#include "RibbonPanel.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

RibbonPanel::RibbonPanel(const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(title);
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    outer->addLayout(grid);
    outer->addStretch(1);
    titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("ribbonPanelTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    outer->addWidget(titleLabel);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    applyLayout(layout);
}

QString RibbonPanel::title() const {
    return titleLabel->text();
}

void RibbonPanel::setTitle(const QString& title) {
    titleLabel->setText(title);
    setWindowTitle(title);
}

RibbonToolButton* RibbonPanel::addLargeAction(QAction* action) {
    return addAction(action, RibbonToolButton::LargeButton);
}

RibbonToolButton* RibbonPanel::addSmallAction(QAction* action) {
    return addAction(action, RibbonToolButton::SmallButton);
}

RibbonToolButton* RibbonPanel::addAction(QAction* action, RibbonToolButton::ButtonType type) {
    auto* button = new RibbonToolButton(action, type, this);
    button->applyLayout(layout);
    toolButtons.append(button);
    items.append({button, type == RibbonToolButton::LargeButton, true});
    relayout();
    return button;
}

QWidget* RibbonPanel::addSmallWidget(QWidget* widget) {
    return addItem(widget, false);
}

QWidget* RibbonPanel::addLargeWidget(QWidget* widget) {
    return addItem(widget, true);
}

QWidget* RibbonPanel::addItem(QWidget* widget, bool large) {
    if (!widget) return nullptr;
    widget->setParent(this);
    items.append({widget, large, false});
    fitWidget(widget, large);
    relayout();
    widget->show();
    return widget;
}

void RibbonPanel::fitWidget(QWidget* widget, bool large) const {
    widget->setMaximumHeight(large ? layout.buttonAreaHeight : layout.smallButtonHeight);
}

QList<QWidget*> RibbonPanel::widgets() const {
    QList<QWidget*> result;
    for (const Item& item : items)
        if (!item.button) result.append(item.widget);
    return result;
}

RibbonToolButton* RibbonPanel::buttonForAction(const QAction* action) const {
    for (RibbonToolButton* button : toolButtons)
        if (button->defaultAction() == action) return button;
    return nullptr;
}

QList<QAction*> RibbonPanel::panelActions() const {
    QList<QAction*> result;
    for (RibbonToolButton* button : toolButtons)
        result.append(button->defaultAction());
    return result;
}

QPoint RibbonPanel::gridPosition(const QWidget* item) const {
    const int index = grid->indexOf(const_cast<QWidget*>(item));
    if (index < 0) return QPoint(-1, -1);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return QPoint(column, row);
}

void RibbonPanel::applyLayout(const RibbonLayout& newLayout) {
    layout = newLayout;
    static_cast<QVBoxLayout*>(QFrame::layout())
        ->setContentsMargins(layout.margin, layout.margin, layout.margin + 1, layout.loose ? 1 : 0);
    titleLabel->setVisible(layout.loose);
    titleLabel->setFixedHeight(layout.titleHeight);
    for (RibbonToolButton* button : toolButtons)
        button->applyLayout(layout);
    for (const Item& item : items)
        if (!item.button) fitWidget(item.widget, item.large);
    relayout();
}

void RibbonPanel::relayout() {
    for (const Item& item : items)
        grid->removeWidget(item.widget);
    int row = 0;
    int column = 0;
    for (const Item& item : items) {
        if (item.large) {
            if (row != 0) {
                ++column;
                row = 0;
            }
            grid->addWidget(item.widget, 0, column, layout.rows, 1, Qt::AlignTop);
            ++column;
        } else {
            grid->addWidget(item.widget, row, column, 1, 1, Qt::AlignLeft | Qt::AlignTop);
            if (++row == layout.rows) {
                row = 0;
                ++column;
            }
        }
    }
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->setRowMinimumHeight(r, r < layout.rows ? layout.smallButtonHeight : 0);
    updateGeometry();
}

void RibbonPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // A thin separator at the right edge parts this panel from the next one.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    const int x = width() - 1;
    painter.drawLine(x, 4, x, height() - 5);
}
