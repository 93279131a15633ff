/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "display/ProjectorContentSource.h"

namespace cantavo {

ProjectorContentSource::~ProjectorContentSource() = default;

}  // namespace cantavo
