#pragma once
// Undo and redo of the cleaning steps (denoising, downsampling) on the cloud group.
//
// Each step replaced one cloud node by a filtered copy. Its entry keeps the node taken out (so the
// step can be undone) and knows the node put in its place by identity, so undo and redo always act on
// the cloud the step changed, even when another cloud carries the same name. When that node is no
// longer in the group (another tool replaced it) the child with the same identity key stands in.
//
// The history is bounded twice: by count (20 entries on both stacks together) and by the bytes of
// point data the entries keep alive, since each entry holds a whole cloud. The oldest entries go
// first, each with an info line; the newest entry of a stack is always kept, so the last step can be
// undone however large the cloud.
//
// Nodes are only replaced, never edited: arrays that the converted-scene cache's writers read stay
// untouched, and an entry dropped from the history releases its node only when nothing else holds it.
//
// Threads: GUI thread (the cloud group belongs to it).
#include "PreprocessUndoEntry.h"

#include <osg/Group>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace analysis {

struct PreprocessLimits {
    std::size_t maxEntries = 20;
    std::uint64_t maxBytes = 0; // 0: the default, a quarter of the machine's memory
};

// A quarter of the physical memory, at least 512 MiB.
std::uint64_t defaultPreprocessHistoryBytes();

using InfoLog = std::function<void(const std::string& line)>;

// Bytes of point data the entries of both stacks keep alive.
std::uint64_t preprocessHistoryBytes(const std::vector<PreprocessUndoEntry>& undoStack,
                                     const std::vector<PreprocessUndoEntry>& redoStack);

// A new step: `replaced` left the cloud group and `replacement` took its place. Empties the redo
// stack, pushes the entry on the undo stack and drops the oldest entries beyond the limits.
void recordPreprocessStep(std::vector<PreprocessUndoEntry>& undoStack,
                          std::vector<PreprocessUndoEntry>& redoStack, osg::Node* replaced,
                          osg::Node* replacement, const PreprocessLimits& limits = {},
                          const InfoLog& info = {});

enum class PreprocessMove {
    Nothing, // the source stack was empty
    Dropped, // the entry's cloud is gone from the group; the entry was discarded
    Applied, // the entry's node is back in the group
};

// Undo (from = undo stack, to = redo stack) or redo (the other way round): takes the newest entry of
// `from`, finds the node standing in its place in `group`, puts the entry's node there and pushes an
// entry for the node taken out on `to` (bounded as above). `name` receives the entry's node name.
PreprocessMove movePreprocessStep(std::vector<PreprocessUndoEntry>& from,
                                  std::vector<PreprocessUndoEntry>& to, osg::Group* group,
                                  const PreprocessLimits& limits = {}, const InfoLog& info = {},
                                  std::string* name = nullptr);

// A cloud node left the scene for good: drops every entry of its cloud (same identity key, or for a
// node without one, the entries placing that very node) from both stacks.
void dropPreprocessEntriesOf(std::vector<PreprocessUndoEntry>& undoStack,
                             std::vector<PreprocessUndoEntry>& redoStack, const osg::Node* removed);

} // namespace analysis
