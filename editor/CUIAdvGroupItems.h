#pragma once

#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "zovm/base/CObject.h"

class CVXGroupQuery;

// What the explorer's "Groups" folder shows of the map's groups: each
// group's item key and shown name, and the members a group's page lists.

inline constexpr char GROUP_PAGE[] = "EditorIni/AdvGrpProps.ini";
inline constexpr char GROUPS_FOLDER_KEY[] = "groups";
inline constexpr char GROUPS_FOLDER_NAME[] = "Groups";
// The key of the trailing item that makes a new group.
inline constexpr char NEW_GROUP_KEY[] = "0";
inline constexpr char NEW_GROUP_NAME[] = "(New group)";
inline constexpr char UNNAMED_GROUP_NAME[] = "(Unnamed)";

// A group's key: a serial number given on first sight, from 1, never given
// twice in a run (a new group at the address of a deleted one gets a new
// key); 0 for none.
u64 GroupKeyOf(const CVXGroupQuery* group);
// The item key: the serial in decimal, NEW_GROUP_KEY for none.
std::string GroupItemKey(const CVXGroupQuery* group);
// Drops the group's serial; called before a group is deleted.
void ForgetGroupKey(const CVXGroupQuery* group);
// The translated "(New group)" for none, the group's registered name, or the
// translated "(Unnamed)" when it is not registered or its name is empty.
std::string GroupDisplayName(const CVXGroupQuery* group);
// The member handles that still give an object, in member order.
std::vector<THandle> ExistingGroupMembers(CVXGroupQuery& group);
