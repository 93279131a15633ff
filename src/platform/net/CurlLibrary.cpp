// libcurl is loaded the first time a request is made, not with the program: it brings some twenty
// libraries of its own (a second TLS library, Kerberos, LDAP, RTMP), which a replay or an
// application that never downloads does not need resident. The functions of libcurl this program
// calls are defined here and forward to the loaded library; a program whose code calls another
// fails to link, so none is missed.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct Library {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    CURLM* (*multiInit)() = nullptr;
    CURLMcode (*multiCleanup)(CURLM*) = nullptr;
    CURLMcode (*multiAddHandle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiRemoveHandle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiPerform)(CURLM*, int*) = nullptr;
    CURLMcode (*multiPoll)(CURLM*, curl_waitfd[], unsigned int, int, int*) = nullptr;
    CURLMsg* (*multiInfoRead)(CURLM*, int*) = nullptr;
    CURLSH* (*shareInit)() = nullptr;
    CURLSHcode (*shareSetopt)(CURLSH*, CURLSHoption, ...) = nullptr;
    CURLSHcode (*shareCleanup)(CURLSH*) = nullptr;
    CURLU* (*url)() = nullptr;
    void (*urlCleanup)(CURLU*) = nullptr;
    CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    CURLUcode (*urlGet)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    void (*freeMemory)(void*) = nullptr;
    bool loaded = false;
};

template <class F>
bool find(void* module, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(module, name));
    return function != nullptr;
}

// The library, loaded once and never unloaded; `loaded` is false when it is missing or lacks a
// function, and every call then fails as libcurl's own calls fail.
const Library& library() {
    static Library l;
    static std::once_flag once;
    std::call_once(once, [] {
        void* module = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module) return;
        l.loaded = find(module, "curl_global_init", l.globalInit) && find(module, "curl_easy_init", l.easyInit) &&
                   find(module, "curl_easy_cleanup", l.easyCleanup) &&
                   find(module, "curl_easy_setopt", l.easySetopt) &&
                   find(module, "curl_easy_getinfo", l.easyGetinfo) &&
                   find(module, "curl_easy_perform", l.easyPerform) &&
                   find(module, "curl_easy_strerror", l.easyStrerror) &&
                   find(module, "curl_slist_append", l.slistAppend) &&
                   find(module, "curl_slist_free_all", l.slistFreeAll) &&
                   find(module, "curl_multi_init", l.multiInit) &&
                   find(module, "curl_multi_cleanup", l.multiCleanup) &&
                   find(module, "curl_multi_add_handle", l.multiAddHandle) &&
                   find(module, "curl_multi_remove_handle", l.multiRemoveHandle) &&
                   find(module, "curl_multi_perform", l.multiPerform) &&
                   find(module, "curl_multi_poll", l.multiPoll) &&
                   find(module, "curl_multi_info_read", l.multiInfoRead) &&
                   find(module, "curl_share_init", l.shareInit) &&
                   find(module, "curl_share_setopt", l.shareSetopt) &&
                   find(module, "curl_share_cleanup", l.shareCleanup) && find(module, "curl_url", l.url) &&
                   find(module, "curl_url_cleanup", l.urlCleanup) && find(module, "curl_url_set", l.urlSet) &&
                   find(module, "curl_url_get", l.urlGet) && find(module, "curl_free", l.freeMemory);
    });
    return l;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const Library& l = library();
    return l.loaded ? l.globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const Library& l = library();
    return l.loaded ? l.easyInit() : nullptr;
}

// Handles exist only when the library is loaded.
void curl_easy_cleanup(CURL* curl) {
    if (curl) library().easyCleanup(curl);
}

// The argument's type follows from the option's number, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const Library& l = library();
    if (!l.loaded || !curl) return CURLE_BAD_FUNCTION_ARGUMENT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = l.easySetopt(curl, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        code = l.easySetopt(curl, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Function = void (*)();
        code = l.easySetopt(curl, option, va_arg(arguments, Function));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = l.easySetopt(curl, option, va_arg(arguments, curl_off_t));
    } else {
        code = l.easySetopt(curl, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return code;
}

// Every kind of information is given through a pointer to where it goes.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const Library& l = library();
    if (!l.loaded || !curl) return CURLE_BAD_FUNCTION_ARGUMENT;
    va_list arguments;
    va_start(arguments, info);
    const CURLcode code = l.easyGetinfo(curl, info, va_arg(arguments, void*));
    va_end(arguments);
    return code;
}

CURLcode curl_easy_perform(CURL* curl) {
    const Library& l = library();
    return l.loaded && curl ? l.easyPerform(curl) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    const Library& l = library();
    return l.loaded ? l.easyStrerror(code) : "the network library (libcurl) could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const Library& l = library();
    return l.loaded ? l.slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list) library().slistFreeAll(list);
}

CURLM* curl_multi_init() {
    const Library& l = library();
    return l.loaded ? l.multiInit() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    const Library& l = library();
    return l.loaded && multi ? l.multiCleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    const Library& l = library();
    return l.loaded && multi ? l.multiAddHandle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    const Library& l = library();
    return l.loaded && multi ? l.multiRemoveHandle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const Library& l = library();
    return l.loaded && multi ? l.multiPerform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready) {
    const Library& l = library();
    return l.loaded && multi ? l.multiPoll(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    const Library& l = library();
    return l.loaded && multi ? l.multiInfoRead(multi, left) : nullptr;
}

CURLSH* curl_share_init() {
    const Library& l = library();
    return l.loaded ? l.shareInit() : nullptr;
}

// What is shared or no longer shared is a number; the lock functions are functions; the data
// they are given is a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    const Library& l = library();
    if (!l.loaded || !share) return CURLSHE_INVALID;
    va_list arguments;
    va_start(arguments, option);
    CURLSHcode code;
    switch (option) {
        case CURLSHOPT_SHARE:
        case CURLSHOPT_UNSHARE: code = l.shareSetopt(share, option, va_arg(arguments, int)); break;
        case CURLSHOPT_LOCKFUNC:
        case CURLSHOPT_UNLOCKFUNC: {
            using Function = void (*)();
            code = l.shareSetopt(share, option, va_arg(arguments, Function));
            break;
        }
        default: code = l.shareSetopt(share, option, va_arg(arguments, void*)); break;
    }
    va_end(arguments);
    return code;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
    const Library& l = library();
    return l.loaded && share ? l.shareCleanup(share) : CURLSHE_INVALID;
}

CURLU* curl_url() {
    const Library& l = library();
    return l.loaded ? l.url() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    if (url) library().urlCleanup(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    const Library& l = library();
    return l.loaded && url ? l.urlSet(url, part, content, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    const Library& l = library();
    return l.loaded && url ? l.urlGet(url, part, content, flags) : CURLUE_BAD_HANDLE;
}

// Only what the library itself handed out is freed here, so it is loaded by then.
void curl_free(void* memory) {
    if (memory) library().freeMemory(memory);
}

}  // extern "C"
