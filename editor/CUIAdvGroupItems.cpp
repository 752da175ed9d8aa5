#include "editor/CUIAdvGroupItems.h"

#include <algorithm>
#include <map>

#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "zovm/base/TextTranslator.h"

namespace {

struct TGroupSerials {
  std::map<const CVXGroupQuery*, u64> keys;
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
  const auto [at, added] = serials.keys.try_emplace(group, serials.next);
  if (added) ++serials.next;
  return at->second;
}

std::string GroupItemKey(const CVXGroupQuery* group) {
  return group ? std::to_string(GroupKeyOf(group)) : std::string(NEW_GROUP_KEY);
}

void ForgetGroupKey(const CVXGroupQuery* group) { GroupSerials().keys.erase(group); }

std::string GroupDisplayName(const CVXGroupQuery* group) {
  if (!group) return TranslateText(NEW_GROUP_NAME, "");
  std::string name;
  if (g_pGroupRegistry && !g_pGroupRegistry->GetName(group, name) && !name.empty()) return name;
  return TranslateText(UNNAMED_GROUP_NAME, "");
}

std::vector<THandle> ExistingGroupMembers(CVXGroupQuery& group) {
  std::vector<THandle> members;
  for (const THandle handle : group.GetList().handles) {
    if (HandleGet(handle)) members.push_back(handle);
  }
  return members;
}
