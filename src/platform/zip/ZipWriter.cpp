/*
 * Builds zip archives through libzip in two phases: adding an entry registers its name, mode and
 * source path, and file contents are read and written only when the archive is closed.
 * archiveFolder lists the whole tree first, then drives one writer through addFolder, addFile and
 * close. Failures are thrown as ZipError, with libzip's text copied out of the handle before the
 * handle is discarded.
 */
#include "platform/zip/ZipWriter.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <vector>

#include "platform/crypto/Crypto.h"

namespace cantavo::zip {
namespace {

std::string archiveError(zip_t* archive) { return zip_strerror(archive); }

}  // namespace

struct ZipWriter::Impl {
    zip_t* archive = nullptr;
    std::filesystem::path path;

    // close() clears the pointer after a successful zip_close, which frees the handle itself. On
    // the other paths the handle is still open here, and discarding it drops the pending entries.
    ~Impl() {
        if (archive) zip_discard(archive);
    }

    void setMode(zip_int64_t index, unsigned mode) {
        // The Unix mode belongs in the upper 16 bits of the attributes: a regular file with 0644
        // is 0x81A4, stored as 0x81A40000.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16);
    }
};

ZipWriter::ZipWriter(const std::filesystem::path& archive) : impl_(std::make_unique<Impl>()) {
    impl_->path = archive;
    int error = 0;
    impl_->archive = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed open leaves no handle to ask, so the text has to be made from the error code alone.
    if (!impl_->archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        std::string text = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw ZipError("Could not create " + archive.filename().string() + ": " + text);
    }
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::addFolder(const std::string& name) {
    std::string entry = name.ends_with('/') ? name : name + "/";
    zip_int64_t index = zip_dir_add(impl_->archive, entry.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) throw ZipError("Could not add " + name + ": " + archiveError(impl_->archive));
    impl_->setMode(index, S_IFDIR | 0755);
}

void ZipWriter::addFile(const std::string& name, const std::filesystem::path& source) {
    zip_source_t* data = zip_source_file(impl_->archive, source.c_str(), 0, -1);
    if (!data) throw ZipError("Could not read " + source.filename().string() + ": " + archiveError(impl_->archive));
    zip_int64_t index = zip_file_add(impl_->archive, name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // libzip takes over the source only when the add succeeds; after a failure it is still
        // ours to free.
        zip_source_free(data);
        throw ZipError("Could not add " + name + ": " + archiveError(impl_->archive));
    }
    zip_set_file_compression(impl_->archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    impl_->setMode(index, S_IFREG | 0644);
}

void ZipWriter::close() {
    // libzip names its temporary file with OpenSSL's random generator.
    struct ThreadStateRelease {
        ~ThreadStateRelease() { crypto::releaseThreadState(); }
    } release;
    // A failed zip_close leaves the archive open, so the pointer stays set and the destructor
    // discards it.
    if (zip_close(impl_->archive) != 0) {
        std::string text = archiveError(impl_->archive);
        throw ZipError("Could not write " + impl_->path.filename().string() + ": " + text);
    }
    impl_->archive = nullptr;
}

void archiveFolder(const std::filesystem::path& folder, const std::filesystem::path& archive) {
    namespace fs = std::filesystem;
    fs::path root = folder.lexically_normal();
    // A trailing slash leaves an empty last component: "/a/Session/" becomes "/a/Session", and top
    // is "Session". The root folder still has no name after this and is refused below.
    if (!root.has_filename()) root = root.parent_path();
    const std::string top = root.filename().string();
    if (top.empty() || top == "." || top == "..") throw ZipError("Not a folder to archive: " + folder.string());

    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    if (error) throw ZipError("Could not read " + top + ": " + error.message());
    // Sorting makes the entry order independent of the directory listing and puts a folder ahead
    // of its contents.
    std::sort(entries.begin(), entries.end());

    ZipWriter writer(archive);
    writer.addFolder(top);
    for (const auto& entry : entries) {
        std::string name = top + "/" + entry.lexically_relative(root).generic_string();
        // symlink_status does not follow links, so a symbolic link matches neither branch and is
        // left out, as are sockets and devices.
        if (fs::is_directory(fs::symlink_status(entry))) {
            writer.addFolder(name);
        } else if (fs::is_regular_file(fs::symlink_status(entry))) {
            writer.addFile(name, entry);
        }
    }
    writer.close();
}

}  // namespace cantavo::zip
