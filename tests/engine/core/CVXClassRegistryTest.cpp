/*
 * Checks the numbers that stand for classes in saved streams, the lifetime of the global class
 * registry, and the copying of whole files through a stream. A number is found by class name in a
 * fixed table, then bound in the registry to a class word and a factory. Saving writes an object's
 * number before its data; loading reads the number and lets the factory make the object. The
 * registry must therefore exist before any object reference is saved or loaded.
 */
#include "engine/core/CVXClassRegistry.h"

#include <gtest/gtest.h>

#include <memory>

#include <set>

#include "tests/engine/core/PersistFixture.h"

using namespace persist_test;

namespace {

// Stand-ins with the words of two registered classes, one derived from the other.
class CVXArea : public CHandleObject {
  ZV_CLASS(CVXArea, CHandleObject)

 public:
  void Persist(CVXPersistStream& stream) override { CHandleObject::Persist(stream); }
};

class CVXAdvArea : public CVXArea {
  ZV_CLASS(CVXAdvArea, CVXArea)
};

CVXPersistent* MakeNothing() { return nullptr; }

// The first two classes get their numbers from the fixed table by name. The third is given 210
// directly, outside the table's range of 11 to 90, with a factory that returns null.
void RegisterAreas(CVXClassRegistry& registry) {
  EXPECT_EQ(registry.RegisterByName(CVXArea::CLASS_ID, &Make<CVXArea>), nullptr);
  EXPECT_EQ(registry.RegisterByName(CVXAdvArea::CLASS_ID, &Make<CVXAdvArea>), nullptr);
  registry.Register(210, CTestUnregistered::CLASS_ID, &MakeNothing);
}

}  // namespace

TEST(ClassRegistry, NumberTable) {
  const auto table = GetClassNumberTable();
  ASSERT_EQ(table.size(), 80u);
  std::set<std::string> names;
  for (size_t n = 0; n < table.size(); ++n) {
    // The numbers run without a gap from 11 to 90 in table order, so an entry inserted in the
    // middle would shift those after it and old streams would load other classes.
    EXPECT_EQ(table[n].number, 11 + n);
    names.insert(table[n].name);
  }
  // A set drops duplicates, so 80 names left means that no name occurs twice.
  EXPECT_EQ(names.size(), 80u);
  struct Case {
    const char* name;
    u16 number;
  };
  const Case cases[] = {{"CHandleObject", 11},      {"CVXArea", 39},         {"CVXAdvArea", 40},
                        {"CVXThreadable", 66},      {"CVXItemScript", 89},   {"CVXMapAreaQuery<TCircleArea>", 49},
                        {"TVXGameMultiSettings", 75}, {"CVXCmdObjListPoint", 90},
                        {"CVXExploration", CLASS_NUMBER_NONE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindClassNumber(c.name), c.number);
  }
}

using ClassRegistryFixture = PersistFixture;

TEST_F(ClassRegistryFixture, NumbersBelongToTheExactWord) {
  const TClassRegistrar registrars[] = {&RegisterTestClasses, &RegisterAreas};
  CreateClassRegistry(registrars);
  EXPECT_EQ(g_ClassRegistry->GetNumber(CVXArea::CLASS_ID), 39);
  EXPECT_EQ(g_ClassRegistry->GetNumber(CVXAdvArea::CLASS_ID), 40);
  EXPECT_EQ(g_ClassRegistry->GetNumber(CHandleObject::CLASS_ID), 11);
  // A word with the same text at another address is another class.
  static constexpr char copy[] = "CVXArea";
  EXPECT_EQ(g_ClassRegistry->GetNumber(copy), CLASS_NUMBER_NONE);
  // The name is missing from the number table, so registering fails although the factory itself is
  // valid.
  EXPECT_EQ(g_ClassRegistry->RegisterByName("CVXNoSuchClass", &Make<CVXArea>), ERR_NOTFOUND);

  CVXAdvArea adv;
  CHandleObject plain;
  const Bytes saved = Save([&](CVXPersistStream& s) {
    s.PersistObject(&adv, "adv");
    s.PersistObject(&plain, "plain");
  });
  // Each object is a two-byte class number, low byte first, followed by its own data. That gives
  // 40, 0 for the derived area and 11, 0 for the plain object.
  EXPECT_EQ(saved, (Bytes{40, 0, 0xFF, 0xFF, 11, 0, 0xFF, 0xFF}));
  std::unique_ptr<CVXArea> loadedArea;
  std::unique_ptr<CHandleObject> loadedPlain;
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) {
              PersistOwnedPointer(loadedArea, s, "adv");  // a CVXAdvArea fits a CVXArea member
              PersistOwnedPointer(loadedPlain, s, "plain");
            }),
            nullptr);
  // The number in the stream decides the type that is made, not the type of the member that
  // receives it.
  EXPECT_EQ(loadedArea->GetClassId(), CVXAdvArea::CLASS_ID);
  EXPECT_EQ(loadedPlain->GetClassId(), CHandleObject::CLASS_ID);

  // A factory that makes nothing, and a number nobody registered.
  EXPECT_EQ(g_ClassRegistry->Create(210), nullptr);
  EXPECT_EQ(g_ClassRegistry->Create(12), nullptr);
  // The factory registered for 210 returns null, and the load reports this as an error instead of
  // passing on a null object.
  EXPECT_EQ(Load(Bytes{210, 0}, [](CVXPersistStream& s) { s.PersistObject(nullptr, "x"); }), ERR_UNKNOWN);
}

