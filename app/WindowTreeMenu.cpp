// Main window: the model tree's context panel, a small frame of flat buttons built afresh for the
// item under the cursor at each right click. A button closes the panel and runs its action; the
// focus leaving the panel closes it without running anything.
#include "Window.h"

#include "ModelTreeRoles.h"
#include "ui_Window.h"

#include <QApplication>
#include <QFrame>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kPanelName = "TreeContextPanel";
constexpr int kPanelMargin = 8; // pixels kept between the panel and the window's edges

const char* const kPanelStyle =
    "#TreeContextPanel {  background-color: #ffffff;  border: 1px solid #9e9e9e;}"
    "#TreeContextPanel QPushButton {  min-width: 138px;  min-height: 28px;  "
    "padding: 4px 24px 4px 18px;  border: none;  text-align: left;  "
    "background-color: transparent;  color: #202020;}"
    "#TreeContextPanel QPushButton:hover {  background-color: #e6f0ff;  color: #111111;}";

} // namespace

QPoint Window::contextPanelPosition(const QPoint& requested, const QSize& panelSize,
                                    const QSize& windowSize) {
    const int x = std::max(kPanelMargin,
                           std::min(requested.x(), windowSize.width() - panelSize.width() - kPanelMargin));
    const int y = std::max(kPanelMargin,
                           std::min(requested.y(), windowSize.height() - panelSize.height() - kPanelMargin));
    return QPoint(x, y);
}

void Window::addContextButton(const QString& text, std::function<void()> action) {
    QFrame* panel = treeContextPanel;
    if (!panel) return;
    auto* button = new QPushButton(text, panel);
    button->setCursor(Qt::PointingHandCursor);
    panel->layout()->addWidget(button);
    treeContextPanelHasButton = true;
    QPointer<QFrame> guard(panel);
    connect(button, &QPushButton::clicked, this, [guard, action = std::move(action)] {
        // The panel goes first (it deletes itself later), so an action that opens a dialog does
        // not show it behind the panel.
        if (guard) guard->close();
        action();
    });
}

