/*
 * Swaps the script report sink for one that appends each report's text to a vector during a test,
 * and puts the previous sink and its context back afterwards.
 */
#pragma once

// The script object world with the invalid-object reports collected.

#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "tests/game/objects/ScriptObjFixture.h"

namespace scriptobj_test {

class ObjAttrTest : public ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    previousSink = SetScriptReportSink(&CollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    // Goes before the base teardown, so anything reported there reaches the previous sink and not
    // this vector.
    SetScriptReportSink(previousSink, previousContext);
    ScriptObjTest::TearDown();
  }
  static void CollectReport(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
  }

  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

}  // namespace scriptobj_test
