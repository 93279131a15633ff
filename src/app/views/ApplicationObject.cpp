/*
 * Sets the numeric locale after the QApplication base constructor, which would otherwise override
 * it.
 */
#include "app/views/ApplicationObject.h"

#include <clocale>

namespace cantavo {

ApplicationObject::ApplicationObject(int& argc, char** argv) : QApplication(argc, argv) {
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace cantavo
