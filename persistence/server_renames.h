// What OK in "Servers" made of the names of the servers the list had as it opened, for the
// mappings that named them.
#pragma once

#include <map>
#include <string>

// Each name whose server has another now, to that one, and the name of each server deleted, to
// none. Names in UTF-8, as the list keeps them.
using ServerRenames = std::map<std::string, std::string>;

// The server a mapping names, after the renames: the new name of its server, none for one deleted
// (any server, in order); as it was for a server that kept its name, and for a name the list did
// not have, which reads as any already.
inline std::string renamedServer(const std::string& named, const ServerRenames& renames)
{
    auto found = renames.find(named);
    return found == renames.end() ? named : found->second;
}
