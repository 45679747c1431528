// record_reader.h: the one reader of a gauge module's records (Linkage, ImportTable, the
// gauge header, the element chain, the mouse areas), used by every part of the host.
//
// Reading meets three kinds of problem:
//   - a refusal: the host cannot run the module from these records (a pointer outside the
//     module, an unknown kind, a chain that loops). The part being read stops there.
//   - an error: the records break the format, but the host can still run the gauge (a gauge
//     name that is not the file's, a mouse area list out of order).
//   - a warning: something a careful simulator might trip on (bytes the format leaves 0).
// A strict reading (ReadLayout, what Panel loads with) throws at the first refusal and
// ignores the rest; a full reading goes on past refusals to the parts that do not depend on
// what was refused, and lists every problem for the validator.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/module/layout.h"
#include "host/module/module_image.h"

namespace gaugehost {

struct RecordProblem {
  enum Kind { Refusal, Error, Warning } kind = Refusal;
  std::string check;    // the part read: exports, linkage, header, chain, mouse
  std::string message;  // one line, without the module's path
};

// Where a record lies in the module, for watching what callbacks write.
struct RecordExtent {
  uintptr_t begin = 0, end = 0;
  std::string name;  // "element 3 (string)", "the gauge header", "mouse area 2's tooltip text"
  int element = -1;  // its index in the chain, for an element record
};

// A bitmap an element names, for checking the module carries it.
struct BitmapUse {
  std::string element;  // "element 4 (static)"
  int64_t id = 0;
  std::string role;       // "its bitmap", "its needle", "its image 2", "its picture", "its window"
  int64_t windowOf = -1;  // a moving image's picture: the id of its window
  int image = -1;         // an icon's image index
  bool root = false;      // the root element's: its size is the gauge's
};

struct RecordReading {
  GaugeLayout layout;                   // complete only when nothing was refused
  std::vector<RecordProblem> problems;  // in reading order
  std::vector<RecordExtent> extents;
  std::vector<BitmapUse> bitmapUses;
  bool refused() const;
};

// Every problem, reading on past refusals wherever the rest does not depend on them.
// Throws HostError only when the module's memory cannot be read at all.
RecordReading ReadRecords(const ModuleImage& image);

}  // namespace gaugehost
