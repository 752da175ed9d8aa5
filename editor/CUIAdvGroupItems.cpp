/*
 * Shows the map's groups as a folder of tree items in the explorers and creates or deletes groups
 * together with those items. The registry holds the groups themselves; this code gives each one a
 * session-wide serial number as its item key, so paths stay valid when a group is renamed. Changes
 * go to the registry first and then, by path, to every open explorer. A null group stands for the
 * "(New group)" placeholder, which is kept last.
 */
#include "editor/CUIAdvGroupItems.h"

#include <algorithm>
#include <map>

#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "zovm/base/TextTranslator.h"

namespace {

struct TGroupSerials {
  std::map<const CVXGroupQuery*, u64> keys;
  // Starts at 1, leaving 0 for the null group.
  u64 next = 1;
};

TGroupSerials& GroupSerials() {
  static TGroupSerials serials;
  return serials;
}

}  // namespace

u64 GroupKeyOf(const CVXGroupQuery* group) {
  if (!group) return 0;
  TGroupSerials& serials = GroupSerials();
  // Inserts when the group is unknown and otherwise finds the old entry: two groups get 1 and 2,
  // and asking for the first again still gives 1.
  const auto [at, added] = serials.keys.try_emplace(group, serials.next);
  if (added) ++serials.next;
  return at->second;
}

std::string GroupItemKey(const CVXGroupQuery* group) {
  return group ? std::to_string(GroupKeyOf(group)) : std::string(NEW_GROUP_KEY);
}

// Needed before a group is freed: a later group at the same address would otherwise inherit the
// old key. The number is not handed out again.
void ForgetGroupKey(const CVXGroupQuery* group) { GroupSerials().keys.erase(group); }

std::string GroupDisplayName(const CVXGroupQuery* group) {
  if (!group) return TranslateText(NEW_GROUP_NAME, "");
  std::string name;
  // GetName answers zero on success; a failed lookup and an empty name both fall through to the
  // unnamed text.
  if (g_pGroupRegistry && !g_pGroupRegistry->GetName(group, name) && !name.empty()) return name;
  return TranslateText(UNNAMED_GROUP_NAME, "");
}

std::vector<THandle> ExistingGroupMembers(CVXGroupQuery& group) {
  std::vector<THandle> members;
  for (const THandle handle : group.GetList().handles) {
    // Handles that no longer resolve are left out of the result, while the group's own list stays
    // unchanged.
    if (HandleGet(handle)) members.push_back(handle);
  }
  return members;
}

// --- The folder ------------------------------------------------------------------

CUIAdvGroupItem::CUIAdvGroupItem(CVXGroupQuery* itemGroup)
    : CUIAdvBrowseable(GroupDisplayName(itemGroup).c_str(), GROUP_PAGE, GroupItemKey(itemGroup).c_str(),
                       BROWSE_NAME_AS_IS),
      group(itemGroup) {}

std::string GroupsFolderPath() { return std::string(EXPLORER_MAP_KEY) + "/" + GROUPS_FOLDER_KEY; }

std::string GroupItemPath(const CVXGroupQuery* group) { return GroupsFolderPath() + "/" + GroupItemKey(group); }

void BuildGroupsFolder(CUITreeBrowser& tree, CUITreeBrowseable* mapItem) {
  if (!mapItem) return;
  auto* folder = new CUIAdvDeleteAllBrowseable(GROUPS_FOLDER_NAME, GROUPS_FOLDER_KEY, &DeleteAllGroups);
  (void)RegisterBrowseable(folder);
  folder->SetTreeBrowser(&tree);
  tree.InsertItem(folder, mapItem, BROWSE_FIRST_CHILD);
  const auto addLast = [&](CVXGroupQuery* group) {
    auto* item = new CUIAdvGroupItem(group);
    (void)RegisterBrowseable(item);
    item->SetTreeBrowser(&tree);
    // Walks to the last child each time, so items are added in registry order and the placeholder,
    // added after them, ends up last.
    CUITreeBrowseable* last = folder->GetFirstChild();
    while (last && last->GetNextSibling()) last = last->GetNextSibling();
    if (last) {
      tree.InsertItem(item, last, BROWSE_AFTER);
    } else {
      tree.InsertItem(item, folder, BROWSE_FIRST_CHILD);
    }
  };
  if (g_pGroupRegistry) {
    for (CVXGroupQuery* group : g_pGroupRegistry->GetQueries()) addLast(group);
  }
  addLast(nullptr);
  SortChildren(folder, true);
}

CUITreeBrowseable* FindGroupsFolder(CBrowser* browser) { return FindItemByPath(browser, GroupsFolderPath()); }

CVXGroupQuery* NewGroup(const std::string& name) {
  if (!g_pGroupRegistry) return nullptr;
  // The group is registered under its name before any item is made, because the item's constructor
  // reads its display text from the registry.
  CVXGroupQuery* group = CVXGroupQuery::Create();
  (void)g_pGroupRegistry->AddGroup(name, group);
  const std::string folder = GroupsFolderPath();
  InsertItemByPath(
      folder,
      [group](CUITreeBrowseable*) -> CUITreeBrowseable* {
        // Runs once per explorer, so every tree gets its own item for the one shared group.
        auto* item = new CUIAdvGroupItem(group);
        (void)RegisterBrowseable(item);
        return item;
      },
      EXPLORER_INSERT_BEFORE_LAST);
  // The item was put just before the placeholder; sorting now moves it to its place by name and
  // keeps the placeholder last.
  SortItemByPath(folder, true);
  return group;
}

void DeleteAllGroups(CUIAdvBrowseable* /*item*/) {
  if (g_pGroupRegistry) {
    // Copied before Clear, since the groups must still be reachable afterwards to be released.
    const std::vector<CVXGroupQuery*> groups = g_pGroupRegistry->GetQueries();
    g_pGroupRegistry->Clear();
    for (CVXGroupQuery* group : groups) {
      ForgetGroupKey(group);
      (void)group->Release();
    }
  }
  UpdateItemByPath(GroupsFolderPath(), [](CUITreeBrowseable* folder) {
    CUITreeBrowser* tree = folder->GetTreeBrowser();
    // Every child but the trailing "(New group)"; a current one hands the
    // selection to the folder.
    while (tree && folder->GetFirstChild() && folder->GetFirstChild()->GetNextSibling()) {
      RemoveItemIn(*tree, folder->GetFirstChild(), true);
    }
    // Nonzero, so the walk goes on to the next explorer.
    return 1;
  });
  // UpdateItemByPath does not set the modified mark, so it is set here.
  SetEditorModified();
}
