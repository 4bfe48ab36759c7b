#pragma once

namespace droidtail {

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
/// nothing the program opens later (the interrupt pipe, a child's pipe) takes
/// the place of a standard stream. Call it before anything opens a descriptor.
void open_closed_standard_descriptors();

}  // namespace droidtail
