// zconv: shows a conversation file as the game reads it.
//   zconv [-template=OUT] FILE
// Lists the actors, the phrases with their actor, rule and links, and every
// label named in a link that no phrase carries (a dangling label). With
// -template=OUT it writes the template of the conversation's translation
// file at OUT, the voices named after OUT. Exit status: 0 done (dangling
// labels are listed, not failed), 1 the file was refused or the template not
// written, 2 bad command line.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "game/services/CVXConversation.h"
#include "tools/common/ToolFileSystem.h"
#include "tools/common/ToolUsage.h"

namespace {

constexpr char USAGE[] = "usage: zconv [-template=OUT] FILE\n";
constexpr char TEMPLATE_OPTION[] = "-template=";

const char* ModeWord(i32 mode) {
  static const char* const WORDS[] = {"choice", "random", "first", "end", "cycle", "cycle then first",
                                      "cycle then random"};
  return mode >= 0 && mode < 7 ? WORDS[mode] : "?";
}

// The labels of a ";" list, each with the place that names it.
void CollectDangling(const std::string& list, const std::set<std::string>& labels, const std::string& where,
                     std::set<std::string>& out) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = list.find(';', start);
    const std::string part = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!labels.count(part)) out.insert("\"" + part + "\" (" + where + ")");
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int status = ToolCheckArguments(argc, argv, USAGE, {TEMPLATE_OPTION}, EOptionScan::ALL_ARGUMENTS);
  if (status != TOOL_GO_ON) return status;
  const char* file = nullptr;
  const char* templatePath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], TEMPLATE_OPTION, sizeof(TEMPLATE_OPTION) - 1) == 0) {
      templatePath = argv[i] + sizeof(TEMPLATE_OPTION) - 1;
      if (!*templatePath) return ToolUsageError(USAGE);
    } else if (!file) {
      file = argv[i];
    } else {
      return ToolUsageError(USAGE);
    }
  }
  if (!file) return ToolUsageError(USAGE);
  CToolFileSystem files;
  if (files.GetError()) {
    std::fprintf(stderr, "zconv: the file system does not start: %s\n", files.GetError());
    return 1;
  }
  CVXConversation conv;
  std::string message;
  if (TErrorId err = conv.Load(file, 0, &message)) {
    std::fprintf(stderr, "zconv: %s refused: %s\n", file, err);
    return 1;
  }
  std::printf("conversation \"%s\": startup %s [%s]%s\n", conv.name.c_str(), ModeWord(conv.startup),
              conv.startupPhrases.c_str(), conv.restoreView ? ", view restored" : "");
  if (!message.empty()) std::printf("warning: %s\n", message.c_str());
  std::printf("actors: %zu\n", conv.actors.size());
  for (std::size_t i = 0; i < conv.actors.size(); ++i) std::printf("  %zu \"%s\"\n", i, conv.actors[i].c_str());
  std::printf("phrases: %zu\n", conv.phrases.size());
  std::set<std::string> labels;
  for (std::size_t i = 0; i < conv.phrases.size(); ++i) {
    const TVXConvPhrase& p = conv.phrases[i];
    labels.insert(p.label);
    const char* actor = p.actor >= 0 ? conv.actors[static_cast<std::size_t>(p.actor)].c_str() : "-";
    std::printf("  %zu [%s] %s: \"%s\"", i, p.label.c_str(), actor, p.text.c_str());
    if (!p.choiceText.empty()) std::printf(" choice \"%s\"", p.choiceText.c_str());
    std::printf(" -> %s [%s]%s%s%s\n", ModeWord(p.followup), p.followupPhrases.c_str(),
                p.condition.empty() ? "" : " +condition", p.action.empty() ? "" : " +action",
                p.ret.empty() ? "" : " +return");
  }
  std::set<std::string> dangling;
  if (!conv.startupPhrases.empty()) CollectDangling(conv.startupPhrases, labels, "startup", dangling);
  for (std::size_t i = 0; i < conv.phrases.size(); ++i) {
    const TVXConvPhrase& p = conv.phrases[i];
    if (!p.followupPhrases.empty()) CollectDangling(p.followupPhrases, labels, "phrase " + std::to_string(i), dangling);
  }
  std::printf("dangling labels: %zu\n", dangling.size());
  for (const std::string& d : dangling) std::printf("  %s\n", d.c_str());
  if (templatePath) {
    if (TErrorId err = conv.ExportTranslationTemplate(templatePath, "")) {
      std::fprintf(stderr, "zconv: template %s not written: %s\n", templatePath, err);
      return 1;
    }
    std::printf("template written to %s\n", templatePath);
  }
  return 0;
}
