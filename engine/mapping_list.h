// The ordered list of every PortMapping the program runs, addressed by row index.
#pragma once

class PortMapping;

class MappingNode {
public:
    MappingNode* next;
    PortMapping* const mapping;
};

// Owns its nodes but never creates or destroys a PortMapping: whoever holds the list does that.
class MappingList {
public:
    MappingList() = default;
    ~MappingList() { clear(); }

    MappingList(const MappingList&) = delete;
    MappingList& operator=(const MappingList&) = delete;

    // Null for any index of count() or more.
    MappingNode* nodeAt(int index) const;
    int count() const;
    PortMapping* mappingAt(int index) const;
    // False, with the list unchanged, when no node could be made.
    bool append(PortMapping* mapping);
    // The mapping the node held is left alone.
    void removeAt(int index);
    void clear();

    MappingNode* head = nullptr;
};
