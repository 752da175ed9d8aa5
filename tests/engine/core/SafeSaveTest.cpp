// Writes that replace a user's file: a save, the debug save and a file carried
// in a save, each failed at every byte it writes, must leave the old file as it
// was and no temporary file behind; a complete write then replaces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/FileReplacement.h"
#include "engine/core/LittleEndian.h"
#include "tests/engine/core/PersistFixture.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CCompressedFile.h"

using namespace persist_test;

namespace {

// The names in the folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A list of three leaves labelled with label.
void PersistList(CVXPersistStream& stream, const std::string& label) {
  CTestList list;
  for (int n = 0; n < 3; ++n) {
    list.items.push_back(std::make_unique<CTestLeaf>());
    list.items.back()->a = n;
    list.items.back()->label = label;
  }
  stream.PersistObject(&list, "list");
}

Bytes CarriedFile(const std::string& content) {
  Bytes bytes(4);
  little_endian::PutU32(bytes.data(), static_cast<u32>(content.size()));
  bytes.insert(bytes.end(), content.begin(), content.end());
  return bytes;
}

class SafeSave : public PersistFileFixture {
 public:
  void SetUp() override {
    PersistFileFixture::SetUp();
    service = CFailingFileService::Register(dir.Path());
    ASSERT_NE(service, nullptr);
  }

  // The label of the list in a binary save, read back through the
  // decompressing open hook; empty when it does not load.
  std::string LoadedLabel(const std::string& path) {
    InstallCompressedFileHook();
    std::unique_ptr<CTestList> list;
    TErrorId error = nullptr;
    {
      CVXPersistStreamLoad load;
      try {
        load.Open(path.c_str());
        PersistOwnedPointer(list, load, "list");
        load.Finish();
      } catch (const CVXPersistException& e) {
        error = e.error;
      }
    }
    RemoveCompressedFileHook();
    if (error || !list || list->items.size() != 3 || !list->items[2]) return "";
    return list->items[2]->label;
  }

  std::string ReadFile(const std::string& name) const { return dir.Read(name); }

  CFailingFileService* service = nullptr;
};

struct TReplacingWrite {
  const char* name;
  const char* file;  // what the write replaces, in the folder
  TErrorId refused;  // the error of a write the disk refuses
  // Writes the content that label names to path (the folder's "game").
  std::function<void(const std::string& path, const std::string& label)> write;
  // Whether the file holds label's content.
  std::function<bool(SafeSave& test, const std::string& file, const std::string& label)> holds;
};

TEST_F(SafeSave, AFailedWriteAtAnyByteKeepsTheOldFile) {
  const TReplacingWrite writes[] = {
      {"binary save", "game", ERR_DISKFULL,
       [](const std::string& path, const std::string& label) {
         CVXPersistStreamSave save;
         save.Open(path.c_str());
         PersistList(save, label);
         save.Close();
       },
       [](SafeSave& test, const std::string& file, const std::string& label) {
         return test.LoadedLabel(file) == label;
       }},
      {"debug save", "game.debug.xml", ERR_DISKFULL,
       [](const std::string& path, const std::string& label) {
         CVXPersistStreamSaveXML save;
         save.Open(path.c_str());
         PersistList(save, label);
         save.Close();
       },
       [](SafeSave& test, const std::string& file, const std::string& label) {
         const std::string text = test.ReadFile("game.debug.xml");
         return text.size() > 40 && text.find("<label>" + label + "</label>") != std::string::npos &&
                text.compare(text.size() - 9, 9, "</List>\r\n") == 0;
       }},
      {"file carried in a save", "game", ERR_INVALIDFORMAT,
       [](const std::string& path, const std::string& label) {
         Bytes bytes = CarriedFile("carried " + label);
         CBufFile buffer(bytes.data(), static_cast<u32>(bytes.size()));
         CVXPersistStreamLoad load;
         load.Attach(&buffer);
         PersistFile(load, path.c_str());
       },
       [](SafeSave& test, const std::string& file, const std::string& label) {
         return test.ReadFile("game") == "carried " + label;
       }},
  };
  const std::string path = dir / "game";
  for (const TReplacingWrite& w : writes) {
    SCOPED_TRACE(w.name);
    std::filesystem::remove_all(dir / w.file);
    // Measure the new content's writes, then put the old content in place.
    service->SetBudget(CFailingFileService::UNLIMITED);
    w.write(path, "new");
    const u64 total = service->GetWritten();
    ASSERT_GT(total, 0u);
    w.write(path, "old");
    ASSERT_TRUE(w.holds(*this, dir / w.file, "old"));
    const std::string old = dir.Read(w.file);
    const std::vector<std::string> before = Listing(dir.Path());

    for (u64 budget = 0; budget < total; ++budget) {
      SCOPED_TRACE(budget);
      service->SetBudget(budget);
      EXPECT_EQ(ThrownBy([&] { w.write(path, "new"); }), w.refused);
      ASSERT_EQ(dir.Read(w.file), old);
      ASSERT_EQ(Listing(dir.Path()), before);
    }
    service->SetBudget(CFailingFileService::UNLIMITED);
    w.write(path, "new");
    EXPECT_TRUE(w.holds(*this, dir / w.file, "new"));
    EXPECT_EQ(Listing(dir.Path()), before);
  }
}

TEST_F(SafeSave, AnAbandonedSaveKeepsTheOldFile) {
  const std::string path = dir / "game.sav";
  {
    CVXPersistStreamSave save;
    save.Open(path.c_str());
    PersistList(save, "old");
    save.Close();
  }
  const std::string old = dir.Read("game.sav");
  // A Persist that throws unwinds through the stream without Close.
  CTestUnregistered unregistered;
  EXPECT_EQ(ThrownBy([&] {
              CVXPersistStreamSave save;
              save.Open(path.c_str());
              PersistList(save, "new");
              save.PersistObject(&unregistered, "object");
            }),
            ERR_BADPARAMS);
  EXPECT_EQ(dir.Read("game.sav"), old);
  EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"game.sav"});

  // A carried file whose stream is cut or claims more than it holds.
  const Bytes cut = {8, 0, 0, 0, 'a', 'b'};
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0x7F, 'a'};
  for (const Bytes& bytes : {cut, huge}) {
    EXPECT_EQ(Load(bytes, [&](CVXPersistStream& stream) { PersistFile(stream, path.c_str()); }), ERR_READFAIL);
    EXPECT_EQ(dir.Read("game.sav"), old);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"game.sav"});
  }
}

// A crash between the two renames of a replacement leaves the old file as
// "<name>.old" and the name missing; the next open or write puts it back,
// and a stale ".old" beside a complete file is dropped.
TEST_F(SafeSave, AnInterruptedReplacementIsRepaired) {
  const std::string path = dir / "game.sav";
  {
    CVXPersistStreamSave save;
    save.Open(path.c_str());
    PersistList(save, "old");
    save.Close();
  }
  std::filesystem::rename(path, path + ".old");
  dir.Write("game.sav.tmp", "cut");  // the new file, never trusted
  EXPECT_EQ(LoadedLabel(path), "old");
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"game.sav", "game.sav.tmp"}));

  dir.Write("game.sav.old", "stale");
  {
    CVXPersistStreamSave save;
    save.Open(path.c_str());
    PersistList(save, "new");
    save.Close();
  }
  EXPECT_EQ(LoadedLabel(path), "new");
  EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"game.sav"});
}

}  // namespace
