/*
 * Reads a conversation file into a record of actors and phrases, and writes the template from
 * which its translation file is made. Load opens the translation tables if asked to and calls
 * LoadWithTables, which empties the lists and runs the XML parser; the parser calls
 * OnStartElement, which passes each known element to its Read method. The tables and the error
 * target are reached through member pointers that are set only while the parser runs. Actors must
 * stand before the phrases that name them, because a phrase looks for its actor among those read
 * so far.
 */
#include "game/services/CVXConversation.h"

#include <cstring>
#include <new>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/ReplaceWithText.h"
#include "game/services/ServiceLog.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

TService<IVXConvActors> g_ConvActors;

namespace {

constexpr u32 READ_CHUNK = 2048;
constexpr char CONV_SUFFIX[] = ".conv.xml";
constexpr u32 CONV_SUFFIX_LENGTH = sizeof(CONV_SUFFIX) - 1;

struct TModeWord {
  const char* word;
  i32 mode;
};
// The empty word is listed so that a missing attribute, which leaves the word empty, gives
// CONV_FIRST and no error.
constexpr TModeWord MODE_WORDS[] = {
    {"choice", CONV_CHOICE}, {"random", CONV_RANDOM},
    {"first", CONV_FIRST},   {"", CONV_FIRST},
    {"end", CONV_END},       {"cycle", CONV_CYCLE},
    {"cycle then first", CONV_CYCLE_THEN_FIRST}, {"cycle then random", CONV_CYCLE_THEN_RANDOM},
};

// The file name of a path: after its last "/" (a "/" only at the start
// counts as none).
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? path : path.substr(slash + 1);
}

// Decimal with an optional sign, as far as digits go; saturated to i32.
i32 DecimalPrefix(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  // Either sign is stepped over, but only "-" makes the number negative.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  i64 value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Capping after each digit keeps the i64 from overflowing however long the text is. The cap is
    // one above the largest i32 so that "-2147483648" comes out exact; a positive "3000000000" is
    // capped here and ends as 2147483647 below.
    if (value > i64{0x80000000}) value = i64{0x80000000};
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return static_cast<i32>(value);
}

}  // namespace

TErrorId ParseConvChoiceMode(const std::string& text, i32& out) {
  for (const TModeWord& entry : MODE_WORDS) {
    if (text == entry.word) {
      out = entry.mode;
      return nullptr;
    }
  }
  return ERR_UNKNOWN;
}

// Owns both tables until LoadWithTables returns. Without CONV_LOAD_TRANSLATE, or with a null path,
// both stay null and the texts are kept as the file has them, without voices.
TErrorId CVXConversation::Load(const char* path, u32 flags, std::string* error) {
  std::unique_ptr<CTranslationTable> texts;
  std::unique_ptr<CTranslationTable> sounds;
  if ((flags & CONV_LOAD_TRANSLATE) != 0 && path) {
    const std::string file = std::string((flags & CONV_LOAD_GAME) != 0 ? CVXLanguage::LOCAL_GAME_PREFIX
                                                                       : CVXLanguage::LOCAL_MAP_PREFIX) +
                             "conversations/" + FileNameOf(path);
    texts = g_Language.LoadTranslationFile(file.c_str());
    // The same file is read a second time with its "sound" attribute as the answer, so that a
    // phrase's text leads to its voice. If that fails, the phrases have no voice and the load goes
    // on.
    sounds = std::make_unique<CTranslationTable>();
    if (sounds->LoadWithAttribute(file.c_str(), "sound")) sounds.reset();
  }
  return LoadWithTables(path, texts.get(), sounds.get(), error);
}

TErrorId CVXConversation::LoadWithTables(const char* path, CTranslationTable* texts, CTranslationTable* sounds,
                                         std::string* error) {
  // startup and restoreView are not reset here, so they carry over from an earlier load unless the
  // file sets them.
  actors.clear();
  actorKeys.clear();
  phrases.clear();
  name.clear();
  startupPhrases.clear();
  comments.clear();
  textTable = texts;
  soundTable = sounds;
  // The string is written only when there is a message; otherwise it keeps what the caller had in
  // it.
  errorOut = error;
  TErrorId err = nullptr;
  {
    CXmlReader reader(this, GetDefaultPtrPool(), false);
    err = reader.ParseFile(path ? path : "", READ_CHUNK);
    if (err) {
      // Half a conversation would run phrases whose links are gone.
      ServiceLogLine("Conversation file %s refused: %s", path ? path : "", err);
      actors.clear();
      actorKeys.clear();
      phrases.clear();
    }
  }
  // Load destroys its tables soon after this, so the members must not keep pointing at them.
  textTable = nullptr;
  soundTable = nullptr;
  errorOut = nullptr;
  return err;
}

void CVXConversation::OnStartElement(CXmlReader& /*reader*/, TXmlElement& element) {
  if (!element.name) return;
  // The XML parser calls in through C code: nothing may be thrown past here.
  try {
    if (XmlNameEquals(element.name, "conversation")) {
      ReadConversation(element);
    } else if (XmlNameEquals(element.name, "actor")) {
      ReadActor(element);
    } else if (XmlNameEquals(element.name, "phrase")) {
      ReadPhrase(element);
    }
  } catch (const std::bad_alloc&) {
  }
}

void CVXConversation::OnEndElement(CXmlReader& /*reader*/, TXmlElement& /*element*/) {}

