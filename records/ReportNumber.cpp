/*
 * Joins bench id, date and sequence with hyphens; sequence 7 becomes "007", while 1000 keeps four
 * figures.
 */
#include "records/ReportNumber.h"

#include <cstdio>

namespace records {

std::string ReportNumber(std::string_view benchId, std::string_view date, int sequence) {
  char figures[16];
  std::snprintf(figures, sizeof figures, "%03d", sequence);
  return std::string(benchId) + "-" + std::string(date) + "-" + figures;
}

}  // namespace records
