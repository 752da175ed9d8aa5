// zsc loads a class folder as the game does: the tree of a small folder, one
// class with the origin of its values and its scripts, and the folders the
// loader refuses (exit status 1, the loader's message and its log lines).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// One finished run: the exit status, or -1 if the shell did not exit normally, and the complete
// text of both streams.
struct TZscRun {
  int status;
  std::string output;
  std::string errors;
};

// Runs zsc with the folder dir as its root.
TZscRun RunZsc(const TempDir& dir, const std::string& arguments) {
  // The working folder stays as it is, so the redirections use full paths, while the class folder
  // in the arguments is taken relative to --root.
  const std::string command = std::string(ZV_ZSC) + " --root=" + dir.Path() + " " + arguments + " >" +
                              (dir / "zsc_out.txt") + " 2>" + (dir / "zsc_err.txt");
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.Read("zsc_out.txt"), dir.Read("zsc_err.txt")};
}

// Puts the body unchanged between the class tags. An empty body makes a class with no elements,
// which the case without an idle method uses.
std::string ZscClassFile(const std::string& attributes, const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<class " + attributes + ">\n" + body + "</class>\n";
}

// Scripts the fixture's classes name, each with its signature line.
void WriteZscScripts(const TempDir& dir) {
  // The first line of each script gives the return type and then the parameters. The listing
  // prints this text as written, including the difference between "this" and "This", so editing a
  // signature changes the expected output.
  dir.Write("scripts/idle.vs", "// void, Obj this\nwhile (this.IsValid()) Sleep(1000);\n");
  dir.Write("scripts/move_pt.vs", "// void, Obj this, point pt\nint x;\nx = pt.x;\n");
  dir.Write("scripts/can_move.vs", "// bool, Obj this, point pt\nreturn pt.x >= 0;\n");
  dir.Write("scripts/moved.vs", "// void, Obj This, bool bCanceled\nif (bCanceled) return;\n");
  dir.Write("scripts/die.vs", "// void, Obj This\nreturn;\n");
  dir.Write("scripts/enter.vs", "// void, Obj This, Settlement sett\nreturn;\n");
  dir.Write("scripts/watch.vs", "// void, Obj This\nwhile (This.IsValid()) Sleep(2000);\n");
}

// Two roots; Child (also "Kid") under Base, Grand under Child.
void WriteZscFixture(const TempDir& dir) {
  WriteZscScripts(dir);
  // Base alone provides idle, race, speciality and the behaviour, which the classes below must
  // inherit. Its maxhealth and sight are replaced further down, so a value's origin can be told
  // from the value itself.
  dir.Write("classes/Base.sc.xml",
            ZscClassFile("id=\"Base\" cpp_class=\"CVXMapObj\"",
                         "<properties maxhealth=\"50\" sight=\"300\" race=\"Gaul\" speciality=\"rage,charge\"/>\n"
                         "<method sig=\"idle\" vs=\"scripts/idle.vs\"/>\n"
                         "<behavior script=\"scripts/watch.vs\"/>\n"));
  // Child replaces maxhealth 50 by 80 and adds the sound, the move scripts and the events. Its
  // altid is a second name under which the class can be asked for.
  dir.Write("classes/Child.sc.xml",
            ZscClassFile("id=\"Child\" altid=\"Kid\" parent=\"Base\" cpp_class=\"CVXScriptObj\" entity=\"Units/kid.ent.xml\"",
                         "<properties maxhealth=\"80\" interface=\"nothumb, items\"/>\n"
                         "<sounds walk=\"step.wav\"/>\n"
                         "<method sig=\"move\" vs=\"scripts/move_pt.vs\" verify=\"scripts/can_move.vs\""
                         " onfinish=\"scripts/moved.vs\"/>\n"
                         "<method sig=\"ondie\" vs=\"scripts/die.vs\"/>\n"
                         "<method sig=\"onenter\" vs=\"scripts/enter.vs\"/>\n"));
  // Grand sets sight and nothing else, so all its other values must come from its ancestors or
  // from defaults.
  dir.Write("classes/Grand.sc.xml",
            ZscClassFile("id=\"Grand\" parent=\"Child\" cpp_class=\"CVXScriptObj\"", "<properties sight=\"500\"/>\n"));
  // A root has nothing to inherit from, so it needs its own idle method; the loader refuses a
  // class without one.
  dir.Write("classes/Other.sc.xml",
            ZscClassFile("id=\"Other\" cpp_class=\"CVXMapObj\"", "<method sig=\"idle\" vs=\"scripts/idle.vs\"/>\n"));
  // Not a class file: the loader passes it by.
  dir.Write("classes/notes.txt", "not a class");
}

