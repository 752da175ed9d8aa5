#pragma once

// The attack bonus table: for a pair of script classes (attacker, defender)
// the percentage a blow's or a splash's damage is scaled by, read from
// "data/bonus.xml" and spread to the subclasses of both sides. Not saved:
// the game data load reads it. Main thread only.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CVXSCRegistry;
class CVXScriptClass;
class CVXScriptObj;

// The percentage of a pair the table does not hold: no change.
inline constexpr i32 ATTACK_BONUS_NONE = 100;
// The game's file.
inline constexpr char ATTACK_BONUS_FILE[] = "data/bonus.xml";

// One row of the file, as read: attacker class, defender class, percentage.
struct TVXAttackBonusRow {
  CVXScriptClass* attacker = nullptr;
  CVXScriptClass* defender = nullptr;
  i32 percent = ATTACK_BONUS_NONE;
};

class CVXAttackBonusTable : public CXmlHandler {
 public:
  CVXAttackBonusTable() = default;

  // Every "bonus" element (names compared case-insensitively) is a row with
  // "attacker", "defender" (class names, exact) and "bonus" (decimal, not
  // negative); rows naming unknown classes or without a valid bonus are
  // skipped; of two rows of one pair the first stays. Other elements are ignored.
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

  // Adds a row as the file would (before spreading) unless its pair is there already.
  void AddRow(CVXScriptClass* attacker, CVXScriptClass* defender, i32 percent);
  // Empties the table (rows and spread pairs).
  void Clear();
  // Reads the file with the registry's classes, then spreads the rows. The
  // reader's error leaves the table empty.
  [[nodiscard]] TErrorId Load(const char* path, const CVXSCRegistry& registry);
  // The same from a text in memory (tools, tests).
  [[nodiscard]] TErrorId LoadText(std::string_view text, const CVXSCRegistry& registry);
  // Every row covers the pairs of the subclasses of both its classes; a pair
  // named by a row keeps it, and of two rows covering a pair through
  // ancestors the closer one wins (the smaller sum of the class distances;
  // at a tie, the row earlier in the file).
  void Spread(const CVXSCRegistry& registry);

  // The percentage for the pair; ATTACK_BONUS_NONE when the table lacks it.
  i32 GetClassBonus(const CVXScriptClass* attacker, const CVXScriptClass* defender) const;
  // The same for the objects' script classes.
  i32 GetBonus(const CVXScriptObj& attacker, const CVXScriptObj& defender) const;

  // The rows read, in file order (before spreading).
  const std::vector<TVXAttackBonusRow>& GetRows() const { return rows; }
  // Pairs the table answers (rows and spread values).
  size_t GetPairCount() const { return pairs.size(); }

 private:
  struct TPairKey {
    const CVXScriptClass* attacker;
    const CVXScriptClass* defender;
    bool operator==(const TPairKey&) const = default;
  };
  struct TPairHash {
    size_t operator()(const TPairKey& key) const noexcept;
  };

  // Reads with the reader's file, then spreads; the table is left empty on an error.
  template <class TParse>
  TErrorId ReadWith(const CVXSCRegistry& registry, TParse&& parse);

  // Hash maps for lookups only: their order never decides anything (the
  // spreading walks the rows and the registry's classes in their own order).
  struct TPairEntry {
    i32 percent;
    u32 distance;  // of the row that gave it: 0 for a pair a row names
  };
  using TPairPercents = std::unordered_map<TPairKey, TPairEntry, TPairHash>;
  struct TDescendant {
    CVXScriptClass* scriptClass;
    u32 distance;  // steps down from the class listing it
  };
  using TDescendants = std::unordered_map<const CVXScriptClass*, std::vector<TDescendant>>;
  // Every registered class under each of its ancestors (and itself), in the registry's order.
  static TDescendants CollectDescendants(const CVXSCRegistry& registry);

  const CVXSCRegistry* loadingRegistry = nullptr;  // the classes rows name while reading
  std::vector<TVXAttackBonusRow> rows;
  TPairPercents pairs;
};

// The game's table.
extern CVXAttackBonusTable g_AttackBonusTable;

// Empties the game's table, reads path with the running registry
// (g_SCRegistry; BADPARAMS without one) and spreads it; the reader's error
// (file missing or not parsed) leaves the table empty.
[[nodiscard]] TErrorId LoadAttackBonusTable(const char* path);
