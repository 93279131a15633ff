#include "audio/views/WebEngineModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

#include "core/Check.h"
#include "core/Error.h"

// Qt's own setter of the context every OpenGL context of the process shares with, which Qt
// WebEngine calls itself when it is part of the program from its start.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace cantavo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "libcantavo_audio_web.so";

// Beside the running program, where the application's files are; else where this build made it,
// for the tests, which run from folders of their own.
std::vector<fs::path> moduleCandidates() {
    std::vector<fs::path> candidates;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) candidates.push_back(program.parent_path() / kModuleName);
#ifdef CANTAVO_WEB_MODULE
    candidates.emplace_back(CANTAVO_WEB_MODULE);
#endif
    return candidates;
}

QOpenGLContext* shareContext = nullptr;

void dropShareContext() {
    if (QOpenGLContext::globalShareContext() == shareContext) qt_gl_set_global_share_context(nullptr);
    delete shareContext;
    shareContext = nullptr;
}

// The web engine draws its pages in a process of its own and hands the pictures over through an
// OpenGL context shared with the application's. Linked into the program, it has Qt make that
// context as the application object is made; loaded later, it finds the one made here, as it
// would have been made then (where no OpenGL context can be made, it draws without one).
void shareOpenGLContexts() {
    if (QOpenGLContext::globalShareContext()) return;
    shareContext = new QOpenGLContext;
    shareContext->setFormat(QSurfaceFormat::defaultFormat());
    shareContext->create();
    qAddPostRoutine(dropShareContext);
    qt_gl_set_global_share_context(shareContext);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

WebEngineModule* load(std::string& failure) {
    for (const auto& candidate : moduleCandidates()) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        shareOpenGLContexts();
        // Never unloaded: the web engine lives until the process ends.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module) {
            const char* why = ::dlerror();
            failure = why ? why : candidate.string() + " could not be loaded";
            continue;
        }
        using Entry = WebEngineModule* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(module, "cantavo_web_engine"));
        if (!entry) {
            failure = candidate.string() + " is not the web engine module";
            continue;
        }
        return entry();
    }
    if (failure.empty()) failure = std::string(kModuleName) + " is missing beside the program";
    return nullptr;
}

}  // namespace

WebEngineModule& webEngine() {
    CANTAVO_VERIFY(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                   QThread::currentThread() == QCoreApplication::instance()->thread());
    static std::string failure;
    static WebEngineModule* const module = load(failure);
    if (!module) throw Error("The web engine could not be loaded: " + failure);
    return *module;
}

}  // namespace cantavo
