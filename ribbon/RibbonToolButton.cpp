#include "RibbonToolButton.h"

#include <QAction>
#include <QActionEvent>
#include <QFontMetrics>
#include <QMenu>

#include <algorithm>
#include <cstdlib>

RibbonToolButton::RibbonToolButton(QAction* action, ButtonType buttonType, QWidget* parent)
    : QToolButton(parent), type(buttonType) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setDefaultAction(action);
    setObjectName(action->objectName());
    if (action->menu()) setPopupMode(QToolButton::MenuButtonPopup);
    applyLayout(layout);
}

void RibbonToolButton::applyLayout(const RibbonLayout& newLayout) {
    layout = newLayout;
    // Never narrower than the size hint (no set minimum width, which would replace the hint as the
    // layouts' lower bound): a page too wide for the window scrolls instead of eliding labels.
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (type == LargeButton) {
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        setIconSize(QSize(layout.largeIconSize, layout.largeIconSize));
        setFixedHeight(layout.buttonAreaHeight);
    } else {
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setIconSize(QSize(layout.smallIconSize, layout.smallIconSize));
        setFixedHeight(layout.smallButtonHeight);
    }
    updateFromAction();
}

QSize RibbonToolButton::sizeHint() const {
    QSize hint = QToolButton::sizeHint();
    // A large button with a short label still gets room around its icon.
    if (type == LargeButton) hint.setWidth(std::max(hint.width(), layout.largeIconSize + 12));
    return hint;
}

void RibbonToolButton::updateFromAction() {
    const QAction* action = defaultAction();
    if (!action) return;
    QString label = action->iconText();
    if (type == LargeButton && layout.wordWrap)
        label = wrapText(label, fontMetrics(), 2 * layout.largeIconSize);
    if (text() != label) setText(label);
    updateGeometry();
}

void RibbonToolButton::actionEvent(QActionEvent* event) {
    QToolButton::actionEvent(event);
    // QToolButton copies the action's text back on every change of the action; wrap it again.
    if (event->type() == QEvent::ActionChanged && event->action() == defaultAction()) {
        if (event->action()->menu() && popupMode() == QToolButton::DelayedPopup)
            setPopupMode(QToolButton::MenuButtonPopup);
        updateFromAction();
    }
}

void RibbonToolButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateFromAction();
}

QString RibbonToolButton::wrapText(const QString& text, const QFontMetrics& metrics, int maxWidth) {
    if (text.size() < 2 || text.contains(QLatin1Char('\n')) || metrics.horizontalAdvance(text) <= maxWidth)
        return text;

    const int middle = text.size() / 2;
    int bestBlank = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(' ') &&
            (bestBlank < 0 || std::abs(i - middle) < std::abs(bestBlank - middle)))
            bestBlank = i;
    }
    if (bestBlank > 0 && bestBlank < text.size() - 1)
        return text.left(bestBlank) + QLatin1Char('\n') + text.mid(bestBlank + 1);

    // No usable blank: split where the wider of the two lines is narrowest; on a tie the first
    // line takes the extra character, as a reader expects.
    int bestSplit = 1;
    int bestWidth = -1;
    for (int split = 1; split < text.size(); ++split) {
        if (text.at(split).isLowSurrogate()) continue;
        const int width =
            std::max(metrics.horizontalAdvance(text.left(split)), metrics.horizontalAdvance(text.mid(split)));
        if (bestWidth < 0 || width <= bestWidth) {
            if (width == bestWidth && split > middle + 1) continue;
            bestWidth = width;
            bestSplit = split;
        }
    }
    return text.left(bestSplit) + QLatin1Char('\n') + text.mid(bestSplit);
}
