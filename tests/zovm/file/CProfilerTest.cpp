/*
 * Drives CProfiler with two counters set by hand, one of milliseconds and one of cycles, so that
 * expected totals, section figures and report lines are exact numbers. The counters are globals
 * that Work moves together; only differences between readings matter, so a test may begin with
 * whatever an earlier one left in them. The usual path is start, work, stop, then a look at the
 * getters or the report text. The last test goes through the global g_Profiler, which
 * WriteProfileReport destroys whether or not it could write.
 */
#include "zovm/file/CProfiler.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/zovm/file/FileTestSupport.h"

namespace {

// The clocks the profiler reads: milliseconds and cycles set by the test.
u32 g_FakeMs = 0;
u64 g_FakeCycles = 0;
u32 FakeMilliseconds() { return g_FakeMs; }
u64 FakeCycles() { return g_FakeCycles; }

// Work of ms milliseconds on a processor of mhz MHz.
void Work(u32 ms, u64 mhz) {
  g_FakeMs += ms;
  // One MHz is 1000 cycles a millisecond, so 2000 ms at 1000 MHz add 2,000,000,000 cycles. The u64
  // operand keeps the product from wrapping at 32 bits.
  g_FakeCycles += ms * mhz * 1000;
}

const char HEAD[] = "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"profile.xsl\"?>\n<profile>\n<global>\n";

TEST(CProfiler, ReportBeforeAnyStart) {
  CProfiler profiler(FakeMilliseconds, FakeCycles);
  // With no time measured there is no rate to work out, and the report states 1 MHz.
  EXPECT_EQ(profiler.ReportText(), std::string(HEAD) + "<total>         0</total>\n<mhz>1</mhz>\n</global>\n</profile>\n");
}

TEST(CProfiler, TwoSecondsOnAGigahertzProcessor) {
  // Clocks that don't begin at zero show that only differences count: 2500 - 500 ms is 2 seconds.
  g_FakeMs = 500;
  g_FakeCycles = 12345;
  CProfiler profiler(FakeMilliseconds, FakeCycles);
  profiler.Start();
  Work(2000, 1000);
  profiler.Stop();
  EXPECT_EQ(profiler.ReportText(),
            std::string(HEAD) + "<total>         2</total>\n<mhz>1000</mhz>\n</global>\n</profile>\n");
}

TEST(CProfiler, StartAndStopTwice) {
  CProfiler profiler(FakeMilliseconds, FakeCycles);
  profiler.Start();
  Work(100, 10);
  profiler.Start();  // keeps the first start
  Work(100, 10);
  profiler.Stop();
  profiler.Stop();  // changes nothing
  Work(100, 10);
  // The first two pieces of work count, 100 + 100 ms and 1,000,000 cycles each; the third falls
  // after the stop.
  EXPECT_EQ(profiler.GetTotalMilliseconds(), 200u);
  EXPECT_EQ(profiler.GetTotalCycles(), 2000000u);
  EXPECT_FALSE(profiler.IsRunning());
}

TEST(CProfiler, IntervalsMeasuredOutsideCountOnlyWhileRunning) {
  CProfiler profiler(FakeMilliseconds, FakeCycles);
  profiler.AddInterval("step: early", 500);  // stopped: dropped
  profiler.Start();
  profiler.AddInterval("step: mount", 300);
  profiler.AddInterval("step: mount", 100);
  // Opening by name joins the section AddInterval made. No work lies between open and close, so
  // this third interval is 0 long and becomes the minimum.
  const u32 open = profiler.OpenSection("step: mount");
  profiler.CloseSection(open);
  profiler.Stop();
  ASSERT_EQ(profiler.GetSections().size(), 1u);
  const TProfileSection& mount = profiler.GetSections()[0];
  EXPECT_EQ(mount.name, "step: mount");
  EXPECT_EQ(mount.count, 3u);
  EXPECT_EQ(mount.total, 400u);
  EXPECT_EQ(mount.minimum, 0u);
  EXPECT_EQ(mount.maximum, 300u);
  EXPECT_EQ(profiler.ReadCycles(), g_FakeCycles);
}

TEST(CProfiler, SectionsMeasureTheirIntervals) {
  CProfiler profiler(FakeMilliseconds, FakeCycles);
  profiler.Start();
  const u32 draw = profiler.OpenSection("draw <map> & fog", " kind=\"frame\"");
  Work(10, 100);
  profiler.CloseSection(draw);
  Work(20, 100);
  // The second opening finds the section by name and passes no attributes; those of the first stay
  // in the report.
  EXPECT_EQ(profiler.OpenSection("draw <map> & fog"), draw);
  Work(30, 100);
  profiler.CloseSection(draw);
  Work(40, 100);
  profiler.Stop();
  const TProfileSection& section = profiler.GetSections()[draw];
  EXPECT_EQ(section.count, 2u);
  EXPECT_EQ(section.minimum, 1000000u);
  EXPECT_EQ(section.maximum, 3000000u);
  const std::string text = profiler.ReportText();
  // At 100 cycles a microsecond the intervals of 1,000,000 and 3,000,000 cycles read as 10000 and
  // 30000. Their sum is 40000 of the 100000 measured in all, hence 0.40000.
  EXPECT_NE(text.find("<section kind=\"frame\" name=\"draw &lt;map&gt; &amp; fog\"  times=\"2\" min=\"10000\" "
                      "max=\"30000\" avg=\"20000\" total=\"40000\" part=\"0.40000\" part_percent=\"40.00\"/>\n"),
            std::string::npos)
      << text;
}

// The report a crash writes, formatted without the C library, reads as the
// ordinary one: the total's two figures in every form %g takes, a section's
// shares, the escapes; and it is cut, still terminated, at its buffer's end.
TEST(CProfiler, ReportAtCrashReadsAsTheOrdinaryReport) {
  const u32 totals[] = {0, 1, 7, 15, 99, 125, 999, 1000, 1234, 1250, 9960, 12345, 99500, 123456, 4000000000u};
  for (const u32 ms : totals) {
    SCOPED_TRACE(ms);
    g_FakeMs = 0;
    g_FakeCycles = 0;
    CProfiler profiler(FakeMilliseconds, FakeCycles);
    profiler.Start();
    const u32 draw = profiler.OpenSection("draw <map> & fog", " kind=\"frame\"");
    Work(ms / 3, 700);
    profiler.CloseSection(draw);
    // Taking the rest by subtraction keeps the total exact where ms / 3 rounds down: 125 is split
    // into 41 + 84.
    Work(ms - ms / 3, 700);
    profiler.AddInterval("step: mount", 12345);
    profiler.Stop();
    char text[4096];
    const u32 length = profiler.ReportTextAtCrash(text, sizeof(text));
    EXPECT_EQ(std::string(text, length), profiler.ReportText());
  }
  CProfiler profiler(FakeMilliseconds, FakeCycles);
  char small[40];
  EXPECT_EQ(profiler.ReportTextAtCrash(small, sizeof(small)), sizeof(small) - 1);
  EXPECT_EQ(std::string(small), profiler.ReportText().substr(0, sizeof(small) - 1));
}

TEST(CProfiler, WritingWhileRunningKeepsRunning) {
  CProfiler profiler(FakeMilliseconds, FakeCycles);
  profiler.Start();
  Work(1000, 50);
  TMemFile file;
  ASSERT_EQ(profiler.WriteReport(&file), nullptr);
  EXPECT_TRUE(profiler.IsRunning());
  // A report written while running covers the time so far: 50,000,000 cycles in one second.
  EXPECT_NE(file.bytes.find("<mhz>50</mhz>"), std::string::npos) << file.bytes;
  Work(1000, 50);
  profiler.Stop();
  EXPECT_EQ(profiler.GetTotalMilliseconds(), 2000u);
  EXPECT_EQ(profiler.WriteReport(nullptr), nullptr);
}

class WriteProfileReportTest : public CurrentFolderTest {};

TEST_F(WriteProfileReportTest, WritesTheFileAndDestroysTheProfiler) {
  CreateProfiler(FakeMilliseconds, FakeCycles);
  CProfiler* first = g_Profiler;
  CreateProfiler();
  // The second call must leave the existing profiler alone, or the fake clocks would be lost and
  // the figures below with them.
  EXPECT_EQ(g_Profiler, first);
  g_Profiler->Start();
  Work(3000, 200);
  ASSERT_EQ(WriteProfileReport("profile.xml"), nullptr);
  EXPECT_EQ(g_Profiler, nullptr);
  const std::string text = dir.Read("profile.xml");
  EXPECT_NE(text.find("<total>         3</total>\n<mhz>200</mhz>\n"), std::string::npos) << text;
  // Without a path (or a file) nothing is written, and the profiler goes all the same.
  CreateProfiler(FakeMilliseconds, FakeCycles);
  EXPECT_EQ(WriteProfileReport(nullptr), nullptr);
  EXPECT_EQ(g_Profiler, nullptr);
  CreateProfiler(FakeMilliseconds, FakeCycles);
  EXPECT_NE(WriteProfileReport("no/such/folder/profile.xml"), nullptr);
  EXPECT_EQ(g_Profiler, nullptr);
}

}  // namespace
