#include "FloatingToolBar.h"

#include "app/AppSettings.h"
#include "SlicingViewSupport.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(FloatingToolBar, AFramelessToolWindowWithTheToolChoiceThicknessAndReset) {
    FloatingToolBar panel;
    EXPECT_EQ(panel.settings, &AppSettings::instance());
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(panel.isVisible());

    EXPECT_EQ(panel.xyPlaneButton->text(), QStringLiteral("水平面"));
    EXPECT_TRUE(panel.xyPlaneButton->isCheckable());
    EXPECT_TRUE(panel.xyPlaneButton->isChecked());
    EXPECT_EQ(panel.threePointButton->text(), QStringLiteral("立面"));
    EXPECT_TRUE(panel.threePointButton->isCheckable());
    EXPECT_FALSE(panel.threePointButton->isChecked());
    EXPECT_EQ(panel.resetButton->text(), QStringLiteral("重置"));
    EXPECT_FALSE(panel.resetButton->isCheckable());
    EXPECT_TRUE(panel.toolGroup->exclusive());

    // Top to bottom: the two tool buttons, a sunken line, the thickness row, the reset button.
    auto* layout = qobject_cast<QVBoxLayout*>(panel.layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 4);
    EXPECT_EQ(layout->itemAt(0)->layout()->itemAt(0)->widget(), panel.xyPlaneButton);
    EXPECT_EQ(layout->itemAt(0)->layout()->itemAt(1)->widget(), panel.threePointButton);
    auto* line = qobject_cast<QFrame*>(layout->itemAt(1)->widget());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->frameShape(), QFrame::HLine);
    EXPECT_EQ(line->frameShadow(), QFrame::Sunken);
    auto* label = qobject_cast<QLabel*>(layout->itemAt(2)->layout()->itemAt(0)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("厚度(cm):"));
    EXPECT_EQ(layout->itemAt(2)->layout()->itemAt(1)->widget(), panel.thicknessEdit);
    EXPECT_EQ(layout->itemAt(3)->widget(), panel.resetButton);

    // One tool at a time.
    panel.threePointButton->click();
    EXPECT_TRUE(panel.threePointButton->isChecked());
    EXPECT_FALSE(panel.xyPlaneButton->isChecked());
}

TEST(FloatingToolBar, TheThicknessEditTakesWholeCentimetresOneKeyAtATime) {
    FloatingToolBar panel;
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.activateWindow();
    panel.thicknessEdit->setFocus();
    QSignalSpy changes(panel.thicknessEdit, &QLineEdit::textChanged);
    QTest::keyClicks(panel.thicknessEdit, QStringLiteral("150"));
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("1"));
    EXPECT_EQ(changes.at(1).at(0).toString(), QStringLiteral("15"));
    EXPECT_EQ(changes.at(2).at(0).toString(), QStringLiteral("150"));
    QTest::keyClicks(panel.thicknessEdit, QStringLiteral("ab-"));
    EXPECT_EQ(panel.thicknessEdit->text(), QStringLiteral("150"));
    QTest::keyClick(panel.thicknessEdit, Qt::Key_0); // 1500 is allowed, 15000 is not
    QTest::keyClick(panel.thicknessEdit, Qt::Key_0);
    EXPECT_EQ(panel.thicknessEdit->text(), QStringLiteral("1500"));
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(panel.thicknessEdit, Qt::Key_Backspace);
    EXPECT_EQ(panel.thicknessEdit->text(), QString()); // an empty text passes as it is
}

TEST(FloatingToolBar, ClicksOnlyReportThemselves) {
    FloatingToolBar panel;
    LogCapture log;
    panel.xyPlaneButton->click();
    panel.threePointButton->click();
    panel.resetButton->click();
    EXPECT_EQ(log.count(QtDebugMsg, QStringLiteral("XY平面按钮被点击！")), 1);
    EXPECT_EQ(log.count(QtDebugMsg, QStringLiteral("三点按钮被点击！")), 1);
    EXPECT_EQ(log.count(QtDebugMsg, QStringLiteral("重置按钮被点击！")), 1);
    EXPECT_EQ(log.size(), 3u);
}
