// Feeds bytes as a ".conv.xml" file in a folder tree in memory, beside its
// translation file: the conversation is read plain and translated (with its
// voices), the folder's registry built, and the translation template written
// and read back as a translation file. Every phrase's actor is a listed one
// or none; the registry names only files of the folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CTranslationTable.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "game/services/CVXConvRegistry.h"
#include "game/services/CVXConversation.h"
#include "zovm/file/CLog.h"

namespace {

constexpr char CONV_PATH[] = "convs/f.conv.xml";
constexpr char TEMPLATE_PATH[] = "convs/t.conv.xml";
constexpr char TRANSLATION[] =
    "<translationtable><translationtableentry text=\"a\" result=\"b\" sound=\"x/v.wav\"/></translationtable>";

void ConvCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckActors(const CVXConversation& conv) {
  for (const TVXConvPhrase& phrase : conv.phrases) {
    ConvCheck(phrase.actor >= -1 && phrase.actor < static_cast<i32>(conv.actors.size()));
    ConvCheck(phrase.followup >= CONV_CHOICE && phrase.followup <= CONV_CYCLE_THEN_RANDOM);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  GetLog().enabled = 0;
  if (!FuzzMountMemoryFiles()) __builtin_trap();
  (void)FileMakeDir("", "convs");
  (void)FileMakeDir("", "LocalMapData");
  (void)FileMakeDir("LocalMapData", "conversations");
  ConvCheck(FuzzWriteMemoryFile(CONV_PATH, data, size));
  ConvCheck(FuzzWriteMemoryFile("convs/tr.loc.xml", TRANSLATION, sizeof(TRANSLATION) - 1));
  ConvCheck(FuzzWriteMemoryFile("LocalMapData/conversations/v.wav", "RIFF", 4));
  CTranslationTable texts;
  ConvCheck(!texts.Load("convs/tr.loc.xml"));
  CTranslationTable sounds;
  ConvCheck(!sounds.LoadWithAttribute("convs/tr.loc.xml", "sound"));
  CVXConversation plain;
  std::string message;
  const TErrorId plainResult = plain.Load(CONV_PATH, 0, &message);
  CheckActors(plain);
  if (plainResult) ConvCheck(plain.phrases.empty() && plain.actors.empty());
  CVXConversation translated;
  ConvCheck(translated.LoadWithTables(CONV_PATH, &texts, &sounds, nullptr) == plainResult);
  CheckActors(translated);
  ConvCheck(translated.phrases.size() == plain.phrases.size());
  for (const TVXConvPhrase& phrase : translated.phrases) {
    ConvCheck(phrase.sound.empty() || phrase.sound == "LocalMapData/conversations/v.wav");
  }
  CVXConvRegistry registry;
  ConvCheck(!registry.Load("convs"));
  for (const auto& [name, path] : registry.GetEntries()) ConvCheck(!name.empty() && path == CONV_PATH);
  if (!plain.ExportTranslationTemplate(TEMPLATE_PATH, "v/")) {
    CTranslationTable back;
    ConvCheck(!back.LoadWithAttribute(TEMPLATE_PATH, "sound"));
  }
  FuzzClearMemoryFolder("");
  return 0;
}
