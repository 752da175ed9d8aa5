#pragma once

// The formation classes: how many columns and rows a front line takes, how
// units of each script class spread over the parts of a shape, and the
// bonuses of standing in position. Read once from "data/formations.xml" by
// the game data load; not saved. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CVXSCRegistry;
class CVXScriptClass;

// The game's file.
inline constexpr char FORMATIONS_FILE[] = "data/formations.xml";
// The largest bonus a class may give.
inline constexpr i32 FORMATION_BONUS_MAX = 1000;

ZV_ERROR_WORD(ERR_FORM_BADXML, "FORM_BADXML");
ZV_ERROR_WORD(ERR_FORM_DUPLICATEFORMATIONCLASS, "FORM_DUPLICATEFORMATIONCLASS");
ZV_ERROR_WORD(ERR_FORM_UNKNOWNUNITCLASS, "FORM_UNKNOWNUNITCLASS");

// How units of one script class are spread: weights of the central block,
// the front line and the wings (not negative).
struct TVXFormationUnitClass {
  CVXScriptClass* scriptClass = nullptr;  // null: the entry had no "Name" and matches no unit
  i32 CentralBlock = 0;
  i32 FrontLine = 0;
  i32 Wings = 0;
};

// One formation class; the handler of its "Class" children while it is read.
struct TVXFormationClass final : public CXmlHandler {
  TVXFormationClass() = default;

  // A "Class" child becomes an entry; other children are skipped.
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;
  // Makes the entry of a "Class" element; inserted before the first entry of
  // its class or an ancestor, else appended. FORM_UNKNOWNUNITCLASS for a name
  // the registry lacks, FORM_BADXML for a negative weight (both dropped).
  TErrorId AddUnitClass(const TXmlElement& element, const CVXSCRegistry& registry);
  // The entry a script class follows: the first whose class is it or an ancestor.
  const TVXFormationUnitClass* FindUnitClass(const CVXScriptClass* scriptClass) const;

  std::vector<TVXFormationUnitClass> unitClasses;  // most specific first
  std::string Name;
  std::string Description;
  i32 Width = 1, Height = 1;                // columns and rows of one front-line block
  i32 OffsetFrontLineByY = 0;               // extra distance central block to front line
  i32 OffsetWingsByX = 0;                   // extra sideways distance of each wing
  i32 OffsetWingsByY = 0;                   // moves both wings' first row back
  i32 BonusAttack = 0;                      // added to the attack in position (0..1000)
  i32 BonusDefencePierce = 0;               // percent added to pierce defence (0..1000)
  i32 BonusDefenceSlash = 0;                // percent added to slash defence (0..1000)
  i32 BonusRange = 0;                       // percent added to the range (0..1000)
  const CVXSCRegistry* registry = nullptr;  // while its element is read
};

// The one table of formation classes; the handler of the load.
class CVXFormationTable : public CXmlHandler {
 public:
  CVXFormationTable() = default;

  // "Default" sets the default name; "FormationClass" makes a class (dropped
  // with every class before it when its name is empty or its size 0; dropped
  // when its name is taken); other elements are passed through.
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

  // Reads the file with the registry's classes: 0, FORM_BADXML (empty
  // default name: table emptied; no class), or the reader's error (what was
  // read stays).
  [[nodiscard]] TErrorId Load(const char* path, const CVXSCRegistry& registry);
  // The same from a text in memory (tools, tests).
  [[nodiscard]] TErrorId LoadText(std::string_view text, const CVXSCRegistry& registry);
  // Empties the table and the default name.
  void Clear();

  // Exact lookup by name; null when the table lacks it.
  TVXFormationClass* Find(const std::string& name) const;
  const std::string& GetDefaultName() const { return defaultName; }
  const std::map<std::string, std::unique_ptr<TVXFormationClass>>& GetClasses() const { return classes; }

 private:
  // Reads with the reader the parse callable fills, then checks the result.
  template <class TParse>
  TErrorId ReadWith(const CVXSCRegistry& registry, TParse&& parse);
  // The "FormationClass" element: its class, or the drop's answer.
  TErrorId AddFormationClass(TXmlElement& element);

  std::string defaultName;
  std::map<std::string, std::unique_ptr<TVXFormationClass>> classes;
  const CVXSCRegistry* loadingRegistry = nullptr;  // during a load
};

extern CVXFormationTable g_FormationTable;

// Loads g_FormationTable from the file with the game's classes (g_SCRegistry).
[[nodiscard]] TErrorId LoadFormationTable(const char* path);
