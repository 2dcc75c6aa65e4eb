// The dead properties of a resource, kept beside it: the file named like the resource in the
// folder kPropertyStoreName of the resource's folder, which holds each property as the element the
// client set (its namespaces declared). A folder's own properties thus lie in its parent, those of
// its entries inside it, so that a folder renamed or copied whole keeps its entries' properties.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace osken {

// By namespace name and local name: the property's element as XML.
using DeadProperties = std::map<std::pair<std::string, std::string>, std::string>;

bool IsPropertyStoreName(const std::string& name);
// The properties of the file or folder `path`; none when the store holds nothing for it.
DeadProperties LoadDeadProperties(const std::string& path);
// Stores them (written beside the old store file and renamed over it): 0 or the errno. No
// properties remove the store file.
int SaveDeadProperties(const std::string& path, const DeadProperties& properties);
// After a copy or a move of `from` to `to`: the properties go with it (a move takes them away).
void CopyDeadProperties(const std::string& from, const std::string& to);
void MoveDeadProperties(const std::string& from, const std::string& to);
void RemoveDeadProperties(const std::string& path);

}  // namespace osken
