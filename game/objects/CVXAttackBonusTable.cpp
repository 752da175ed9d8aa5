// The attack bonus table: "data/bonus.xml" read, spread to subclasses, looked up.

#include "game/objects/CVXAttackBonusTable.h"

#include <algorithm>
#include <functional>
#include <string>

#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXScriptObj.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/FileTree.h"

#include "zovm/base/SyncGuard.h"

// Empty until LoadAttackBonusTable succeeds; lookups then answer ATTACK_BONUS_NONE.
CVXAttackBonusTable g_AttackBonusTable;

namespace {

// The reader's chunk size.
constexpr u32 BONUS_XML_CHUNK = 0x4000;

// The name is compared without regard to case. The value is returned still escaped and belongs to
// the element; null means the attribute is absent.
const char* BonusAttribute(const TXmlElement& element, const char* name) {
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (StrICmp(element.attributes[i].name, name) == 0) return element.attributes[i].value;
  }
  return nullptr;
}

}  // namespace

// Lists under every class the class itself at distance 0 and all classes below it. With C derived
// from B and B from A, walking up from C files it under C with 0, under B with 1 and under A with
// 2.
CVXAttackBonusTable::TDescendants CVXAttackBonusTable::CollectDescendants(const CVXSCRegistry& registry) {
  TDescendants out;
  // A chain longer than the registry holds classes would be a loop: the
  // registry refuses those, and the walk stops anyway.
  const u32 limit = registry.GetKeyCount() + 1;
  registry.ForEachClass([&](CVXScriptClass& scriptClass) {
    u32 distance = 0;
    for (const CVXScriptClass* up = &scriptClass; up && distance < limit; up = up->parent, ++distance) {
      out[up].push_back({&scriptClass, distance});
    }
  });
  return out;
}

size_t CVXAttackBonusTable::TPairHash::operator()(const TPairKey& key) const noexcept {
  const size_t a = std::hash<const void*>()(key.attacker);
  const size_t d = std::hash<const void*>()(key.defender);
  // The shifts treat the two sides differently, so swapping attacker and defender normally gives
  // another hash.
  return a ^ (d + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
}

void CVXAttackBonusTable::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  // The registry pointer is set only while ReadWith parses; without it class names could not be
  // resolved.
  if (!loadingRegistry || !element.name || StrICmp(element.name, "bonus") != 0) return;
  const char* attacker = BonusAttribute(element, "attacker");
  const char* defender = BonusAttribute(element, "defender");
  const char* bonus = BonusAttribute(element, "bonus");
  if (!attacker || !defender || !bonus) return;
  CVXScriptClass* attackerClass = loadingRegistry->FindClass(XmlUnescape(attacker).c_str());
  CVXScriptClass* defenderClass = loadingRegistry->FindClass(XmlUnescape(defender).c_str());
  const i32 percent = StrToInt(XmlUnescape(bonus).c_str());
  // A row with an unknown class or a negative percentage is skipped without failing the load; 0 is
  // a valid bonus.
  if (!attackerClass || !defenderClass || percent < 0) return;
  AddRow(attackerClass, defenderClass, percent);
}

void CVXAttackBonusTable::OnEndElement(CXmlReader& reader, TXmlElement& element) { (void)reader, (void)element; }

void CVXAttackBonusTable::AddRow(CVXScriptClass* attacker, CVXScriptClass* defender, i32 percent) {
  // A repeated pair keeps its first row. The later one is not added to the rows either, so it does
  // not spread to subclasses.
  if (!pairs.emplace(TPairKey{attacker, defender}, TPairEntry{percent, 0}).second) return;
  rows.push_back({attacker, defender, percent});
}

void CVXAttackBonusTable::Clear() {
  rows.clear();
  pairs.clear();
}

