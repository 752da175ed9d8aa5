#pragma once

#include <memory>
#include <string>

#include "editor/CMapLabelsPanel.h"
#include "editor/CUIAdvBrowseable.h"

class CUIComboBox;

// The top item of a scenario's explorer and its page: on tab 1 the game's
// description (name, author, description, victory condition and threshold,
// single-player only) with three settings of the map (user art, no fog, no
// exploration); on tab 2 the map's labels. Changes are told as "GameProps".

inline constexpr char SCENARIO_PAGE[] = "EditorIni/AdvScenario.ini";
enum TScenarioControl : u32 {
  SCENARIO_NAME = 0x1007002,
  SCENARIO_AUTHOR = 0x1007005,
  SCENARIO_DESCRIPTION = 0x1007008,
  SCENARIO_USER_ART = 0x1007016,
  SCENARIO_VICTORY = 0x100700B,
  SCENARIO_THRESHOLD = 0x100700D,
  SCENARIO_SINGLE_ONLY = 0x100700F,
  SCENARIO_NO_FOG = 0x1007011,
  SCENARIO_NO_EXPLORE = 0x1007013,
};
// The labels part's controls carry tab 2.
inline constexpr u32 SCENARIO_LABELS_BASE = 0x2000000;

class CUIAdvScenarioPage final : public CUIAdvPropertyPage {
 public:
  CUIAdvScenarioPage(CWindow* dialog, CUIAdvBrowseable* owningItem);

  void Open() override;
  void Refresh() override;
  [[nodiscard]] TErrorId Apply() override;
  void OnTopicChanged(const char* topic) override;
  i32 OnMessage(TMessage* msg) override;

  CMapLabelsPanel& GetLabels() { return labels; }

 private:
  CUIComboBox* Combo(u32 id);
  // Fills the threshold box for the condition's script and selects value
  // (without regard to case; the first entry when none has it).
  void FillThresholds(const std::string& condition, const std::string& value);

  CMapLabelsPanel labels;
};

class CUIAdvScenarioBrowseable final : public CUIAdvBrowseable {
 public:
  CUIAdvScenarioBrowseable();

 protected:
  std::unique_ptr<CUIAdvPropertyPage> MakePage(CWindow* dialog) override;
};
