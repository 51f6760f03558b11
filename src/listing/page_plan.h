// How many records a year file holds and how they fall on pages of ROWS_PER_PAGE.
#pragma once

#include <cstdint>

namespace booklist {

inline constexpr std::int16_t ROWS_PER_PAGE = 55;

struct PagePlan {
  std::int16_t recordCount;
  std::int16_t pageCount;
  std::int16_t firstRecord;  // record numbers, from 1, of the current page
  std::int16_t lastRecord;   // below firstRecord when the page holds no record
};

// lengthInBytes / 128, rounded to the nearest integer with a half going to the even one.
// Raises OVERFLOW_ERROR outside the signed 16-bit range (4,194,240 bytes or more).
std::int16_t recordCountFor(std::int32_t lengthInBytes);

// The page count worked out in single precision: 1 for 0 records, else recordCount / 55
// rounded up.
std::int16_t pageCountFor(std::int16_t recordCount);

// The plan at the first page: records 1 to the smaller of 55 and recordCount.
PagePlan firstPagePlan(std::int16_t recordCount);

// Moves the plan on by one page: firstRecord + 55 to the smaller of firstRecord + 109 and
// recordCount, the sums formed without 16-bit wrap-around. After the last page the plan
// holds no record; where firstRecord + 55 would pass 32,767 (only after the last page of
// 32,726 records or more) firstRecord stays at 32,767 and lastRecord is 32,766.
void nextPage(PagePlan& plan);

}  // namespace booklist
