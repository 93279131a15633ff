#pragma once
#include <QApplication>

namespace cantavo {

// The program's Qt application object. Qt takes the user's locale whole when the object is made,
// numbers included, and from then on the C library writes 0.5 as "0,5" on a German, French, Spanish
// or Brazilian desktop: in the settings, the colours of the stream feed, a page's script. The
// numbers are put back in the C form at once; the rest of the user's locale stays.
class ApplicationObject : public QApplication {
public:
    ApplicationObject(int& argc, char** argv);
};

}  // namespace cantavo
