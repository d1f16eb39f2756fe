#pragma once
// One cloud node replaced by denoising or downsampling, kept so the step can be undone.
#include <osg/Node>
#include <osg/observer_ptr>
#include <osg/ref_ptr>

#include <cstddef>
#include <string>

struct PreprocessUndoEntry {
    std::string nodeName;         // UTF-8 name of the replaced cloud node (its replacement has the same)
    osg::ref_ptr<osg::Node> node; // the node taken out of the cloud group; kept alive here
    // The node put in its place, which undoing (or redoing) the step takes out again. Found by
    // identity, not by name: two clouds may share a name.
    osg::observer_ptr<osg::Node> placed;
    // Identity key (MyCustomedData) of the cloud both nodes stand for; empty for a node without one.
    std::string key;
    std::size_t bytes = 0; // point data held by `node`
};
