#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptValues.h"
#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CCachedBitmap;
class CCmdRegistry;
class ObjList;
struct TScriptBlock;

struct TScriptBlockFree {
  void operator()(TScriptBlock* block) const;
};
using TScriptBlockPtr = std::unique_ptr<TScriptBlock, TScriptBlockFree>;

// The texts a command shows for one target class.
struct TVXCmdText {
  std::string text;
  std::string defaultText;
};

// Signatures of the scripts a description names.
inline constexpr char CMD_ADD_REMOVE_SIGNATURE[] = "bool, Obj This, bool bAdd";
inline constexpr char CMD_GROUP_VERIFIER_SIGNATURE[] = "bool, ObjList objs, str OUT reasonText";
inline constexpr char CMD_GROUP_DISPATCH_SIGNATURE[] =
    "void, ObjList objs, point pt, Obj obj, bool bReplace, bool bModifier, int player";
inline constexpr char CMD_RESEARCH_VERIFIER_SIGNATURE[] = "bool, int player, str OUT reasonText";

// Budget of the command scripts, which run to their end at once.
inline constexpr u32 CMD_SCRIPT_BUDGET = 0x0FFFFFFF;
inline constexpr i16 CMD_DEFAULT_PRIORITY = 17;

// One command as the commands XML describes it: the script method objects
// run, its costs, button, texts and hot key, its scripts and flags. The
// registry owns it; its index is its place in reading order and travels
// with the commands ("UIIdx").
struct TVXCmdInfo {
  TVXCmdInfo() = default;
  ~TVXCmdInfo();
  TVXCmdInfo(const TVXCmdInfo&) = delete;
  TVXCmdInfo& operator=(const TVXCmdInfo&) = delete;

  const char* GetName() const { return name.c_str(); }
  // True without a research verifier; else its answer for the player (0-15,
  // scripts see 1-16); on false reason receives its text translated. A
  // script that does not finish answers false.
  bool RunResearchVerifier(i32 playerIndex, std::string& reason) const;
  // True without a group verifier; else its answer for the objects, and
  // reason receives its text translated whatever the answer. The list is
  // lent to the script: its changes show, it is never freed. A script that
  // does not finish answers false.
  bool RunGroupVerifier(ObjList& objs, std::string& reason) const;
  // Runs the group dispatch script, when there is one, with the objects, the
  // target point and object, the replace and modifier flags and the player
  // (0-15, scripts see 1-16); false without a script. A script that fails
  // counts as run.
  bool RunGroupDispatch(ObjList& objs, TScriptPoint point, THandle target, bool replace, bool modifier,
                        i32 playerIndex) const;
  // True without an add/remove script; else its answer for the object.
  bool RunAddRemoveScript(THandle object, bool added) const;
  bool IsRepair() const { return method == "repair"; }
  // Releases the button image (LoadButton sets it again).
  void ReleaseButton();

  u8 oneTime = 0;
  u8 playerResearch = 0;
  std::string button;
  std::string name;
  std::string method;
  std::string param;
  std::string scriptClass;
  u16 modifierMode = 2;  // 0 "no", 1 "yes", 2 anything else
  std::string rollover;
  std::string failText;
  std::string help;
  std::string groupVerifier;
  std::string groupDispatch;
  i32 voidGroupDispatch = 0;
  std::string researchVerifier;
  std::string addRemoveScript;
  TScriptBlockPtr compiledGroupVerifier;
  TScriptBlockPtr compiledGroupDispatch;
  TScriptBlockPtr compiledResearchVerifier;
  TScriptBlockPtr compiledAddRemoveScript;
  CCachedBitmap* buttonImage = nullptr;  // one reference of the bitmap cache
  CCachedBitmap* queueIcon = nullptr;    // one reference of the bitmap cache
  std::string cursor;
  // By script class id (an altid read is kept under the id) after
  // CCmdRegistry::Resolve; "" stands for every class.
  std::map<std::string, TVXCmdText> textsByClass;
  // By target class name as read, until CCmdRegistry::Resolve.
  std::map<std::string, TVXCmdText> textsByClassName;
  u8 transparentIcon = 0;
  u8 train = 0;
  u8 research = 0;
  u8 immediate = 0;
  i16 priority = CMD_DEFAULT_PRIORITY;
  std::string hotKey;
  u8 offset = 0;
  i32 index = -1;
  i32 costGold = 0;
  i32 costFood = 0;
  i32 costPop = 0;
  i32 execDelay = 0;
};

// Reads commands XML files into a registry: "commands" holds "cmd"
// elements, each a new description with "cmdtext", "src" and "nsrc"
// children. Element and attribute names compare without case; what the
// reader does not know is logged or ignored, never an error.
class CCmdXmlHandler : public CXmlHandler {
 public:
  explicit CCmdXmlHandler(CCmdRegistry& owner) : registry(owner) {}

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader&, TXmlElement&) override {}

 private:
  void ReadCmd(const TXmlElement& element);
  // The game's translations, else a table that answers every key itself.
  CTranslationTable& Texts();

  CCmdRegistry& registry;
  CTranslationTable untranslated;
  // The latest "cmd": the one that "cmdtext", "src" and "nsrc" refer to,
  // from one file to the next.
  TVXCmdInfo* current = nullptr;
};
