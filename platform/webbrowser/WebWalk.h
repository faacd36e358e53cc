#pragma once

// Walks a subtree in document order without recursion: pages nest as deep as they
// like, the stack of the process does not.

#include "WebDocument.h"

#include <utility>
#include <vector>

namespace web {

// enter(node) -> bool: false skips the node's children; leave(element) after them.
template <class Enter, class Leave>
void WalkTree(const Node* root, Enter&& enter, Leave&& leave)
{
    if (!root)
        return;
    std::vector<std::pair<const Node*, size_t>> stack;
    if (!enter(root) || !root->isElement())
        return;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        auto& top = stack.back();
        const auto& kids = top.first->asElement()->childNodes();
        if (top.second >= kids.size()) {
            const Node* done = top.first;
            stack.pop_back();
            leave(done);
            continue;
        }
        const Node* child = kids[top.second++];
        if (enter(child) && child->isElement())
            stack.emplace_back(child, 0);
        else if (child->isElement())
            continue;
    }
}

} // namespace web
