// The ordered list of every PortMapping the program runs, addressed by row index.
#include "engine/mapping_list.h"

#include <new>

// Keeps the mappings in a singly linked list whose order is the row order. Lookups walk from head,
// so their cost grows with the row, and a removal moves every later row up by one. There is no
// lock here, so callers must keep changes and reads apart themselves.
MappingNode* MappingList::nodeAt(int index) const
{
    MappingNode* node = head;
    for (int step = 0; step < index && node != nullptr; ++step)
        node = node->next;
    return node;
}

int MappingList::count() const
{
    int nodes = 0;
    for (MappingNode* node = head; node != nullptr; node = node->next)
        ++nodes;
    return nodes;
}

PortMapping* MappingList::mappingAt(int index) const
{
    MappingNode* node = nodeAt(index);
    return node != nullptr ? node->mapping : nullptr;
}

bool MappingList::append(PortMapping* mapping)
{
    MappingNode* node = new (std::nothrow) MappingNode{nullptr, mapping};
    if (node == nullptr)
        return false;
    if (head == nullptr) {
        head = node;
        return true;
    }
    MappingNode* last = head;
    while (last->next != nullptr)
        last = last->next;
    last->next = node;
    return true;
}

void MappingList::removeAt(int index)
{
    if (head == nullptr)
        return;
    if (index == 0) {
        MappingNode* old = head;
        head = old->next;
        delete old;
        return;
    }
    // For an index equal to count(), previous is the last node but node is null, so both are
    // checked before anything is unlinked.
    MappingNode* node = nodeAt(index);
    MappingNode* previous = nodeAt(index - 1);
    if (node == nullptr || previous == nullptr)
        return;
    previous->next = node->next;
    delete node;
}

void MappingList::clear()
{
    while (head != nullptr) {
        MappingNode* old = head;
        // Read before the delete, which frees the node that next lives in.
        head = old->next;
        delete old;
    }
}