void CVXConversation::ReadConversation(const TXmlElement& element) {
  std::string startupWord;
  XmlMatchAttributes(element, {"name", "startup", "startup_phrases", "comments", "restore_view"},
                     [&](int index, std::string value) {
                       // The index is the place in the attribute list above, so the cases must
                       // follow its order; the default takes "restore_view".
                       switch (index) {
                         case 0: name = std::move(value); break;
                         case 1: startupWord = std::move(value); break;
                         case 2: startupPhrases = std::move(value); break;
                         case 3: comments = std::move(value); break;
                         default: restoreView = DecimalPrefix(value); break;
                       }
                     });
  // A null result is success. No "startup" attribute means an empty word, which sets CONV_FIRST;
  // only an unknown word goes on to the message.
  if (!ParseConvChoiceMode(startupWord, startup)) return;
  // The rule stays as it was; the player is told, the rest is read.
  const char* message = "Bad conversation startup string";
  if (g_GameTranslationTable) message = g_GameTranslationTable->Translate(message, "conv");
  if (errorOut) *errorOut = message;
}

void CVXConversation::ReadActor(const TXmlElement& element) {
  std::string key;
  XmlMatchAttributes(element, {"name"}, [&](int, std::string value) { key = std::move(value); });
  // actors and actorKeys grow together, so one index fits both. The key is moved away last because
  // the translation still needs it.
  actors.push_back(textTable ? textTable->Translate(key.c_str()) : key);
  actorKeys.push_back(std::move(key));
}

void CVXConversation::ReadPhrase(const TXmlElement& element) {
  TVXConvPhrase phrase;
  std::string actorName;
  bool actorGiven = false;
  std::string followupWord;
  XmlMatchAttributes(element,
                     {"label", "choice_text", "text", "condition", "action", "return", "followup_phrases", "comments",
                      "actor", "followup"},
                     [&](int index, std::string value) {
                       // The order of these pointers must match the attribute list: index 8 is the
                       // actor, 9 the followup word.
                       std::string* fields[] = {&phrase.label,     &phrase.choiceText,      &phrase.text,
                                                &phrase.condition, &phrase.action,          &phrase.ret,
                                                &phrase.followupPhrases, &phrase.comments, &actorName,
                                                &followupWord};
                       *fields[index] = std::move(value);
                       // Tells a missing actor from an empty one: without the attribute the phrase
                       // keeps actor -1, even if some actor has an empty name.
                       if (index == 8) actorGiven = true;
                     });
  // The sound table is keyed by the untranslated text, so the voice has to be looked up before the
  // text is translated below.
  if (soundTable && !phrase.text.empty()) {
    const char* voice = soundTable->Translate(phrase.text.c_str());
    // A text without an entry answers itself: it has no voice.
    if (voice && voice != phrase.text.c_str() && *voice) {
      // Only the file name of the entry is used: "Voices/Intro_Phrase1.wav" is looked for as
      // "LocalMapData/conversations/Intro_Phrase1.wav". If that file does not exist, sound stays
      // empty.
      const char* slash = std::strrchr(voice, '/');
      const std::string file = slash ? slash + 1 : voice;
      const std::string candidate = CONV_VOICE_FOLDER + file;
      if (!file.empty() && FileExists(candidate.c_str())) phrase.sound = candidate;
    }
  }
  if (textTable) {
    phrase.text = textTable->Translate(phrase.text.c_str());
    phrase.choiceText = textTable->Translate(phrase.choiceText.c_str());
  }
  // The first actor that matches by either name wins; with no match the phrase keeps -1.
  for (std::size_t i = 0; actorGiven && i < actors.size(); ++i) {
    // Translated names are what the game shows; a translator's new name
    // must not cut the phrases off their actor.
    if (actors[i] == actorName || actorKeys[i] == actorName) {
      phrase.actor = static_cast<i32>(i);
      break;
    }
  }
  // An unknown word takes the plain rule: the first phrase that may follow.
  if (ParseConvChoiceMode(followupWord, phrase.followup)) phrase.followup = CONV_FIRST;
  phrases.push_back(std::move(phrase));
}

// Writes phrase.text as the record holds it. The table looks texts up untranslated, so the
// conversation has to be loaded without CONV_LOAD_TRANSLATE for the entries to match.
TErrorId CVXConversation::ExportTranslationTemplate(const char* outputPath, const char* soundPrefix) const {
  const std::string output = outputPath ? outputPath : "";
  const std::size_t slash = output.rfind('/');
  std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  // Cuts nine bytes without looking at them: "Out/Intro.conv.xml" leaves "Intro", and a name of
  // nine bytes or fewer leaves nothing.
  base.resize(base.size() > CONV_SUFFIX_LENGTH ? base.size() - CONV_SUFFIX_LENGTH : 0);
  const std::string prefix = soundPrefix ? soundPrefix : "";
  std::string text = "\t<translationtable>\r\n";
  u32 number = 0;
  for (const TVXConvPhrase& phrase : phrases) {
    // Each phrase takes a number, even one without text, so the number is its place in the file
    // counted from 1.
    ++number;
    text += "\t\t<translationtableentry\r\n";
    text += XmlAttributeLine("\t\t\t", "text", phrase.text) + "\r\n";
    text += XmlAttributeLine("\t\t\t", "result", "") + "\r\n";
    // With the prefix "Voices/" the second phrase of "Intro" gets "Voices/Intro_Phrase2.wav". This
    // is the attribute Load later reads for the voices.
    text += XmlAttributeLine("\t\t\t", "sound", prefix + base + "_Phrase" + std::to_string(number) + ".wav") +
            "/>\r\n";
  }
  text += "\t</translationtable>\r\n";
  return ReplaceWithText(output.c_str(), text);
}
