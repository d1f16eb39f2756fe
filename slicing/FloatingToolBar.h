#pragma once
// The floating slice panel: a small frameless tool window over the top-right corner of the 3D view
// while slicing is on. It chooses the slicing tool ("水平面" horizontal, "立面" three-point vertical),
// holds the slab thickness in centimetres and resets the three-point tool. The main window creates
// one, wires its widgets to the two tools and places it; the panel itself only reports clicks.
#include <QWidget>

class AppSettings;
class QButtonGroup;
class QLineEdit;
class QPushButton;

class FloatingToolBar : public QWidget {
    Q_OBJECT
public:
    // Creates (and loads) the shared settings record when nothing has created it yet.
    explicit FloatingToolBar(QWidget* parent = nullptr);

    AppSettings* settings = nullptr;
    QPushButton* xyPlaneButton = nullptr;    // "水平面", checkable, checked at start
    QPushButton* threePointButton = nullptr; // "立面", checkable
    QLineEdit* thicknessEdit = nullptr;      // centimetres, 1 to 2000
    QPushButton* resetButton = nullptr;      // "重置"
    QButtonGroup* toolGroup = nullptr;       // makes the two tool buttons exclusive

public slots:
    void onXYPlaneClicked();
    void onThreePointClicked();
    void onResetClicked();
    void onThicknessChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};
