#pragma once
// Roles, item types and fixed keys of the model tree in the dock "模型". Every part of the window
// that reads or builds tree items uses these: the branch rebuilds, the context panel, the Delete
// key, the deletions, the slicing and sketch actions, and the segmentation and feature branches.
//
// The type and key roles, and how a node item finds its node, are in scene/TreeItemRoles.h, where the
// tools below the window read them too. Items are recreated on every rebuild, so never keep a
// pointer to one across a rebuild.
#include "scene/TreeItemRoles.h"

#include <QStandardItem>
#include <QString>

#include <string>

// Item data roles besides ItemTypeRole (a TreeItemType) and ItemKeyRole.
constexpr int ItemKindRole =
    Qt::UserRole + 3; // QString, segment items only: "plane", "cylinder", "remaining"

// Item types. 13 and 15 each serve a root and its folders; the root is the one without a key.
enum TreeItemType : int {
    SketchRootItem = 3,          // "草图"
    CloudRootItem = 4,           // "点云"
    SliceRootItem = 5,           // "切片"
    SketchItem = 10,             // a child of the sketch group
    CloudItem = 11,              // a child of the cloud group
    SliceItem = 12,              // a child of the slice group
    SegmentationFolderItem = 13, // root "分割结果", folders "平面 [n个]", "圆柱 [n个]"
    SegmentItem = 14,            // a plane or cylinder segment, or "未分类点"
    FeatureFolderItem = 15,      // root "特征点", folders "屋脊点 [n条]", "柱础点 [n根]"
    FeatureItem = 16,            // one ridge point or column base
};

// Keys of the segmentation and feature folders, kinds of segment items.
constexpr char SegmentationPlaneFolderKey[] = "seg_folder_plane";
constexpr char SegmentationCylinderFolderKey[] = "seg_folder_cylinder";
constexpr char FeatureRidgeFolderKey[] = "feature_folder_ridge";
constexpr char FeatureColumnFolderKey[] = "feature_folder_column";
constexpr char RemainingSegmentKey[] = "remaining";
constexpr char PlaneSegmentKind[] = "plane";
constexpr char CylinderSegmentKind[] = "cylinder";
constexpr char RemainingSegmentKind[] = "remaining";

// Names of the scene nodes the segmentation and feature items switch: groups in the segmentation
// group, the remaining points as its last child, and the marker group in the sketch group whose
// children are named like the feature items' keys.
constexpr char SegmentPlanesNodeName[] = "_seg_planes_";
constexpr char SegmentCylindersNodeName[] = "_seg_cylinders_";
constexpr char RemainingNodeName[] = "Remaining";
constexpr char FeatureRootNodeName[] = "_feature_root_";
constexpr char FeatureRidgeNamePart[] = "_feature_ridge_";
constexpr char FeatureColumnNamePart[] = "_feature_col_";