TEST(ClassRegistry, DestroyTwiceIsHarmless) {
  CreateClassRegistry();
  EXPECT_NE(g_ClassRegistry, nullptr);
  DestroyClassRegistry();
  EXPECT_EQ(g_ClassRegistry, nullptr);
  DestroyClassRegistry();
  EXPECT_EQ(g_ClassRegistry, nullptr);
  // Without a registry nothing can be written or read as a reference.
  CHandleObject plain;
  // The two directions fail differently: saving without a registry is a bad parameter, while
  // loading meets a number it cannot resolve.
  EXPECT_EQ(PersistFixture::SaveError([&](CVXPersistStream& s) { s.PersistObject(&plain, "p"); }), ERR_BADPARAMS);
  EXPECT_EQ(PersistFixture::Load(Bytes{11, 0}, [](CVXPersistStream& s) { s.PersistObject(nullptr, "p"); }),
            ERR_UNKNOWN);
}

using PersistFileTest = PersistFileFixture;

TEST_F(PersistFileTest, CopiesFilesInMegabyteBlocks) {
  struct Case {
    const char* name;
    u32 size;
    u32 streamSize;
  };
  // A stream is a four-byte length followed by the content. 0x100000 bytes fill exactly one block,
  // and a single byte more needs a second.
  const Case cases[] = {
      {"empty file", 0, 4},
      {"one block", 0x100000, 4 + 0x100000},
      {"two blocks", 0x100001, 4 + 0x100001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content(c.size, '\0');
    // n * 31 alone repeats every 256 bytes; n / 4096 adds one for each further 4096 bytes, so data
    // shifted by one such step is noticed.
    for (u32 n = 0; n < c.size; ++n) content[n] = static_cast<char>(n * 31 + n / 4096);
    dir.Write("source.bin", content);
    const std::string source = dir / "source.bin";
    const std::string target = dir / "target.bin";
    Bytes buffer(0x200010);
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    {
      CVXPersistStreamSave save;
      save.Attach(&file);
      PersistFile(save, source.c_str());
    }
    ASSERT_EQ(file.GetPosition(), c.streamSize);
    EXPECT_EQ(buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (buffer[3] << 24), static_cast<int>(c.size));
    // Cut to the bytes really written, so the load cannot read into the unused rest of the buffer.
    buffer.resize(c.streamSize);
    u32 end = 0;
    ASSERT_EQ(Load(buffer, [&](CVXPersistStream& s) { PersistFile(s, target.c_str()); }, &end), nullptr);
    // The load must stop exactly at the end of the content, or whatever followed in a longer
    // stream would be misread.
    EXPECT_EQ(end, c.streamSize);
    EXPECT_EQ(dir.Read("target.bin"), content);
  }
}

TEST_F(PersistFileTest, Failures) {
  const std::string missing = dir / "missing.bin";
  EXPECT_EQ(SaveError([&](CVXPersistStream& s) { PersistFile(s, missing.c_str()); }), ERR_FILENOTFOUND);
  // A size larger than the stream holds fails before any data is read.
  const std::string target = dir / "target.bin";
  // The length bytes give 65535 while only three bytes follow.
  EXPECT_EQ(Load(Bytes{0xFF, 0xFF, 0x00, 0x00, 1, 2, 3}, [&](CVXPersistStream& s) { PersistFile(s, target.c_str()); }),
            ERR_READFAIL);
}
