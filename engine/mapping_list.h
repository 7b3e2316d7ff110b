// The ordered list of every PortMapping the program runs, addressed by row index.
#pragma once

class PortMapping;

class MappingNode {
public:
    MappingNode* next;
    PortMapping* const mapping;
};

// Owns its nodes but never creates or destroys a PortMapping; deleteMapping and
// destroyAllMappings do that.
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

// Created at start-up, destroyed at shutdown; null before, after, and when it could not be made.
extern MappingList* mappingList;

void createMappingList();
PortMapping* getMapping(int index);
// The list takes ownership; should it have no room, the mapping is destroyed rather than left
// listening with nobody holding it.
void addMapping(PortMapping* mapping);
void deleteMapping(int index);
// Changes lanClients and moves every mapping's listener to the address it gives, as a change of
// local port would: counters and open connections stay.
void setLanClients(bool allowed);
// Every listener that could not open tries again; one that opens now says so among the events.
void retryClosedListeners();
void destroyAllMappings();
