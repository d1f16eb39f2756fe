/*
 * Keeps bounded undo and redo stacks of cloud replacement steps. recordPreprocessStep and
 * movePreprocessStep both build an entry with entryFor and push it through pushBounded, which
 * trims the receiving stack against count and byte limits taken over both stacks together.
 * movePreprocessStep finds the child to swap with standInIndex, first by the placed node's
 * identity and then by key, and puts the entry's node there. dropPreprocessEntriesOf purges a
 * cloud's entries from both stacks.
 */
#include "PreprocessHistory.h"

#include "CloudNodeFilters.h"

#include "scene/MyCustomedData.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace analysis {
namespace {

using Pellacord_Utils::keyOf;

PreprocessUndoEntry entryFor(osg::Node* takenOut, osg::Node* placed) {
    PreprocessUndoEntry entry;
    entry.nodeName = takenOut->getName();
    entry.node = takenOut;
    entry.placed = placed;
    entry.key = keyOf(takenOut);
    // The bytes are measured on the node taken out, because that is the node the entry keeps
    // alive.
    entry.bytes = nodeDataBytes(takenOut);
    return entry;
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    // Rounded to whole megabytes: 805306368 bytes print as "768 MB".
    std::snprintf(text, sizeof(text), "%.0f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

// Pushes `entry` on `stack` and drops the oldest entries of that stack while the history is over
// its limits, keeping the entry just pushed.
void pushBounded(std::vector<PreprocessUndoEntry>& stack, const std::vector<PreprocessUndoEntry>& other,
                 PreprocessUndoEntry entry, const PreprocessLimits& limits, const InfoLog& info) {
    stack.push_back(std::move(entry));
    const std::uint64_t maxBytes = limits.maxBytes ? limits.maxBytes : defaultPreprocessHistoryBytes();
    // The loop stops at one entry, so the entry just pushed survives even when it alone exceeds
    // the byte limit. The other stack is counted but never trimmed here.
    while (stack.size() > 1) {
        // The count is shared: with maxEntries 20 and 5 redo entries, the undo stack can hold at
        // most 15.
        const bool tooMany = stack.size() + other.size() > limits.maxEntries;
        const bool tooLarge = preprocessHistoryBytes(stack, other) > maxBytes;
        if (!tooMany && !tooLarge) break;
        if (tooLarge && info)
            info("预处理历史超过内存上限 " + megabytes(maxBytes) +
                 "，丢弃最早的一步: " + stack.front().nodeName);
        // The front is the oldest entry.
        stack.erase(stack.begin());
    }
}

// The child of `group` standing where the entry's node belongs: the node the step placed there, or,
// when that is gone, the child carrying the same identity key.
int standInIndex(osg::Group* group, const PreprocessUndoEntry& entry) {
    osg::ref_ptr<osg::Node> placed;
    if (entry.placed.lock(placed)) {
        // getChildIndex gives the child count for a node that is not a child, so the check below
        // rejects a placed node that has left this group.
        const unsigned int index = group->getChildIndex(placed.get());
        if (index < group->getNumChildren()) return int(index);
    }
    // An empty key never matches, so a node without an identity key is found only through its
    // placed pointer.
    if (osg::Node* keyed = entry.key.empty() ? nullptr : findChildByKey(group, entry.key))
        return int(group->getChildIndex(keyed));
    return -1;
}

} // namespace

std::uint64_t defaultPreprocessHistoryBytes() {
    // sysconf returns -1 on failure; physical is then 0, and the 512 MiB floor applies.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    const std::uint64_t physical =
        pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
    // A machine with 16 GiB gets 4 GiB, and one with 1 GiB gets the 512 MiB floor.
    return std::max<std::uint64_t>(physical / 4, std::uint64_t(512) << 20);
}

std::uint64_t preprocessHistoryBytes(const std::vector<PreprocessUndoEntry>& undoStack,
                                     const std::vector<PreprocessUndoEntry>& redoStack) {
    std::uint64_t bytes = 0;
    for (const PreprocessUndoEntry& entry : undoStack)
        bytes += entry.bytes;
    for (const PreprocessUndoEntry& entry : redoStack)
        bytes += entry.bytes;
    return bytes;
}

void recordPreprocessStep(std::vector<PreprocessUndoEntry>& undoStack,
                          std::vector<PreprocessUndoEntry>& redoStack, osg::Node* replaced,
                          osg::Node* replacement, const PreprocessLimits& limits, const InfoLog& info) {
    // A null node records nothing and leaves the redo stack as it was.
    if (!replaced) return;
    // A new step makes the steps on the redo stack unreachable.
    redoStack.clear();
    pushBounded(undoStack, redoStack, entryFor(replaced, replacement), limits, info);
}

PreprocessMove movePreprocessStep(std::vector<PreprocessUndoEntry>& from,
                                  std::vector<PreprocessUndoEntry>& to, osg::Group* group,
                                  const PreprocessLimits& limits, const InfoLog& info, std::string* name) {
    if (from.empty()) return PreprocessMove::Nothing;
    // The entry is popped before the lookup, so a Dropped entry is discarded rather than left to
    // fail again.
    PreprocessUndoEntry entry = std::move(from.back());
    from.pop_back();
    if (name) *name = entry.nodeName;
    const int index = group ? standInIndex(group, entry) : -1;
    if (index < 0 || !entry.node) return PreprocessMove::Dropped;
    // This reference keeps the outgoing node alive through replaceChild.
    osg::ref_ptr<osg::Node> current = group->getChild(unsigned(index));
    // The new entry places the node coming back, so undo and redo alternate on the same pair of
    // nodes. `from` is passed as the other stack for the shared limits.
    pushBounded(to, from, entryFor(current.get(), entry.node.get()), limits, info);
    group->replaceChild(current.get(), entry.node.get());
    return PreprocessMove::Applied;
}

void dropPreprocessEntriesOf(std::vector<PreprocessUndoEntry>& undoStack,
                             std::vector<PreprocessUndoEntry>& redoStack, const osg::Node* removed) {
    if (!removed) return;
    const std::string key = keyOf(removed);
    auto belongs = [&](const PreprocessUndoEntry& entry) {
        // With a key, every entry of that cloud goes, whichever node it placed.
        if (!key.empty()) return entry.key == key;
        osg::ref_ptr<osg::Node> placed;
        return entry.placed.lock(placed) && placed.get() == removed;
    };
    for (std::vector<PreprocessUndoEntry>* stack : {&undoStack, &redoStack})
        stack->erase(std::remove_if(stack->begin(), stack->end(), belongs), stack->end());
}

} // namespace analysis
