// The record count of a file length, the page count and the page-by-page record ranges.
#include "listing/page_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "errors/run_error.h"

namespace booklist {
namespace {

// Checks the arithmetic that leads from a file length to a record count, from there to a page
// count, and on to the range of records on each page. Expected values come from fixed tables or
// from closed forms computed in wider integers. A plan is changed in place: firstPagePlan sets it
// to page 1 and nextPage moves it on, so each page has to be checked before the next step. A first
// record greater than the last marks a range without records, both for an empty file and after the
// final page.
TEST(RecordCountFor, LengthsInBytes) {
  // The counts are length / 128 rounded to the nearest integer, with halves going to the even one:
  // 64 bytes are 0.5 and give 0, 192 are 1.5 and give 2, 320 are 2.5 and give 2.
  const struct {
    std::int32_t length;
    std::int16_t records;
  } cases[] = {
      {0, 0},     {63, 0},          {64, 0},          {65, 1},          {128, 1}, {191, 1},
      {192, 2},   {193, 2},         {320, 2},         {321, 3},         {448, 4}, {7040, 55},
      {7104, 56}, {4194239, 32767}, {4194175, 32767}, {4194111, 32766},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recordCountFor(c.length), c.records) << c.length << " bytes";
  }
}

TEST(RecordCountFor, OverflowFrom4194240Bytes) {
  // 4194240 / 128 is 32767.5, which rounds to 32768, one more than 16 bits hold. At the other end,
  // -4194400 gives about -32769, below the minimum of -32768.
  for (const std::int32_t length : {4194240, 4194304, INT32_MAX, -4194400, INT32_MIN}) {
    try {
      recordCountFor(length);
      ADD_FAILURE() << length << " bytes gave no error";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.number, OVERFLOW_ERROR) << length << " bytes";
    }
  }
}

TEST(PageCountFor, EveryCountAgainstClosedForm) {
  // The counter is 32 bits wide because a 16-bit one could never exceed INT16_MAX and end the
  // loop.
  for (std::int32_t n = 0; n <= INT16_MAX; ++n) {
    // Rounds up to whole pages, with at least one: 55 records give 109 / 55 = 1, 56 give 110 / 55
    // = 2, and 0 records still give 1.
    const std::int32_t expected = std::max(1, (n + ROWS_PER_PAGE - 1) / ROWS_PER_PAGE);
    ASSERT_EQ(pageCountFor(static_cast<std::int16_t>(n)), expected) << n << " records";
  }
}

// Walks every page of a plan; each page must hold exactly its closed-form records and,
// after the last one, the plan holds none.
void expectPages(std::int16_t recordCount, std::int16_t pageCount) {
  PagePlan plan = firstPagePlan(recordCount);
  EXPECT_EQ(plan.recordCount, recordCount);
  ASSERT_EQ(plan.pageCount, pageCount) << recordCount << " records";
  for (std::int32_t page = 1; page <= plan.pageCount; ++page) {
    const std::int32_t first = 55 * (page - 1) + 1;
    // The last page stops at the record count: for 56 records, page 2 runs from 56 to min(110, 56)
    // = 56.
    const std::int32_t last = std::min<std::int32_t>(55 * page, recordCount);
    ASSERT_EQ(plan.firstRecord, first) << recordCount << " records, page " << page;
    ASSERT_EQ(plan.lastRecord, last) << recordCount << " records, page " << page;
    nextPage(plan);
  }
  EXPECT_GT(plan.firstRecord, plan.lastRecord) << recordCount << " records, after the end";
}

TEST(PagePlan, PagesOfTypicalCounts) {
  const struct {
    std::int16_t records;
    std::int16_t pages;
  } cases[] = {
      {0, 1},   {1, 1},       {54, 1},      {55, 1},      {56, 2},      {110, 2},
      {111, 3}, {32725, 595}, {32726, 596}, {32766, 596}, {32767, 596},
  };
  for (const auto& c : cases)
    expectPages(c.records, c.pages);
}

TEST(PagePlan, EmptyFileHasOnePageWithoutRecords) {
  const PagePlan plan = firstPagePlan(0);
  EXPECT_EQ(plan.pageCount, 1);
  EXPECT_EQ(plan.firstRecord, 1);
  EXPECT_EQ(plan.lastRecord, 0);
}

TEST(PagePlan, LastPageOfTheLargestFile) {
  PagePlan plan = firstPagePlan(32767);
  // 595 steps lead from page 1 to page 596, whose first record is 55 * 595 + 1 = 32726.
  for (int page = 1; page < 596; ++page)
    nextPage(plan);
  EXPECT_EQ(plan.firstRecord, 32726);
  EXPECT_EQ(plan.lastRecord, 32767);
  nextPage(plan);  // 32,726 + 55 does not fit 16 bits
  EXPECT_EQ(plan.firstRecord, 32767);
  EXPECT_EQ(plan.lastRecord, 32766);
}

}  // namespace
}  // namespace booklist
