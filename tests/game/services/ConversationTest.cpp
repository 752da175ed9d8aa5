// Conversation files as the game reads them: the choice words, the phrases
// with their actors, rules, translations and voices, the registry of a
// folder, and the translation template written for translators.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "game/services/CVXConvRegistry.h"
#include "game/services/CVXConversation.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXSequenceManager.h"
#include "game/services/EnvNatives.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CLog.h"

namespace {

// Writes small XML files into the test's folder, loads them through the conversation reader, the
// folder registry or the translation table, and compares the resulting records field by field. The
// template tests go the other way: they export phrases, check the written bytes and read them
// back. The fixture switches the shared log off for each of its tests and restores the former
// setting afterwards. The sample map test reads the shipped content from the source tree instead,
// and needs the shared script machine started before it compiles and shut down at the end.
class ConversationTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    // The log is one object shared by the whole test program, so its setting is remembered here;
    // leaving it at 0 would silence tests that run later.
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
  }
  void TearDown() override {
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }
  u8 savedLog = 0;
};

TEST(ConvChoiceMode, WholeWordsWithCase) {
  struct Case {
    const char* word;
    i32 want;  // -1: refused
  };
  // Words are compared exactly. A capital, a doubled inner space, a leading space or missing
  // spaces each make a word unknown, while the empty word counts as "first".
  const Case cases[] = {
      {"choice", CONV_CHOICE}, {"random", CONV_RANDOM}, {"first", CONV_FIRST}, {"", CONV_FIRST},
      {"end", CONV_END}, {"cycle", CONV_CYCLE}, {"cycle then first", CONV_CYCLE_THEN_FIRST},
      {"cycle then random", CONV_CYCLE_THEN_RANDOM}, {"First", -1}, {"cycle  then first", -1}, {" first", -1},
      {"cyclethenrandom", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The mark 77 is set anew before each call: a known word must overwrite it, while a refused
    // one must return ERR_UNKNOWN and leave it alone.
    i32 mode = 77;
    const TErrorId err = ParseConvChoiceMode(c.word, mode);
    EXPECT_EQ(err, c.want < 0 ? ERR_UNKNOWN : nullptr);
    EXPECT_EQ(mode, c.want < 0 ? 77 : c.want);
  }
}

TEST_F(ConversationTest, ReadsActorsPhrasesAndRulesInAnyCaseAndOrder) {
  // Element and attribute names are mixed in case on purpose, and actors stand before, between and
  // after the phrases, because an actor's place in the file decides which phrases can refer to it.
  dir.Write("c.conv.xml",
            "<Conversation STARTUP=\"choice\" name=\"Ford\" startup_phrases=\"a;b\" restore_view=\"3x\" comments=\"c\">"
            " <actor name=\"Hero\"/><ACTOR NAME=\"\"/>"
            " <phrase text=\"Hi \\ayou\" actor=\"Hero\" label=\"a\" followup=\"cycle then random\""
            "   followup_phrases=\"x;;y\" choice_text=\"Greet\" Condition=\"return true;\" action=\"A\" return=\"R\"/>"
            " <phrase label=\"b\" actor=\"Guard\" followup=\"sometimes\"/>"
            " <phrase label=\"d\"/>"
            " <actor name=\"Guard\"/><other name=\"x\"/>"
            " <phrase actor=\"Guard\" followup=\"\"/><phrase actor=\"\"/>"
            "</Conversation>");
  CVXConversation conv;
  // A value other than the expected one is put in first, so the 3 must come from the file: "3x" is
  // read up to its first character that is not a digit.
  conv.restoreView = 9;
  // Load writes the message only when it has one to give. The unknown followup word "sometimes"
  // further down gives none, so the text must survive.
  std::string error = "untouched";
  ASSERT_EQ(conv.Load("c.conv.xml", 0, &error), nullptr);
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(conv.name, "Ford");
  EXPECT_EQ(conv.startup, CONV_CHOICE);
  EXPECT_EQ(conv.startupPhrases, "a;b");
  EXPECT_EQ(conv.comments, "c");
  EXPECT_EQ(conv.restoreView, 3);
  // Phrases refer to actors by their place in this list. The actor without a name therefore keeps
  // place 1, and Guard comes out as 2.
  EXPECT_EQ(conv.actors, (std::vector<std::string>{"Hero", "", "Guard"}));
  ASSERT_EQ(conv.phrases.size(), 5u);
  const TVXConvPhrase& a = conv.phrases[0];
  EXPECT_EQ(a.label, "a");
  EXPECT_EQ(a.actor, 0);
  // The file holds a backslash and an "a" here, the format's escape for an ampersand; the template
  // test below writes the same escape.
  EXPECT_EQ(a.text, "Hi &you");
  EXPECT_EQ(a.choiceText, "Greet");
  EXPECT_EQ(a.condition, "return true;");
  EXPECT_EQ(a.action, "A");
  EXPECT_EQ(a.ret, "R");
  EXPECT_EQ(a.followup, CONV_CYCLE_THEN_RANDOM);
  // The list is stored as written, with its empty middle entry; loading neither splits nor tidies
  // it.
  EXPECT_EQ(a.followupPhrases, "x;;y");
  EXPECT_EQ(a.sound, "");
  // An actor listed later is not known yet; an unknown rule word is "first".
  EXPECT_EQ(conv.phrases[1].actor, -1);
  EXPECT_EQ(conv.phrases[1].followup, CONV_FIRST);
  EXPECT_EQ(conv.phrases[2].label, "d");
  EXPECT_EQ(conv.phrases[2].actor, -1);
  // This phrase names the same Guard as phrase 1, but stands after the actor element, so it gets 2
  // where the earlier one got -1.
  EXPECT_EQ(conv.phrases[3].actor, 2);
  // No actor attribute is no actor; an empty one names the actor without a name.
  EXPECT_EQ(conv.phrases[4].actor, 1);
}

TEST_F(ConversationTest, TheStartupWord) {
  struct Case {
    const char* attribute;
    // The value the record holds before loading, which tells "set to first" apart from "left as it
    // was".
    i32 before;
    i32 want;
    bool message;
  };
  // An absent or empty attribute resets choice to first, while an unknown word keeps the former
  // value, even one like -5 that no word stands for.
  const Case cases[] = {
      {"", CONV_CHOICE, CONV_FIRST, false},                    // absent
      {" startup=\"\"", CONV_CHOICE, CONV_FIRST, false},        // empty
      {" startup=\"end\"", CONV_CHOICE, CONV_END, false},
      {" startup=\"First\"", CONV_RANDOM, CONV_RANDOM, true},   // not a word of the format: kept
      {" startup=\"First\"", -5, -5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    dir.Write("s.conv.xml", std::string("<conversation name=\"S\"") + c.attribute + "><phrase text=\"t\"/></conversation>");
    CVXConversation conv;
    conv.startup = c.before;
    std::string error;
    // An unknown startup word is reported through the message alone; the load itself still
    // succeeds, unlike that of a damaged file.
    ASSERT_EQ(conv.Load("s.conv.xml", 0, &error), nullptr);
    EXPECT_EQ(conv.startup, c.want);
    EXPECT_EQ(error, c.message ? "Bad conversation startup string" : "");
    // The rest of the file is still read.
    EXPECT_EQ(conv.phrases.size(), 1u);
  }
  // A new record and a file without a conversation element: "first".
  dir.Write("none.conv.xml", "<phrases><phrase/></phrases>");
  CVXConversation fresh;
  ASSERT_EQ(fresh.Load("none.conv.xml", 0), nullptr);
  EXPECT_EQ(fresh.startup, CONV_FIRST);
}

TEST_F(ConversationTest, DamagedOrMissingFilesAreRefusedWhole) {
  // The first text has a complete actor before the cut, so a reader that filled the record as it
  // went would leave that actor behind. The second shows that a closing tag must match its opening
  // tag in case, although element names are otherwise read in any case. An empty file is refused
  // too.
  const std::vector<std::string> damaged = {
      "<conversation name=\"D\"><actor name=\"A\"/><phrase text=\"cut",
      "<conversation name=\"D\"><phrase/></Conversation>",
      "",
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    dir.Write("d.conv.xml", bytes);
    CVXConversation conv;
    EXPECT_NE(conv.Load("d.conv.xml", 0), nullptr);
    EXPECT_TRUE(conv.actors.empty());
    EXPECT_TRUE(conv.phrases.empty());
  }
  CVXConversation missing;
  EXPECT_NE(missing.Load("nowhere.conv.xml", CONV_LOAD_TRANSLATE), nullptr);
  EXPECT_TRUE(missing.phrases.empty());
}

// One translation file feeds two tables, the first from text to result and the second from text to
// sound. Phrase texts, choice texts and actor names go through the first, voices through the
// second.
TEST_F(ConversationTest, TranslationsAndVoices) {
  dir.Write("t.loc.xml",
            "<translationtable>"
            "<translationtableentry text=\"Halt!\" result=\"Stop!\" sound=\"any/where/halt.wav\"/>"
            "<translationtableentry text=\"Who?\" result=\"Wer?\" sound=\"missing.wav\"/>"
            "<translationtableentry text=\"Guard\" result=\"Wache\"/>"
            "<translationtableentry text=\"Ask\" result=\"Fragen\"/>"
            "</translationtable>");
  // The file has to exist for the voice to be taken. The table says any/where/halt.wav, of which
  // just halt.wav is used, so this is the path that must be found.
  dir.Write("LocalMapData/conversations/halt.wav", "RIFF");
  dir.Write("v.conv.xml",
            "<conversation name=\"V\"><actor name=\"Guard\"/>"
            "<phrase text=\"Halt!\" actor=\"Guard\" choice_text=\"Ask\"/>"
            "<phrase text=\"Who?\" actor=\"Wache\"/>"
            "<phrase text=\"Untranslated\"/></conversation>");
  CTranslationTable texts;
  ASSERT_EQ(texts.Load("t.loc.xml"), nullptr);
  CTranslationTable sounds;
  ASSERT_EQ(sounds.LoadWithAttribute("t.loc.xml", "sound"), nullptr);
  CVXConversation conv;
  ASSERT_EQ(conv.LoadWithTables("v.conv.xml", &texts, &sounds, nullptr), nullptr);
  EXPECT_EQ(conv.actors, (std::vector<std::string>{"Wache"}));
  ASSERT_EQ(conv.phrases.size(), 3u);
  EXPECT_EQ(conv.phrases[0].text, "Stop!");
  EXPECT_EQ(conv.phrases[0].choiceText, "Fragen");
  // The voice is looked up by its file name in the map's conversation folder.
  EXPECT_EQ(conv.phrases[0].sound, "LocalMapData/conversations/halt.wav");
  // The untranslated name and the shown one both name the actor.
  EXPECT_EQ(conv.phrases[0].actor, 0);
  // Phrase 0 says Guard and phrase 1 says Wache; both must lead to the single actor, whose name is
  // Wache after translation.
  EXPECT_EQ(conv.phrases[1].actor, 0);
  // A voice file that is not there, and a text without an entry: no voice.
  EXPECT_EQ(conv.phrases[1].text, "Wer?");
  EXPECT_EQ(conv.phrases[1].sound, "");
  EXPECT_EQ(conv.phrases[2].text, "Untranslated");
  EXPECT_EQ(conv.phrases[2].sound, "");
  // Without translation: the file as it stands.
  CVXConversation plain;
  ASSERT_EQ(plain.Load("v.conv.xml", CONV_LOAD_GAME), nullptr);
  EXPECT_EQ(plain.phrases[0].text, "Halt!");
  EXPECT_EQ(plain.actors, (std::vector<std::string>{"Guard"}));
}

TEST_F(ConversationTest, TheRegistryOfAFolder) {
  // Each file tests one rule of the index, which maps a conversation's name to the path of its
  // file. The whole map is compared below, so a name too many fails as well as one too few.
  dir.Write("convs/a.conv.xml", "<conversation name=\"Ford\"/>");
  // The ending is recognised in any case, and the registered path keeps the spelling of the file
  // on disk.
  dir.Write("convs/B.CONV.XML", "<CONVERSATION NAME=\"Capital\"/>");
  dir.Write("convs/c.conv.xml", "<conversation name=\"Ford\"/>");            // duplicate: the first file keeps it
  dir.Write("convs/d.conv.xml", "<conversation comments=\"no name\"/>");
  dir.Write("convs/e.conv.xml.bak", "<conversation name=\"Backup\"/>");     // not a conversation file
  dir.Write("convs/f.conv.xml", "<conversation name=\"Damaged\"><phrase");  // refused, takes no name
  // Conversation elements are found below another root element, and one file may supply several
  // names.
  dir.Write("convs/g.conv.xml", "<list><conversation name=\"Two\"/><conversation name=\"Three\"/></list>");
  // A folder whose own name ends like a conversation file is neither read as one nor searched, so
  // Deeper must not appear.
  dir.Write("convs/sub.conv.xml/h.conv.xml", "<conversation name=\"Deeper\"/>");
  // With or without the closing slash the paths must be equal, with no doubled slash in them.
  for (const char* folder : {"convs", "convs/"}) {
    SCOPED_TRACE(folder);
    CVXConvRegistry registry;
    ASSERT_EQ(registry.Load(folder), nullptr);
    EXPECT_EQ(registry.GetEntries(), (std::map<std::string, std::string>{{"Capital", "convs/B.CONV.XML"},
                                                                          {"Ford", "convs/a.conv.xml"},
                                                                          {"Three", "convs/g.conv.xml"},
                                                                          {"Two", "convs/g.conv.xml"}}));
    EXPECT_EQ(registry.Lookup("Ford"), "convs/a.conv.xml");
    // Names are looked up with their case, and an unknown name gives an empty path.
    EXPECT_EQ(registry.Lookup("ford"), "");
  }
  // A missing folder: nothing registered, not an error.
  CVXConvRegistry none;
  EXPECT_EQ(none.Load("absent"), nullptr);
  EXPECT_TRUE(none.GetEntries().empty());
  // The ending alone is enough for a conversation file name, but its leading dot is part of it.
  EXPECT_TRUE(IsConversationFileName(".Conv.Xml"));
  EXPECT_FALSE(IsConversationFileName("conv.xml"));
}

TEST_F(ConversationTest, TheGameAndMapRegistries) {
  dir.Write("CurrentGame/conversations/intro.conv.xml", "<conversation name=\"Intro\"/>");
  dir.Write("CurrentMap/conversations/ford.conv.xml", "<conversation name=\"Ford\"/>");
  LoadConversationRegistries();
  ASSERT_NE(g_GameConvRegistry, nullptr);
  ASSERT_NE(g_MapConvRegistry, nullptr);
  EXPECT_EQ(g_GameConvRegistry->Lookup("Intro"), "CurrentGame/conversations/intro.conv.xml");
  EXPECT_EQ(g_MapConvRegistry->Lookup("Ford"), "CurrentMap/conversations/ford.conv.xml");
  // The two registries are separate: a name from the game's folder is not found through the map's.
  EXPECT_EQ(g_MapConvRegistry->Lookup("Intro"), "");
  // A new map's index replaces the last one.
  std::filesystem::remove("CurrentMap/conversations/ford.conv.xml");
  // Loading again without deleting first must rebuild the index from the folder as it now is, so
  // the removed file's name has to vanish.
  LoadConversationRegistries();
  EXPECT_TRUE(g_MapConvRegistry->GetEntries().empty());
  DeleteConversationRegistries();
  EXPECT_EQ(g_GameConvRegistry, nullptr);
  EXPECT_EQ(g_MapConvRegistry, nullptr);
}

TEST_F(ConversationTest, TheTranslationTemplate) {
  CVXConversation conv;
  // Without phrases the frame alone is written, with a carriage return and line feed after each
  // line.
  ASSERT_EQ(conv.ExportTranslationTemplate("empty.conv.xml", "P"), nullptr);
  EXPECT_EQ(dir.Read("empty.conv.xml"), "\t<translationtable>\r\n\t</translationtable>\r\n");
  // Ten phrases take the number to two digits. Numbers start at 1 and are not padded, so the names
  // run from Phrase1 to Phrase10.
  for (int n = 1; n <= 10; ++n) {
    TVXConvPhrase phrase;
    phrase.text = n == 1 ? "Say \"<&>\"\nnow" : "p" + std::to_string(n);
    conv.phrases.push_back(phrase);
  }
  // A voice name is the given prefix, the file's name without .conv.xml, and the phrase number:
  // voices/ and x.conv.xml give voices/x_Phrase1.wav.
  ASSERT_EQ(conv.ExportTranslationTemplate("x.conv.xml", "voices/"), nullptr);
  const std::string written = dir.Read("x.conv.xml");
  // Searching backwards from position 0 can match at the start of the file alone, so a result of 0
  // means the file begins with this text.
  EXPECT_EQ(written.rfind(
                "\t<translationtable>\r\n\t\t<translationtableentry\r\n\t\t\ttext=\"Say \\'\\l\\a\\g\\'\\nnow\"\r\n"
            "\t\t\tresult=\"\"\r\n\t\t\tsound=\"voices/x_Phrase1.wav\"/>\r\n",
                0),
            0u);
  EXPECT_NE(written.find("\t\t\ttext=\"p10\"\r\n\t\t\tresult=\"\"\r\n\t\t\tsound=\"voices/x_Phrase10.wav\"/>\r\n"
                         "\t</translationtable>\r\n"),
            std::string::npos);
  // Read back as a translation file: the voices by text.
  CTranslationTable sounds;
  ASSERT_EQ(sounds.LoadWithAttribute("x.conv.xml", "sound"), nullptr);
  // The escapes must be undone on reading, or the phrase's own text with its quotes, brackets and
  // line break would not find its entry.
  EXPECT_STREQ(sounds.Translate("Say \"<&>\"\nnow"), "voices/x_Phrase1.wav");
}

TEST_F(ConversationTest, AFailedTemplateWriteKeepsTheFormerFile) {
  dir.Write("out/t.conv.xml", "former");
  CFailingFileService* failing = CFailingFileService::Register("out");
  ASSERT_NE(failing, nullptr);
  CVXConversation conv;
  conv.phrases.resize(3);
  // With this budget the export must fail and say so, and the former text must still be there
  // whole, not emptied or half replaced.
  failing->SetBudget(30);
  EXPECT_NE(conv.ExportTranslationTemplate("out/t.conv.xml", ""), nullptr);
  EXPECT_EQ(dir.Read("out/t.conv.xml"), "former");
  failing->SetBudget(CFailingFileService::UNLIMITED);
  // The same export succeeds once the limit is lifted, so the failed attempt left nothing behind
  // that blocks the next one.
  EXPECT_EQ(conv.ExportTranslationTemplate("out/t.conv.xml", ""), nullptr);
  EXPECT_NE(dir.Read("out/t.conv.xml").find("t_Phrase3.wav"), std::string::npos);
}

// The sample map's conversations: every link names a phrase, every phrase
// an actor, every script compiles, and the German file translates them.
TEST_F(ConversationTest, TheSampleMapConversations) {
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  // The phrase scripts take Unit parameters and are compiled further down, so the object types and
  // native functions have to be registered before that.
  const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterEnvBindings, &RegisterSequenceBindings};
  ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
  const std::string game = SourceDir() + "/content/games/sample";
  for (const char* file : {"ford_guard.conv.xml", "ford_ferryman.conv.xml"}) {
    SCOPED_TRACE(file);
    CVXConversation conv;
    ASSERT_EQ(conv.Load((game + "/Maps/sample/conversations/" + file).c_str(), 0), nullptr);
    std::set<std::string> labels;
    for (const TVXConvPhrase& p : conv.phrases) labels.insert(p.label);
    const auto linked = [&](const std::string& list) {
      std::size_t start = 0;
      // For "a;b" the pieces are 0 to 1 and 2 to 3, then start becomes 4, past the size of 3, and
      // the loop ends. An empty list still yields one empty piece, which is why empty followups
      // are skipped by the caller.
      while (start <= list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        EXPECT_EQ(labels.count(list.substr(start, end - start)), 1u) << list;
        start = end + 1;
      }
    };
    linked(conv.startupPhrases);
    for (const TVXConvPhrase& p : conv.phrases) {
      SCOPED_TRACE(p.label);
      // An actor of -1 means the name was missing, unknown or listed too late in the file.
      EXPECT_GE(p.actor, 0);
      if (!p.followupPhrases.empty()) linked(p.followupPhrases);
      // Each kind of script has its own signature: a condition returns bool, an action nothing and
      // a return script a string. The text is held by reference, so the phrase must outlive this
      // table.
      const struct {
        const std::string& text;
        const char* signature;
      } scripts[] = {{p.condition, "bool, Unit prev_actor, Unit actor"},
                     {p.action, "void, Unit prev_actor, Unit actor"},
                     {p.ret, "str OUT, Unit prev_actor, Unit actor"}};
      for (const auto& script : scripts) {
        if (script.text.empty()) continue;
        TScriptBlock* block = ScriptCompile(script.text.c_str(), script.signature, nullptr);
        EXPECT_NE(block, nullptr) << script.text;
        // The caller frees the compiled block. The expectation above does not end the test, so a
        // failed compile arrives here with a null block.
        if (block) ScriptBlockFree(block);
      }
    }
    const std::string german = game + "/local/German/maps/sample/conversations/" + file;
    CTranslationTable texts;
    ASSERT_EQ(texts.Load(german.c_str()), nullptr);
    CTranslationTable sounds;
    ASSERT_EQ(sounds.LoadWithAttribute(german.c_str(), "sound"), nullptr);
    CVXConversation translated;
    ASSERT_EQ(translated.LoadWithTables((game + "/Maps/sample/conversations/" + file).c_str(), &texts, &sounds,
                                        nullptr),
              nullptr);
    // Both records come from the same file, so equal places mean the same phrase. An unchanged
    // text counts as a missing entry, and the actor's place must survive the translation of its
    // name.
    for (std::size_t i = 0; i < conv.phrases.size(); ++i) {
      EXPECT_NE(translated.phrases[i].text, conv.phrases[i].text) << conv.phrases[i].text;
      EXPECT_EQ(translated.phrases[i].actor, conv.phrases[i].actor);
    }
    EXPECT_NE(translated.actors, conv.actors);
  }
  g_ScriptVM.Shutdown();
}

}  // namespace