TEST(ZscTool, PrintsTheTreeIndentedByDepthInIdOrder) {
  TempDir dir;
  WriteZscFixture(dir);
  const TZscRun run = RunZsc(dir, "classes");
  ASSERT_EQ(run.status, 0) << run.errors;
  // Each level adds two spaces. The whole text is compared, so notes.txt must leave no trace in
  // it.
  EXPECT_EQ(run.output,
            "Base  CVXMapObj\n"
            "  Child (also Kid)  CVXScriptObj\n"
            "    Grand  CVXScriptObj\n"
            "Other  CVXMapObj\n");
  // The same folder with a trailing separator.
  EXPECT_EQ(RunZsc(dir, "classes/").output, run.output);
}

TEST(ZscTool, PrintsOneClassWithWhereEachValueCameFrom) {
  TempDir dir;
  WriteZscFixture(dir);
  // Grand is two steps below its root, hence depth 2. Methods, sounds and events all come from its
  // ancestors, and the sound written as walk in Child is listed as anim1.
  const TZscRun run = RunZsc(dir, "classes Grand");
  ASSERT_EQ(run.status, 0) << run.errors;
  // Lines in the order they must appear.
  const std::vector<std::string> lines = {
      "class Grand\n",
      "  parent Child\n",
      "  cpp_class CVXScriptObj\n",
      "  depth 2\n",
      "properties\n",
      "  maxhealth = 80  (Child)\n",
      "  sight = 500  (Grand)\n",
      "sounds\n",
      "  anim1 = \"step.wav\"  (Child)\n",
      "methods\n",
      "  idle (void, Obj this) = scripts/idle.vs\n",
      "  move (void, Obj this, point pt) = scripts/move_pt.vs\n",
      "verifiers\n",
      "  move (bool, Obj this, point pt) = scripts/can_move.vs\n",
      "finish scripts\n",
      "  move (void, Obj This, bool bCanceled) = scripts/moved.vs\n",
      "behaviours\n",
      "  scripts/watch.vs\n",
      "events\n",
      "  ondie (void, Obj This) = scripts/die.vs\n",
      "  onkill none\n",
      "  onenter (void, Obj This, Settlement sett) = scripts/enter.vs\n",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    // The search resumes after the previous match, so the lines must appear in this order but may
    // have others between them. This matters for move, which comes up under methods, verifiers and
    // finish scripts.
    const size_t found = run.output.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << run.output;
    at = found + line.size();
  }
  // Anywhere in the property list: inherited, defaulted, left unset.
  const char* const anywhere[] = {
      "  race = Gaul  (Base)\n",
      "  speciality = 0x42 (rage, charge)  (Base)\n",
      "  interface = 0x24 (items, health)  (Child)\n",
      "  snapdistance = 1  (default)\n",
      "  minattack = unset  (unset)\n",
  };
  // Flag values print in hexadecimal with their names: 0x42 has two bits set, for rage and charge.
  // The interface row shows that the result need not repeat the attribute: "nothumb, items" is
  // listed as items and health.
  for (const char* line : anywhere) EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  // An event is not listed among the methods.
  EXPECT_GT(run.output.find("ondie"), run.output.find("events\n"));
  // The first and the last match are the same, so the name occurs once, and the check above places
  // it after the events heading.
  EXPECT_EQ(run.output.find("ondie"), run.output.rfind("ondie"));

  // Found under its altid too; the entity names show.
  const TZscRun kid = RunZsc(dir, "classes Kid");
  ASSERT_EQ(kid.status, 0) << kid.errors;
  // A reverse search limited to position 0 can match at the very start alone, so this tests that
  // the output begins with these lines.
  EXPECT_EQ(kid.output.rfind("class Child\n  altid Kid\n  parent Base\n", 0), 0u) << kid.output;
  EXPECT_NE(kid.output.find("  entity Units/kid.ent.xml\n"), std::string::npos) << kid.output;
}

