// The record count, the single-precision page count and the page-by-page record range.
#include "listing/page_plan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "errors/run_error.h"
#include "yearfile/check_record.h"

namespace booklist {

// float expressions must be evaluated in float, not in a wider format.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to single precision");

namespace {

constexpr std::int32_t INT16_TOP = std::numeric_limits<std::int16_t>::max();

}  // namespace

std::int16_t recordCountFor(std::int32_t lengthInBytes) {
  // length / 128 is exact; whole part and remainder give its rounding without the
  // floating-point unit's rounding mode.
  std::int32_t whole = lengthInBytes / RECORD_LENGTH;
  std::int32_t rest = lengthInBytes % RECORD_LENGTH;
  if (rest < 0) {
    --whole;
    rest += RECORD_LENGTH;
  }
  const std::int32_t half = RECORD_LENGTH / 2;
  if (rest > half || (rest == half && whole % 2 != 0)) ++whole;
  if (whole > INT16_TOP || whole < std::numeric_limits<std::int16_t>::min()) {
    raiseRunError(OVERFLOW_ERROR);
  }
  return static_cast<std::int16_t>(whole);
}

std::int16_t pageCountFor(std::int16_t recordCount) {
  float q = static_cast<float>(recordCount) / static_cast<float>(ROWS_PER_PAGE);
  if (q < 1.0f) q = 1.0f;
  if (std::floor(q) != q) q = q + 1.0f;
  return static_cast<std::int16_t>(std::floor(q));
}

PagePlan firstPagePlan(std::int16_t recordCount) {
  return PagePlan{recordCount, pageCountFor(recordCount), 1, std::min(ROWS_PER_PAGE, recordCount)};
}

void nextPage(PagePlan& plan) {
  const std::int32_t first = std::int32_t{plan.firstRecord} + ROWS_PER_PAGE;
  if (first > INT16_TOP) {
    plan.firstRecord = static_cast<std::int16_t>(INT16_TOP);
    plan.lastRecord = static_cast<std::int16_t>(INT16_TOP - 1);
    return;
  }
  plan.firstRecord = static_cast<std::int16_t>(first);
  plan.lastRecord = static_cast<std::int16_t>(
      std::min(first + ROWS_PER_PAGE - 1, std::int32_t{plan.recordCount}));
}

}  // namespace booklist