void Window::slotTreeMenu(QPoint pos) {
    QTreeView* view = ui->modelTreeView;
    if (!view || !treeModel) return;
    QModelIndex index = view->indexAt(pos);
    if (!index.isValid()) return;
    index = index.sibling(index.row(), 0);
    QStandardItem* item = treeModel->itemFromIndex(index);
    if (!item) return;

    // The clicked row becomes the current and only selected one; the actions below that work on the
    // current item (or the selected slice) therefore work on it.
    view->selectionModel()->setCurrentIndex(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    const int type = treeItemType(item);
    const QString keyText = item->data(ItemKeyRole).toString();
    const std::string key = treeItemKey(item);

    for (QFrame* old : findChildren<QFrame*>(QLatin1String(kPanelName)))
        old->close();

    auto* panel = new QFrame(this);
    panel->setObjectName(QLatin1String(kPanelName));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setFocusPolicy(Qt::StrongFocus);
    panel->setStyleSheet(QLatin1String(kPanelStyle));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    treeContextPanel = panel;
    treeContextPanelHasButton = false;

    const bool segmentFolder =
        type == SegmentationFolderItem && (keyText == QLatin1String(SegmentationPlaneFolderKey) ||
                                           keyText == QLatin1String(SegmentationCylinderFolderKey));
    if (type == CloudItem) {
        addContextButton(QStringLiteral("去噪"), [this, key] { denoiseCloudNode(key); });
        addContextButton(QStringLiteral("降采样"), [this, key] { downsampleCloudNode(key); });
        addContextButton(QStringLiteral("删除"), [this] { slotUnloadLodPoint(); });
    }
    if (segmentFolder)
        addContextButton(QStringLiteral("删除"), [this, keyText] { deleteSegmentFolder(keyText); });
    if (type == SegmentItem) {
        const QString kind = item->data(ItemKindRole).toString();
        addContextButton(QStringLiteral("删除"), [this, keyText, kind] { deleteSegment(keyText, kind); });
    }
    if (type == FeatureFolderItem && !keyText.isEmpty())
        addContextButton(QStringLiteral("删除"), [this, keyText] { deleteFeatureFolder(keyText); });
    if (type == FeatureItem) {
        // The item is looked up again when the button is clicked: a tree rebuild in between would
        // have deleted it, and then there is nothing to delete.
        const QPersistentModelIndex feature(index);
        addContextButton(QStringLiteral("删除"), [this, feature] {
            if (feature.isValid() && treeModel) deleteFeature(treeModel->itemFromIndex(feature));
        });
    }
    if (type == SliceItem) {
        addContextButton(QStringLiteral("生成草图"), [this] { slotGenerateCad(); });
        addContextButton(QStringLiteral("删除切片"), [this] { slotUnloadSlicePoint(); });
        addContextButton(QStringLiteral("导出切片点云"), [this] { saveSlicePoint(); });
    } else if (type == SketchItem) {
        addContextButton(QStringLiteral("编辑草图-3D绘制"), [this] { reEditCadFile(); });
        addContextButton(QStringLiteral("删除草图"), [this] { slotUnloadCAD(); });
        addContextButton(QStringLiteral("导出2D图纸"), [this] { saveCADPoint2DXF(); });
        addContextButton(QStringLiteral("导出3D图纸"), [this] { saveCADPoint3DXF(); });
    } else if (type == SliceRootItem) {
        addContextButton(QStringLiteral("一键生成所有切片草图"), [this] { slotGenerateMultiCad(); });
        addContextButton(QStringLiteral("批量删除所有切片"), [this] { slotBatchUnloadSlices(); });
    } else if (type == SketchRootItem) {
        addContextButton(QStringLiteral("一键导出所有2D图纸-拆分图层"), [this] { saveCAD2DXF_Layer_2D(); });
        addContextButton(QStringLiteral("一键导出所有3D图纸-拆分图层"), [this] { saveCAD2DXF_Layer_3D(); });
        addContextButton(QStringLiteral("批量删除所有草图"), [this] { slotBatchUnloadCADs(); });
    } else if (type == SegmentationFolderItem) {
        addContextButton(QStringLiteral("重置"), [this] { onResetSegmentation(); });
    }

    // The roots of clouds, slices and sketches.
    if (type <= SliceRootItem) {
        if (treeContextPanelHasButton) {
            auto* separator = new QFrame(panel);
            separator->setFrameShape(QFrame::HLine);
            separator->setFrameShadow(QFrame::Plain);
            separator->setStyleSheet(QStringLiteral("background: #d0d0d0; margin: 4px 8px;"));
            separator->setFixedHeight(1);
            layout->addWidget(separator);
        }
        addContextButton(QStringLiteral("展开"), [this] { slotTreeMenuExpand(false); });
        addContextButton(QStringLiteral("折叠"), [this] { slotTreeMenuCollapse(false); });
    }

    if (!treeContextPanelHasButton) {
        // The features root offers nothing.
        treeContextPanel = nullptr;
        panel->deleteLater();
        return;
    }

    panel->adjustSize();
    panel->move(contextPanelPosition(view->viewport()->mapTo(this, pos), panel->size(), size()));

    connect(qApp, &QApplication::focusChanged, panel, [panel](QWidget*, QWidget* now) {
        if (now && (now == panel || panel->isAncestorOf(now))) return;
        panel->close();
    });

    panel->show();
    panel->raise();
    panel->setFocus(Qt::OtherFocusReason);
}

void Window::slotTreeMenuExpand(bool) {
    const QModelIndex current = ui->modelTreeView->currentIndex();
    if (current.isValid()) ui->modelTreeView->expand(current.sibling(current.row(), 0));
}

void Window::slotTreeMenuCollapse(bool) {
    const QModelIndex current = ui->modelTreeView->currentIndex();
    if (current.isValid()) ui->modelTreeView->collapse(current.sibling(current.row(), 0));
}