TEST(ZscTool, FailingFoldersExitOneWithTheLoadersMessage) {
  struct TCase {
    const char* what;
    int status;
    std::vector<std::pair<std::string, std::string>> files;  // under classes/
    const char* arguments;
    std::vector<std::string> errors;  // each somewhere on stderr
  };
  // A valid idle method for the cases that are about something else, so that its absence does not
  // become a second reason to fail.
  const std::string idle = "<method sig=\"idle\" vs=\"scripts/idle.vs\"/>\n";
  const TCase cases[] = {
      {"a parent loop", 1,
       {{"A.sc.xml", ZscClassFile("id=\"A\" parent=\"B\" cpp_class=\"CVXMapObj\"", idle)},
        {"B.sc.xml", ZscClassFile("id=\"B\" parent=\"A\" cpp_class=\"CVXMapObj\"", idle)}},
       "classes",
       {"Script class A derives from itself.", "zsc: classes: Loop in inheritance tree"}},
      {"a parent no file defines", 1,
       {{"A.sc.xml", ZscClassFile("id=\"A\" parent=\"Nobody\" cpp_class=\"CVXMapObj\"", idle)}},
       "classes",
       {"Undefined class specified for parent of class A", "zsc: classes: Invalid parent"}},
      {"no idle method", 1,
       {{"A.sc.xml", ZscClassFile("id=\"A\" cpp_class=\"CVXMapObj\"", "")}},
       "classes",
       {"Script class A has no idle method",
        "zsc: classes: Script class doesn't have and doesn't inherit an idle method"}},
      {"an idle script that does not compile", 1,
       {{"A.sc.xml", ZscClassFile("id=\"A\" cpp_class=\"CVXMapObj\"", "<method sig=\"idle\" vs=\"scripts/bad.vs\"/>\n")}},
       "classes",
       {"Compilation failed for script scripts/bad.vs", "Script class A has no idle method"}},
      {"no cpp_class", 1,
       {{"A.sc.xml", ZscClassFile("id=\"A\"", idle)}},
       "classes",
       {"Script class A in file classes/A.sc.xml has no CPP class specified", "zsc: classes: "}},
      {"a class the folder does not have", 1,
       {{"A.sc.xml", ZscClassFile("id=\"A\" cpp_class=\"CVXMapObj\"", idle)}},
       "classes B",
       {"zsc: classes has no class B"}},
      // A behaviour that does not compile is logged and left out: the game
      // loads such a folder, the strict check refuses it.
      {"a behaviour that does not compile", 0,
       {{"A.sc.xml", ZscClassFile("id=\"A\" cpp_class=\"CVXMapObj\"", idle + "<behavior script=\"scripts/bad.vs\"/>\n")}},
       "classes",
       {"Can't compile Behavior Script: scripts/bad.vs"}},
      {"the same, strict", 1,
       {{"A.sc.xml", ZscClassFile("id=\"A\" cpp_class=\"CVXMapObj\"", idle + "<behavior script=\"scripts/bad.vs\"/>\n")}},
       "--strict classes",
       {"Can't compile Behavior Script: scripts/bad.vs", "zsc: classes: the load logged problems"}},
      {"an unknown element, strict", 1,
       {{"A.sc.xml", ZscClassFile("id=\"A\" cpp_class=\"CVXMapObj\"", idle + "<shadow/>\n")}},
       "--strict classes",
       {"Unrecognized tag in script class: <shadow>", "zsc: classes: the load logged problems"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Most cases write A.sc.xml, so a new folder each time keeps one case's classes from being
    // loaded in the next.
    TempDir dir;
    WriteZscScripts(dir);
    // The call is left unfinished so that the script cannot compile. It is written for every case,
    // but matters to those whose classes name it.
    dir.Write("scripts/bad.vs", "// void, Obj this\nthis.NoSuchFunction(;\n");
    for (const auto& [name, text] : c.files) dir.Write("classes/" + name, text);
    const TZscRun run = RunZsc(dir, c.arguments);
    EXPECT_EQ(run.status, c.status) << run.errors;
    // Works in both directions: a failed run must print nothing on standard output, and the one
    // run that succeeds must print something.
    EXPECT_EQ(run.output.empty(), c.status != 0) << run.output;
    // Looks for parts of the text, so further log lines do no harm and the order of the messages
    // is not fixed.
    for (const std::string& error : c.errors) EXPECT_NE(run.errors.find(error), std::string::npos) << error << "\n" << run.errors;
  }
}

}  // namespace
