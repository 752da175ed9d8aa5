#pragma once

// The scoped state of the persistence tests: a class registry with the test
// classes, a fresh handle table, a quiet log, and helpers that run a save or a
// load over memory.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/engine/core/PersistTestClasses.h"
#include "zovm/file/CBufFile.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

class PersistFixture : public ::testing::Test {
 public:
  void SetUp() override {
    savedLogEnabled = GetLog().enabled;
    GetLog().enabled = 0;
    const TClassRegistrar registrars[] = {&persist_test::RegisterTestClasses};
    CreateClassRegistry(registrars);
    HandleTableReset();
  }

  void TearDown() override {
    persist_test::DestroyHandleObjects();
    HandleTableReset();
    DestroyClassRegistry();
    GetLog().enabled = savedLogEnabled;
  }

  // Runs body on a save stream over a roomy buffer; returns the bytes written.
  static Bytes Save(const std::function<void(CVXPersistStream&)>& body) { return PersistSave(body); }

  // Runs body on a load stream over bytes and ends the load (Finish); returns
  // the error word thrown (null for none). *position receives where reading
  // stopped.
  static TErrorId Load(const Bytes& bytes, const std::function<void(CVXPersistStream&)>& body,
                       u32* position = nullptr) {
    Bytes copy = bytes;
    CBufFile file(copy.data(), static_cast<u32>(copy.size()));
    CVXPersistStreamLoad stream;
    stream.Attach(&file);
    TErrorId error = nullptr;
    try {
      body(stream);
      stream.Finish();
    } catch (const CVXPersistException& e) {
      error = e.error;
    }
    if (position) *position = file.GetPosition();
    return error;
  }

  // The error word body throws, or null.
  static TErrorId ThrownBy(const std::function<void()>& body) {
    try {
      body();
    } catch (const CVXPersistException& e) {
      return e.error;
    }
    return nullptr;
  }

  // The error word a save body throws, or null.
  static TErrorId SaveError(const std::function<void(CVXPersistStream&)>& body) {
    return ThrownBy([&] { Save(body); });
  }

 private:
  u8 savedLogEnabled = 0;
};

// The same with the file API over the operating system's files and a
// temporary folder.
class PersistFileFixture : public PersistFixture {
 public:
  void SetUp() override {
    PersistFixture::SetUp();
    ASSERT_EQ(FileSystemInit(32), nullptr);
    ASSERT_EQ(RegisterWinFileService(), nullptr);
  }
  void TearDown() override {
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
    PersistFixture::TearDown();
  }

 protected:
  TempDir dir;
};
