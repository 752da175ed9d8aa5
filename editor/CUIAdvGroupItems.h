#pragma once

#include <string>
#include <vector>

#include "editor/CUIAdvBrowseable.h"
#include "engine/core/CHandleObject.h"
#include "zovm/base/CObject.h"

class CBrowser;
class CUITreeBrowser;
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

// An item of the "Groups" folder: one group, or none for the trailing
// "(New group)" item. Its name is shown as it is.
class CUIAdvGroupItem : public CUIAdvBrowseable {
 public:
  explicit CUIAdvGroupItem(CVXGroupQuery* itemGroup);
  CVXGroupQuery* GetGroup() const { return group; }

 private:
  CVXGroupQuery* group = nullptr;
};

// "CurMap/groups" and "CurMap/groups/<key>".
std::string GroupsFolderPath();
std::string GroupItemPath(const CVXGroupQuery* group);
// Puts the "Groups" folder first below the map item: one item per group of
// the groups registry, sorted by shown name, "(New group)" kept last.
void BuildGroupsFolder(CUITreeBrowser& tree, CUITreeBrowseable* mapItem);
// The folder of an explorer's tree; null without one.
CUITreeBrowseable* FindGroupsFolder(CBrowser* browser);
// A new group under the name, entered in the groups registry and listed in
// every explorer before "(New group)"; null without a registry.
CVXGroupQuery* NewGroup(const std::string& name);
// Deletes every group of the registry and takes their items out of every
// explorer; the scenario is modified.
void DeleteAllGroups(CUIAdvBrowseable* item);
