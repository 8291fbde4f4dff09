#ifndef VELIN_TREEWALK_P_H
#define VELIN_TREEWALK_P_H

#include "Velin/content.h"

#include <QPair>
#include <QVector>

#include <type_traits>

namespace Velin {

// What a tree walk does after visiting a node.
enum class WalkStep {
    Descend,      // go on into the node's children
    SkipChildren, // go on with the node's next sibling
    Stop,         // end the walk
};

// Visits `root` and every node below it in document order: a node before its
// children, children in list order, an encapsulated message as its node's
// only child. `visit(node, depth)` gets the depth below `root` (0 for root)
// and returns a WalkStep, or nothing to always descend. An explicit stack
// keeps deep trees from exhausting the call stack. The visitor may change
// the node it is given but not the lists of the nodes still to come.
template <typename Node, typename Visit>
void forEachNode(Node *root, Visit &&visit)
{
    static_assert(std::is_same_v<std::remove_const_t<Node>, Content>
                      || std::is_base_of_v<Content, std::remove_const_t<Node>>,
                  "forEachNode walks Content trees");
    using Visited = std::conditional_t<std::is_const_v<Node>, const Content, Content>;
    if (!root) {
        return;
    }
    QVector<QPair<Visited *, int>> pending{qMakePair(static_cast<Visited *>(root), 0)};
    while (!pending.isEmpty()) {
        const QPair<Visited *, int> entry = pending.takeLast();
        WalkStep step = WalkStep::Descend;
        if constexpr (std::is_void_v<std::invoke_result_t<Visit &, Visited *, int>>) {
            visit(entry.first, entry.second);
        } else {
            step = visit(entry.first, entry.second);
        }
        if (step == WalkStep::Stop) {
            return;
        }
        if (step == WalkStep::SkipChildren) {
            continue;
        }
        const QVector<Content *> children = entry.first->contents();
        for (int i = children.size() - 1; i >= 0; --i) {
            pending.append(qMakePair(static_cast<Visited *>(children.at(i)), entry.second + 1));
        }
    }
}

} // namespace Velin

#endif
