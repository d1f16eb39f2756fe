#pragma once
// The projected slice on the canvas: its thinned points drawn as small blue dots, one highlighted
// point ringed in red, and the point source of snapping, wall fitting, the automatic sketch and the
// write-back height. Coordinates are canvas x/y/z (metres, see draw2d/CanvasPoints.h).
//
// Drawing: the dots are burnt straight into an image of the exposed device area in one pass over
// the points and the image is drawn once, so a repaint costs one transform per point instead of one
// painter call per point; the item also paints into a device-coordinate cache, so panning reuses
// the cached picture. Owned by the canvas scene.
#include "CanvasPoints.h"

#include <QGraphicsItem>

class PointCloudItem : public QGraphicsItem {
public:
    PointCloudItem(const draw2d::CanvasPointList& displayPoints, const draw2d::CanvasPointList& allPoints,
                   QGraphicsItem* parent = nullptr);
    ~PointCloudItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Stores the index and repaints when it changed; -1 for none. An index outside the display
    // points is stored but draws no ring.
    void setHighlightIndex(int index);
    int highlightIndex() const { return highlight; }

    const draw2d::CanvasPointList& displayPoints() const { return display; }
    const draw2d::CanvasPointList& allPoints() const { return all; }

    static constexpr float DotRadius = 0.003f; // metres
    static constexpr float RingRadius = 0.18f; // 60 dot radii
    static constexpr float RingPenWidth = 0.01f;

private:
    draw2d::CanvasPointList display;
    QRectF bounds;
    draw2d::CanvasPointList all;
    int highlight = -1;
};