template <class TParse>
TErrorId CVXAttackBonusTable::ReadWith(const CVXSCRegistry& registry, TParse&& parse) {
  Clear();
  loadingRegistry = &registry;
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  // Parsing fills the rows through OnStartElement. On an error everything read so far is dropped,
  // so no partial table remains; spreading waits until all rows are known.
  const TErrorId err = parse(reader);
  loadingRegistry = nullptr;
  if (err) {
    Clear();
    return err;
  }
  Spread(registry);
  return nullptr;
}

TErrorId CVXAttackBonusTable::Load(const char* path, const CVXSCRegistry& registry) {
  return ReadWith(registry, [&](CXmlReader& reader) { return reader.ParseFile(path, BONUS_XML_CHUNK); });
}

TErrorId CVXAttackBonusTable::LoadText(std::string_view text, const CVXSCRegistry& registry) {
  // The buffer file takes a writable pointer, so the text is copied; the copy lives until the
  // parse has finished.
  std::string copy(text);
  return ReadWith(registry, [&](CXmlReader& reader) {
    CBufFile file(copy.data(), static_cast<u32>(copy.size()));
    return reader.Parse(file, BONUS_XML_CHUNK);
  });
}

void CVXAttackBonusTable::Spread(const CVXSCRegistry& registry) {
  const TDescendants descendants = CollectDescendants(registry);
  // Room for every pair the rows cover (at most every pair of classes), so
  // the table grows once.
  const u64 classCount = descendants.size();
  u64 covered = pairs.size();
  for (const TVXAttackBonusRow& row : rows) {
    const auto attackers = descendants.find(row.attacker);
    const auto defenders = descendants.find(row.defender);
    if (attackers != descendants.end() && defenders != descendants.end()) {
      // A row whose attacker has 3 classes and whose defender has 4, themselves included, adds 12.
      // Overlapping rows are counted twice, hence the cap at the square of the class count below.
      covered += static_cast<u64>(attackers->second.size()) * defenders->second.size();
    }
  }
  pairs.reserve(static_cast<size_t>(std::min(covered, classCount * classCount)));
  // Each pair keeps the distance of the row that gave it: rows name theirs
  // (0, never replaced), a closer row replaces a farther one, and of equally
  // close rows the earlier one stays.
  for (const TVXAttackBonusRow& row : rows) {
    const auto attackers = descendants.find(row.attacker);
    const auto defenders = descendants.find(row.defender);
    if (attackers == descendants.end() || defenders == descendants.end()) continue;
    for (const TDescendant& a : attackers->second) {
      for (const TDescendant& d : defenders->second) {
        // Steps on both sides add up. With C below B below A, a row A against X with 150 gives C
        // against X distance 2; a later row B against X with 200 has distance 1 and replaces it.
        const u32 distance = a.distance + d.distance;
        const auto [entry, added] =
            pairs.try_emplace(TPairKey{a.scriptClass, d.scriptClass}, TPairEntry{row.percent, distance});
        if (!added && distance < entry->second.distance) entry->second = TPairEntry{row.percent, distance};
      }
    }
  }
}

// A single exact lookup suffices because Spread has already stored the inherited pairs; parents
// are not walked here.
i32 CVXAttackBonusTable::GetClassBonus(const CVXScriptClass* attacker, const CVXScriptClass* defender) const {
  if (!attacker || !defender || pairs.empty()) return ATTACK_BONUS_NONE;
  const auto found = pairs.find(TPairKey{attacker, defender});
  return found == pairs.end() ? ATTACK_BONUS_NONE : found->second.percent;
}

i32 CVXAttackBonusTable::GetBonus(const CVXScriptObj& attacker, const CVXScriptObj& defender) const {
  return GetClassBonus(attacker.GetScriptClass(), defender.GetScriptClass());
}

TErrorId LoadAttackBonusTable(const char* path) {
  // Clearing comes before the registry test, so bonuses of an earlier load do not survive a failed
  // one.
  g_AttackBonusTable.Clear();
  if (!g_SCRegistry) return ERR_BADPARAMS;
  return g_AttackBonusTable.Load(path, *g_SCRegistry);
}
