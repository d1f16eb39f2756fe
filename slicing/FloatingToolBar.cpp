/*
 * Builds the floating slice panel: two mutually exclusive checkable tool buttons with "水平面"
 * checked, a separator, a thickness edit limited by a validator to integers 1 to 2000, and a reset
 * button, stacked vertically. Its own slots only log clicks; the buttons and edit are public so
 * other code can connect to them.
 */
#include "FloatingToolBar.h"

#include "app/AppSettings.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

FloatingToolBar::FloatingToolBar(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      settings(&AppSettings::instance()) {
    // Object name by which styles or lookups can find the panel.
    setObjectName(QStringLiteral("FloatingToolBar"));

    xyPlaneButton = new QPushButton(QStringLiteral("水平面"), this);
    xyPlaneButton->setCheckable(true);
    xyPlaneButton->setChecked(true);
    threePointButton = new QPushButton(QStringLiteral("立面"), this);
    threePointButton->setCheckable(true);
    toolGroup = new QButtonGroup(this);
    // In an exclusive group, checking one button unchecks the other, so exactly one tool stays
    // checked.
    toolGroup->setExclusive(true);
    toolGroup->addButton(xyPlaneButton);
    toolGroup->addButton(threePointButton);

    auto* toolRow = new QHBoxLayout;
    toolRow->setSpacing(10);
    toolRow->addWidget(xyPlaneButton);
    toolRow->addWidget(threePointButton);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    thicknessEdit = new QLineEdit(this);
    // The validator is parented to the edit, which deletes it. Typing still passes through
    // intermediate text such as an empty field, and textChanged fires for it.
    thicknessEdit->setValidator(new QIntValidator(1, 2000, thicknessEdit));
    auto* thicknessRow = new QHBoxLayout;
    thicknessRow->addWidget(new QLabel(QStringLiteral("厚度(cm):"), this));
    thicknessRow->addWidget(thicknessEdit);

    resetButton = new QPushButton(QStringLiteral("重置"), this);

    // Passing this installs the layout on the panel, which takes ownership of the nested rows.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(toolRow);
    layout->addWidget(line);
    layout->addLayout(thicknessRow);
    layout->addWidget(resetButton);

    // These slots only write to the debug log.
    connect(xyPlaneButton, &QPushButton::clicked, this, &FloatingToolBar::onXYPlaneClicked);
    connect(threePointButton, &QPushButton::clicked, this, &FloatingToolBar::onThreePointClicked);
    connect(resetButton, &QPushButton::clicked, this, &FloatingToolBar::onResetClicked);
    connect(thicknessEdit, &QLineEdit::textChanged, this, &FloatingToolBar::onThicknessChanged);
}

void FloatingToolBar::onXYPlaneClicked() {
    qDebug() << "XY平面按钮被点击！";
}

void FloatingToolBar::onThreePointClicked() {
    qDebug() << "三点按钮被点击！";
}

void FloatingToolBar::onResetClicked() {
    qDebug() << "重置按钮被点击！";
}

void FloatingToolBar::onThicknessChanged(const QString&) {}

void FloatingToolBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
}
