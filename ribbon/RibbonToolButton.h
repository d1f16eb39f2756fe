#pragma once
// A tool button of a ribbon panel, bound to one action. A large button takes the whole height of
// its panel (icon above, text below, the text on two lines when word wrap is on and it is wide);
// a small button takes one row (icon beside text). A button whose action has a menu opens it from
// its arrow part, while the button part still triggers the action.
#include "RibbonLayout.h"

#include <QToolButton>

class QAction;

class RibbonToolButton : public QToolButton {
    Q_OBJECT
public:
    enum ButtonType { LargeButton, SmallButton };
    Q_ENUM(ButtonType)

    RibbonToolButton(QAction* action, ButtonType type, QWidget* parent = nullptr);

    ButtonType buttonType() const { return type; }
    void applyLayout(const RibbonLayout& layout);
    // A large button is at least as wide as its icon plus a margin. Layouts never make a button
    // narrower than this hint (the minimum size hint is the same).
    QSize sizeHint() const override;

    // Breaks a large button's text into two lines when it is wider than maxWidth: at the blank
    // nearest the middle, else between the two characters that balance the line widths best
    // (Chinese texts have no blanks). Text that fits, or already holds a line break, is returned as is.
    static QString wrapText(const QString& text, const QFontMetrics& metrics, int maxWidth);

protected:
    void actionEvent(QActionEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateFromAction();

    ButtonType type;
    RibbonLayout layout;
};
