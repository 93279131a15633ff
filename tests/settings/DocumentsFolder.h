#pragma once
// A documents folder of the test's own (XDG_DOCUMENTS_DIR pointed at a fresh folder) and no group
// folder in use, for the life of the object; both are put back at the end.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/GroupFolder.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

class DocumentsFolder {
public:
    DocumentsFolder() {
        if (const char* old = std::getenv("XDG_DOCUMENTS_DIR")) saved_ = old;
        setenv("XDG_DOCUMENTS_DIR", documents().c_str(), 1);
        GroupFolder::setName(std::nullopt);
    }
    ~DocumentsFolder() {
        if (saved_) {
            setenv("XDG_DOCUMENTS_DIR", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_DOCUMENTS_DIR");
        }
        GroupFolder::setName(std::nullopt);
    }
    DocumentsFolder(const DocumentsFolder&) = delete;
    DocumentsFolder& operator=(const DocumentsFolder&) = delete;

    // The user's documents folder (the base documents folder is its "Cantavo").
    std::filesystem::path documents() const { return temp / "Documents"; }

    TempFolder temp;

private:
    std::optional<std::string> saved_;
};

}  // namespace cantavo::testing
