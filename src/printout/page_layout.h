// The lines of a listing page, laid out as items on the printer's channel.
#pragma once

#include <cstdint>
#include <string_view>

#include "printout/print_channel.h"
#include "yearfile/check_record.h"

namespace booklist {

// Each call is one layout operation and ends with PrintChannel::endOperation.

// Two empty lines, then "CHECKBOOK LISTING FOR", the year as typed and "PAGE n OF m".
void printPageHeading(PrintChannel& channel, std::string_view yearText, std::int16_t pageNumber,
                      std::int16_t pageCount);
// An empty line, the column heading, an empty line.
void printColumnHeading(PrintChannel& channel);
// One line for the record.
void printRecordLine(PrintChannel& channel, const CheckRecord& record);
// The form-feed line.
void printPageEnd(PrintChannel& channel);

}  // namespace booklist
